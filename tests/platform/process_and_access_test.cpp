#include "platform/folder_grant.h"
#include "platform/linux/file_descriptor.h"
#include "platform/unelevated_start.h"
#include "tests/support/files.h"
#include "tests/support/unprivileged.h"
#include "tests/support/widgets.h"

#include <QTest>

#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/acl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uid_t nobody = 65534;
constexpr gid_t usersGroup = 100;
/// An id that no account has.
constexpr uid_t stranger = 4242;

/// Sets environment variables while it lives.
class Environment
{
public:
    Environment(std::initializer_list<std::pair<const char *, const char *>> values)
    {
        for (const auto &[name, value] : values) {
            const char *old = std::getenv(name);
            m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            value ? setenv(name, value, 1) : unsetenv(name);
        }
    }
    ~Environment()
    {
        for (const auto &[name, value] : m_saved)
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

/// Whether a process of that user, with the group "users" beside its own, can create a file at the path.
bool canCreateAs(uid_t uid, const std::string &path)
{
    const pid_t child = fork();
    if (child == 0) {
        const gid_t groups[] = {usersGroup};
        const bool dropped = setgroups(1, groups) == 0 && setgid(uid) == 0 && setuid(uid) == 0;
        _exit(dropped && open(path.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0600) >= 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/// A program that anyone may run, which writes its user and group ids, $HOME and its arguments to "<itself>.out".
std::string writeIdProbe(const TempFolder &folder)
{
    const std::string probe = folder.write(
        "probe",
        "#!/bin/sh\n{ id -u; id -g; echo \"$HOME\"; for word in \"$@\"; do echo \"[$word]\"; done; } >\"$0.tmp\"\n"
        "mv \"$0.tmp\" \"$0.out\"\n");
    fs::permissions(probe, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                               fs::perms::group_read | fs::perms::others_read);
    return probe;
}

bool hasExtendedEntries(const std::string &path)
{
    return acl_extended_file_nofollow(path.c_str()) == 1;
}

} // namespace

TEST(UnelevatedStart, SplitsArgumentsAsACommandLineWithoutAShell)
{
    const std::pair<std::string_view, std::vector<std::string>> cases[] = {
        {"", {}},
        {"  a  b ", {"a", "b"}},
        {R"("a b" c)", {"a b", "c"}},
        {R"(x"y z"w)", {"xy zw"}},
        {R"("" $HOME;rm \"q\" \\)", {"", "$HOME;rm", "\"q\"", "\\"}},
    };
    for (const auto &[text, words] : cases)
        EXPECT_EQ(splitArguments(text), words) << text;
}

TEST(UnelevatedStart, RootStartsTheProgramAsTheInvokingUserOrNotAtAll)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can start a program as another user";
    const TempFolder folder;
    fs::permissions(folder.path(), fs::perms::all);
    const std::string probe = writeIdProbe(folder);

    {
        const Environment environment{{"PKEXEC_UID", nullptr}, {"SUDO_UID", "65534"}};
        ASSERT_FALSE(startProcessUnelevated(probe, R"("a b" c\"d "")"));
        ASSERT_TRUE(waitUntil([&] { return fs::exists(probe + ".out"); }));
        EXPECT_EQ(readFile(probe + ".out"), "65534\n65534\n/nonexistent\n[a b]\n[c\"d]\n[]\n");
    }
    fs::remove(probe + ".out");
    {
        const Environment unknown{{"PKEXEC_UID", "4242"}, {"SUDO_UID", "65534"}};
        EXPECT_TRUE(startProcessUnelevated(probe, ""));
        EXPECT_TRUE(startProcessUnelevated(folder.path("missing"), ""));
        EXPECT_FALSE(fs::exists(probe + ".out"));
    }
}

TEST(UnelevatedStart, OnlyAProcessWithoutRootAmongItsUsersStartsTheProgramWithItsOwnRights)
{
    const TempFolder folder;
    fs::permissions(folder.path(), fs::perms::all);
    const std::string probe = writeIdProbe(folder);
    const auto startsAs = [&](const std::string &expected) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(probe + ".out"); }, 10'000));
        EXPECT_TRUE(readFile(probe + ".out").starts_with(expected)) << readFile(probe + ".out");
        fs::remove(probe + ".out");
    };
    if (geteuid() != 0) {
        EXPECT_TRUE(runsWithLimitedRights());
        ASSERT_FALSE(startProcessUnelevated(probe, ""));
        startsAs(std::to_string(geteuid()) + '\n');
        return;
    }
    EXPECT_FALSE(runsWithLimitedRights());
    // A process whose real or saved user is still root can take root back, and so is not limited: it starts the
    // program as the invoking user. One with no root left starts it as itself, whoever it names.
    struct Case {
        const char *what;
        bool keepsRoot;
        const char *invokingUser;
        bool limited;
    };
    const Case cases[] = {
        {"no root left", false, "0", true},
        {"root kept as the real and saved user", true, "65534", false},
    };
    for (const Case &c : cases) {
        const Environment claimed{{"PKEXEC_UID", nullptr}, {"SUDO_UID", c.invokingUser}};
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const bool dropped = c.keepsRoot ? setresgid(0, nobody, 0) == 0 && setresuid(0, nobody, 0) == 0
                                             : setgid(nobody) == 0 && setuid(nobody) == 0;
            _exit(dropped && runsWithLimitedRights() == c.limited && !startProcessUnelevated(probe, "") ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what;
        startsAs("65534\n65534\n");
    }
}

TEST(FolderGrant, LetsTheGroupWriteBelowAndKeepsOthersAndLinkedFilesOut)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can act as other users";
    const TempFolder folder, outside;
    fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const std::string shared = folder.path("shared/");
    folder.write("shared/sub/old", "x");
    const std::string target = outside.write("target", "keep");
    fs::create_symlink(target, shared + "link");

    const std::error_code error = grantFolderAccess(shared);
    if (error == std::errc::operation_not_supported)
        GTEST_SKIP() << "the file system has no access-control lists";
    ASSERT_FALSE(error) << error.message();

    EXPECT_TRUE(canCreateAs(stranger, shared + "new"));
    EXPECT_TRUE(canCreateAs(stranger, shared + "sub/new"));
    fs::create_directory(shared + "later");
    EXPECT_TRUE(canCreateAs(stranger, shared + "later/new")); // what is created later inherits the grant
    EXPECT_FALSE(canCreateAs(nobody, shared + "nobody"));
    EXPECT_FALSE(hasExtendedEntries(target));
    EXPECT_EQ((fs::status(shared).permissions() & fs::perms::others_write), fs::perms::none);
    EXPECT_TRUE(grantFolderAccess(folder.path("missing")));
}

// Where the system lets a user link a file it does not own, a root file linked into a shared folder, or a file that
// another user put there, is not handed to the group by root's next grant.
TEST(FolderGrant, GrantsOnlyTheFilesItWouldTrustAndLeavesASparedFolderAlone)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can act as other users";
    const TempFolder folder, outside;
    const std::string shared = folder.path("shared/");
    const std::string own = folder.write("shared/own", "x");
    const std::string rootsFile = outside.write("secret", "root's");
    ASSERT_EQ(link(rootsFile.c_str(), (shared + "linked").c_str()), 0);
    const std::string theirs = folder.write("shared/theirs", "x");
    ASSERT_EQ(chown(theirs.c_str(), stranger, stranger), 0);
    const std::string inSpared = folder.write("shared/spared/kept", "x");
    const FileDescriptor opened(open(shared.c_str(), O_RDONLY | O_DIRECTORY));
    const FileDescriptor spared(open((shared + "spared").c_str(), O_RDONLY | O_DIRECTORY));

