#include "tests/support/unprivileged.h"

#include "tests/support/files.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr unsigned childSeconds = 30;

/// Makes a forked child `otherUser`, in `group`, which ends by the alarm should it hang; one that cannot ends at once
/// with 2.
void becomeOtherUser(gid_t group = otherUser)
{
    const gid_t groups[] = {group};
    if (setgroups(1, groups) != 0 || setgid(group) != 0 || setuid(otherUser) != 0)
        std::_Exit(2);
    alarm(childSeconds);
}

/// How long the other user swaps folders while the caller removes them.
constexpr std::chrono::seconds swapping{3};
constexpr int keptFiles = 50;

/// What the other user does, until it is ended: makes the tree, with a folder of files in it, and swaps that folder
/// for a link to `kept` and back.
[[noreturn]] void swapFoldersFor(const std::string &tree, const std::string &kept)
{
    const std::string folder = tree + "/folder";
    const std::string away = tree + "/away";
    for (;;) {
        mkdir(tree.c_str(), 0777);
        mkdir(folder.c_str(), 0777);
        for (int file = 0; file < 4; ++file)
            close(open((folder + "/" + std::to_string(file)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        for (int swap = 0; swap < 20; ++swap) {
            rename(folder.c_str(), away.c_str());
            symlink(kept.c_str(), folder.c_str());
            unlink(folder.c_str());
            rename(away.c_str(), folder.c_str());
        }
    }
}

bool keepsAllFiles(const std::string &kept)
{
    for (int file = 0; file < keptFiles; ++file) {
        if (access((kept + "/" + std::to_string(file)).c_str(), F_OK) != 0)
            return false;
    }
    return true;
}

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

bool succeedsAsOtherUser(const std::function<bool()> &body, gid_t group)
{
    const pid_t child = fork();
    if (child == 0) {
        becomeOtherUser(group);
        std::_Exit(body() ? 0 : 1);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool removalReachesThroughSwappedFolders(const std::function<void(const std::string &tree)> &remove)
{
    const TempFolder folder;
    const std::string kept = folder.path("kept");
    for (int file = 0; file < keptFiles; ++file)
        writeFile(kept + "/" + std::to_string(file), "the caller's");
    const std::string shared = folder.path("shared");
    std::filesystem::create_directory(shared);
    chmod(folder.path().c_str(), 0755);
    chmod(shared.c_str(), 0777);
    const std::string tree = shared + "/tree";

    const pid_t child = startAsOtherUser([&] { swapFoldersFor(tree, kept); });
    const auto end = std::chrono::steady_clock::now() + swapping;
    bool reached = false;
    while (!reached && std::chrono::steady_clock::now() < end) {
        remove(tree);
        reached = !keepsAllFiles(kept);
    }
    if (!endChild(child))
        ADD_FAILURE() << "the other user did not swap the folders to the end";
    return reached;
}

pid_t startAsOtherUser(const std::function<void()> &body)
{
    const pid_t child = fork();
    if (child == 0) {
        becomeOtherUser();
        body();
        std::_Exit(0);
    }
    return child;
}

bool endChild(pid_t child)
{
    const bool running = waitpid(child, nullptr, WNOHANG) == 0;
    if (running) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    return running;
}
