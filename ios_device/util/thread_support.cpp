#include "ios_device/util/thread_support.h"

#include <pthread.h>

#include <chrono>
#include <string>

namespace util {

bool set_thread_name(const char *name)
{
    constexpr size_t linuxNameLimit = 15;
    const std::string cut = std::string(name).substr(0, linuxNameLimit);
    pthread_setname_np(pthread_self(), cut.c_str());
    return false;
}

uint64_t tick_count64()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace util
