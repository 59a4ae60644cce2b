#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

namespace {

bool isSlow(int file)
{
    const char *ending = std::getenv("LUMENO_SLOW_FILE");
    if (!ending || !*ending)
        return false;
    char name[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(file);
    const ssize_t length = readlink(link.c_str(), name, sizeof name);
    if (length <= 0)
        return false;
    // A file about to take the name is still called by its temporary one: the ending is looked for inside.
    return std::string_view(name, static_cast<std::size_t>(length)).find(ending) != std::string_view::npos;
}

} // namespace

extern "C" int fsync(int file)
{
    using Fsync = int (*)(int);
    static const auto real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
    if (isSlow(file)) {
        const char *milliseconds = std::getenv("LUMENO_SLOW_MS");
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds ? std::atoi(milliseconds) : 1000));
    }
    return real(file);
}