    const std::error_code error = grantOpenedFolderAccess(opened.get(), "users", spared.get());
    if (error == std::errc::operation_not_supported)
        GTEST_SKIP() << "the file system has no access-control lists";
    ASSERT_FALSE(error) << error.message();

    const std::pair<std::string, bool> granted[] = {
        {own, true}, {rootsFile, false}, {theirs, false}, {shared + "spared", false}, {inSpared, false}};
    for (const auto &[path, expected] : granted)
        EXPECT_EQ(hasExtendedEntries(path), expected) << path;
}

// A member of the group may fill a shared folder with as many files as it likes; root's next grant walks them.
TEST(FolderGrant, StopsAfterItsMostEntriesWhateverAnotherUserPlantedAndSaysSo)
{
    SKIP_UNLESS_ROOT();
    const TempFolder folder;
    const std::string shared = folder.path("shared/");
    folder.write("shared/own", "x");
    const std::string planted = shared + "planted";
    fs::create_directory(planted);
    for (const std::string &way : {folder.path(), shared})
        fs::permissions(way, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(planted, fs::perms::all);
    ASSERT_TRUE(succeedsAsOtherUser([&] {
        const FileDescriptor into(open(planted.c_str(), O_RDONLY | O_DIRECTORY));
        for (std::size_t made = 0; into && made <= mostGrantedEntries; ++made) {
            const FileDescriptor file(
                openat(into.get(), std::to_string(made).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
            if (!file)
                return false;
        }
        return static_cast<bool>(into);
    }));

    const std::error_code error = grantFolderAccess(shared);
    if (error == std::errc::operation_not_supported)
        GTEST_SKIP() << "the file system has no access-control lists";
    EXPECT_EQ(error, std::errc::result_out_of_range) << error.message();
}

// A member of the group may nest folders in a shared folder as deep as it likes; root's next grant walks them.
TEST(FolderGrant, FoldersNestedDeeperThanAnyPathAreNotWalkedIntoAndTheRestIsGranted)
{
    // Deep enough to overflow the walk's stack below, were each level walked; each level holds two descriptors.
    constexpr int levels = 9000;
#ifdef __SANITIZE_ADDRESS__
    // A checked build's frames are several times larger: the limit on the depth is what is tried there.
    constexpr size_t stackBytes = 16 << 20;
#else
    constexpr size_t stackBytes = 2 << 20;
#endif
    rlimit files{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, 2 * levels + 100);
    files.rlim_max = std::max(files.rlim_max, files.rlim_cur);
    if (setrlimit(RLIMIT_NOFILE, &files) != 0)
        GTEST_SKIP() << "cannot hold a descriptor for each level";
    const TempFolder folder;
    const std::string shared = folder.path("shared/");
    folder.write("shared/file", "x");
    // Each level stays open, so that the nest can be taken apart again below the longest path.
    struct Nest : std::vector<FileDescriptor> {
        ~Nest()
        {
            for (size_t below = size() - 1; below > 0; --below)
                unlinkat(at(below - 1).get(), "d", AT_REMOVEDIR);
        }
    } nest;
    nest.emplace_back(open(shared.c_str(), O_RDONLY | O_DIRECTORY));
    for (int made = 0; made < levels && nest.back(); ++made) {
        mkdirat(nest.back().get(), "d", 0777);
        nest.emplace_back(openat(nest.back().get(), "d", O_RDONLY | O_DIRECTORY));
    }
    const bool nested = static_cast<bool>(nest.back());
    if (!nested)
        nest.pop_back();
    ASSERT_TRUE(nested);

    // On a thread of a known stack, as small as a thread's may be.
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, stackBytes), 0);
    std::pair<std::string, std::error_code> walk{shared, {}};
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void *argument) -> void * {
                      auto *job = static_cast<std::pair<std::string, std::error_code> *>(argument);
                      job->second = grantFolderAccess(job->first);
                      return nullptr;
                  },
                  &walk),
              0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attributes);
    if (walk.second == std::errc::operation_not_supported)
        GTEST_SKIP() << "the file system has no access-control lists";
    EXPECT_EQ(walk.second, std::errc::filename_too_long) << walk.second.message();
    EXPECT_TRUE(hasExtendedEntries(shared + "file"));
    EXPECT_TRUE(hasExtendedEntries(shared + "d/d/d"));
}

TEST(UnelevatedStart, ASignalThatCutsTheWaitForTheStartingChildLeavesNoChildUnreaped)
{
    // A handler without restart, as a program's own may be: each signal cuts short whatever wait it lands in.
    struct sigaction cutting {
    };
    cutting.sa_handler = [](int) {};
    sigemptyset(&cutting.sa_mask);
    struct sigaction previous {
    };
    ASSERT_EQ(sigaction(SIGUSR1, &cutting, &previous), 0);
    const pthread_t starter = pthread_self();
    std::atomic<bool> stop{false};
    std::thread signalling([&] {
        while (!stop) {
            pthread_kill(starter, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    });
    int unreaped = 0;
    for (int start = 0; start < 20; ++start) {
        ASSERT_FALSE(startProcess("/bin/true", ""));
        // The starting child is gone once the start returns; a child still there was left to us.
        int status = 0;
        if (waitpid(-1, &status, WNOHANG) != -1 || errno != ECHILD) {
            ++unreaped;
            while (waitpid(-1, &status, 0) > 0 || errno == EINTR) {
            }
        }
    }
    stop = true;
    signalling.join();
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(unreaped, 0);
}
