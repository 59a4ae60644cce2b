#include "installer/setup/setup_window.h"
#include "platform/folders.h"
#include "tests/support/widgets.h"

#include <QSignalSpy>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

namespace {

/// The system's packages as a test sees them; it records every change asked of it.
class FakeRunner : public PackageRunner
{
public:
    bool isInstalled(const std::string &package) override { return installed.contains(package); }
    bool install(const std::string &package) override { return change("install " + package, package, true); }
    bool remove(const std::string &package) override { return change("remove " + package, package, false); }

    std::set<std::string> installed;
    std::set<std::string> failing;
    std::vector<std::string> changes;

private:
    bool change(std::string what, const std::string &package, bool install)
    {
        changes.push_back(std::move(what));
        if (failing.contains(package))
            return false;
        install ? void(installed.insert(package)) : void(installed.erase(package));
        return true;
    }
};

std::vector<int> runSetup(PackageSetup::Mode mode, FakeRunner &runner, const std::string &record, bool expected)
{
    std::vector<int> progress;
    EXPECT_EQ(PackageSetup(mode, runner, record).run([&](int percent) { progress.push_back(percent); }), expected);
    return progress;
}

} // namespace

TEST(PackageSetup, OnlyTheSingleWordUninstallRemoves)
{
    const std::pair<std::vector<const char *>, PackageSetup::Mode> cases[] = {
        {{"setup", "uninstall"}, PackageSetup::Mode::Uninstall},
        {{"setup"}, PackageSetup::Mode::Install},
        {{"setup", "Uninstall"}, PackageSetup::Mode::Install},
        {{"setup", "uninstall "}, PackageSetup::Mode::Install},
        {{"setup", "uninstall", "x"}, PackageSetup::Mode::Install},
    };
    for (auto [arguments, mode] : cases)
        EXPECT_EQ(PackageSetup::modeOf(static_cast<int>(arguments.size()), const_cast<char **>(arguments.data())),
                  mode);
}

TEST(PackageSetup, RemovesOnlyWhatItsOwnInstallAdded)
{
    const TempFolder folder;
    const std::string record = folder.path("installed");
    FakeRunner runner;

    EXPECT_EQ(runSetup(PackageSetup::Mode::Install, runner, record, true), (std::vector<int>{5, 100}));
    EXPECT_EQ(runSetup(PackageSetup::Mode::Install, runner, record, true), (std::vector<int>{5, 100}));
    EXPECT_EQ(runSetup(PackageSetup::Mode::Uninstall, runner, record, true), (std::vector<int>{5, 100}));
    EXPECT_EQ(runner.changes, (std::vector<std::string>{"install usbmuxd", "remove usbmuxd"}));

    // What was there before setup ran stays.
    runner.changes.clear();
    runner.installed = {"usbmuxd"};
    runSetup(PackageSetup::Mode::Install, runner, record, true);
    runSetup(PackageSetup::Mode::Uninstall, runner, record, true);
    EXPECT_TRUE(runner.changes.empty());
    EXPECT_TRUE(runner.installed.contains("usbmuxd"));
}

TEST(PackageSetup, AFailedPackageIsReportedAndKeepsItsRecord)
{
    const TempFolder folder;
    const std::string record = folder.path("installed");
    FakeRunner runner;
    runner.failing = {"usbmuxd"};
    EXPECT_EQ(runSetup(PackageSetup::Mode::Install, runner, record, false), (std::vector<int>{5, 100}));

    runner.failing.clear();
    runSetup(PackageSetup::Mode::Install, runner, record, true);
    runner.failing = {"usbmuxd"};
    runSetup(PackageSetup::Mode::Uninstall, runner, record, false);
    runner.failing.clear();
    runSetup(PackageSetup::Mode::Uninstall, runner, record, true);
    EXPECT_FALSE(runner.installed.contains("usbmuxd"));
}

namespace {

/// Set while a test swaps the record for a link just before a mode changes, as a user of a shared folder could.
std::string swappedRecord;
std::string swapTarget;

void swapRecordForLink()
{
    if (swappedRecord.empty())
        return;
    unlink(swappedRecord.c_str());
    [[maybe_unused]] const int linked = symlink(swapTarget.c_str(), swappedRecord.c_str());
    swappedRecord.clear();
}

} // namespace

// The calls that change a mode, of setup and of the standard library, reach these first.
extern "C" int chmod(const char *path, mode_t mode)
{
    swapRecordForLink();
    return static_cast<int>(syscall(SYS_fchmodat, AT_FDCWD, path, mode));
}

extern "C" int fchmodat(int folder, const char *path, mode_t mode, int flags)
{
    swapRecordForLink();
    if (flags != 0) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return static_cast<int>(syscall(SYS_fchmodat, folder, path, mode));
}

extern "C" int fchmod(int descriptor, mode_t mode)
{
    swapRecordForLink();
    return static_cast<int>(syscall(SYS_fchmod, descriptor, mode));
}

