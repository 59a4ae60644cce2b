#include "tests/support/process_memory.h"

#include <fstream>
#include <string>

namespace {

/// A line of the process's status, in megabytes; -1 when it has none.
long statusMegabytes(const std::string &name)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(name + ":", 0) == 0)
            return std::stol(line.substr(name.size() + 1)) / 1024;
    return -1;
}

} // namespace

long residentMegabytes()
{
    return statusMegabytes("VmRSS");
}

long peakMegabytes()
{
    return statusMegabytes("VmHWM");
}

void resetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}
