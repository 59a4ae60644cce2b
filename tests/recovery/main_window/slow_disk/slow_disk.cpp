#include <dlfcn.h>
#include <sys/stat.h>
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

std::chrono::milliseconds slowness()
{
    const char *milliseconds = std::getenv("LUMENO_SLOW_MS");
    return std::chrono::milliseconds(milliseconds ? std::atoi(milliseconds) : 1000);
}

} // namespace

extern "C" int fsync(int file)
{
    using Fsync = int (*)(int);
    static const auto real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
    if (isSlow(file))
        std::this_thread::sleep_for(slowness());
    return real(file);
}

extern "C" int mkdir(const char *path, mode_t mode)
{
    using Mkdir = int (*)(const char *, mode_t);
    static const auto real = reinterpret_cast<Mkdir>(dlsym(RTLD_NEXT, "mkdir"));
    // A folder whose name begins as LUMENO_SLOW_FOLDER says is made as slowly.
    const char *prefix = std::getenv("LUMENO_SLOW_FOLDER");
    std::string_view name(path);
    while (name.size() > 1 && name.back() == '/')
        name.remove_suffix(1);
    const std::size_t slash = name.find_last_of('/');
    if (prefix && *prefix && name.substr(slash == std::string_view::npos ? 0 : slash + 1).starts_with(prefix))
        std::this_thread::sleep_for(slowness());
    return real(path, mode);
}
