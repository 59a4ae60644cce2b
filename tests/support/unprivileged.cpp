#include "tests/support/unprivileged.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {

constexpr unsigned childSeconds = 30;

} // namespace

bool runsAsRoot()
{
    return geteuid() == 0;
}

int exitCodeAsUser(const std::string &home, const std::function<int()> &body)
{
    std::error_code error;
    std::filesystem::create_directories(home, error);
    if (chown(home.c_str(), unprivilegedUser, unprivilegedUser) != 0 || chmod(home.c_str(), 0700) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        const gid_t groups[] = {unprivilegedUser};
        if (setgroups(1, groups) != 0 || setgid(unprivilegedUser) != 0 || setuid(unprivilegedUser) != 0)
            std::_Exit(255);
        const std::string folder = home.ends_with('/') ? home : home + '/';
        setenv("HOME", folder.c_str(), 1);
        setenv("XDG_CACHE_HOME", (folder + ".cache").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder + ".config").c_str(), 1);
        setenv("XDG_DATA_HOME", (folder + ".local/share").c_str(), 1);
        setenv("XDG_STATE_HOME", (folder + ".local/state").c_str(), 1);
        setenv("TMPDIR", folder.c_str(), 1);
        // A child that hangs ends by the alarm and fails the test rather than stopping the suite.
        alarm(childSeconds);
        std::_Exit(body() & 0x7f);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}

bool succeedsAsOtherUser(const std::function<bool()> &body)
{
    const pid_t child = fork();
    if (child == 0) {
        const gid_t groups[] = {otherUser};
        if (setgroups(1, groups) != 0 || setgid(otherUser) != 0 || setuid(otherUser) != 0)
            std::_Exit(2);
        alarm(childSeconds);
        std::_Exit(body() ? 0 : 1);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