TEST(PackageSetup, ARecordSwappedForALinkLeavesTheLinkedFileAlone)
{
    const TempFolder folder;
    const std::string secret = folder.write("secret", "root:$6$hash:19000:0:99999:7:::\n");
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    const std::string record = folder.path("installed");
    swappedRecord = record;
    swapTarget = secret;
    FakeRunner runner;
    runSetup(PackageSetup::Mode::Install, runner, record, true);
    swappedRecord.clear();
    struct stat status {
    };
    ASSERT_EQ(stat(secret.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u) << "the secret was opened to every reader";
    EXPECT_EQ(readFile(record), "usbmuxd\n");
}

TEST(PackageSetup, AnInstallThatCannotKeepItsRecordChangesNothing)
{
    // As the computer's folder is for a user's run: the record cannot be written there.
    const TempFolder folder;
    const std::string record = folder.write("file", "") + "/installed";
    FakeRunner runner;
    EXPECT_EQ(runSetup(PackageSetup::Mode::Install, runner, record, false), (std::vector<int>{100}));
    EXPECT_TRUE(runner.changes.empty()) << "a package that no removal would take away again";
}

TEST(PackageSetup, ARecordThatLeadsToAnotherFileYieldsNothingOfIt)
{
    // The computer's folder may be opened to its users, who can then lay a link or a hard link where the record goes.
    const TempFolder folder;
    const std::string secretText = "root:$6$hash:19000:0:99999:7:::\nusbmuxd\n";
    const std::string secret = folder.write("secret", secretText);
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    const std::string record = folder.path("installed");
    struct Planted {
        const char *kind;
        int (*plant)(const char *, const char *);
        std::vector<std::string> changes;
    };
    // None is read at all: a link leads elsewhere, a file with a second name may be another's, and so may one that
    // others can write.
    const Planted planted[] = {
        {"link", symlink, {}},
        {"hard link", link, {}},
        {"a record that others may write",
         [](const char *, const char *path) {
             writeFile(path, "usbmuxd\n");
             return chmod(path, 0666);
         },
         {}},
    };
    for (const auto &[kind, plant, changes] : planted) {
        std::filesystem::remove(record);
        ASSERT_EQ(plant(secret.c_str(), record.c_str()), 0) << kind;
        FakeRunner runner;
        runner.installed = {"usbmuxd"};
        runSetup(PackageSetup::Mode::Uninstall, runner, record, true);
        EXPECT_EQ(runner.changes, changes) << kind;
        EXPECT_EQ(readFile(record), "") << kind;
        EXPECT_EQ(readFile(secret), secretText) << kind;
    }
}

TEST(PackageSetup, AUsersRunReadsTheRecordOfAnElevatedInstall)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs an elevated caller and a user";
    const TempFolder folder;
    std::filesystem::permissions(folder.path(), std::filesystem::perms::all & ~std::filesystem::perms::group_write &
                                                    ~std::filesystem::perms::others_write);
    constexpr uid_t user = 65534;
    ASSERT_EQ(mkdir(folder.path("home").c_str(), 0700), 0);
    ASSERT_EQ(chown(folder.path("home").c_str(), user, user), 0);
    const std::string previousMachine = std::getenv("LUMENO_SHARED_DATA");
    setenv("LUMENO_SHARED_DATA", folder.path("machine/").c_str(), 1);

    FakeRunner runner;
    runSetup(PackageSetup::Mode::Install, runner, setupRecordPath(), true);

    const pid_t child = fork();
    if (child == 0) {
        const bool isUser = setgid(user) == 0 && setuid(user) == 0;
        setenv("HOME", folder.path("home").c_str(), 1);
        FakeRunner usersRunner;
        usersRunner.installed = {"usbmuxd"};
        PackageSetup(PackageSetup::Mode::Uninstall, usersRunner, setupRecordPath()).run([](int) {});
        const bool removed = usersRunner.changes == std::vector<std::string>{"remove usbmuxd"};
        const bool ownFolder = sharedDataFolder().starts_with(folder.path("home"));
        std::_Exit((isUser ? 0 : 1) | (removed ? 0 : 2) | (ownFolder ? 0 : 4));
    }
    int status = 0;
    const pid_t ended = waitpid(child, &status, 0);
    setenv("LUMENO_SHARED_DATA", previousMachine.c_str(), 1);
    ASSERT_EQ(ended, child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status) & 1, 0) << "could not become a user";
    EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << "the user's run found no record of what the elevated install added";
    EXPECT_EQ(WEXITSTATUS(status) & 4, 0) << "the user was handed a folder it cannot write";
}

TEST(SetupWindow, ClosesItselfWhenEveryPackageIsDone)
{
    const TempFolder folder;
    for (const bool fails : {false, true}) {
        FakeRunner runner;
        if (fails)
            runner.failing = {"usbmuxd"};
        SetupWindow window(PackageSetup::Mode::Install, runner, folder.path("installed"));
        const QSignalSpy finished(&window, &SetupWindow::finished);
        window.show();
        saveScreenshot(&window, "setup");
        window.start();
        ASSERT_TRUE(waitUntil([&] { return finished.size() == 1; }));
        EXPECT_EQ(window.progress(), 100);
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(window.succeeded(), !fails);
    }
}
