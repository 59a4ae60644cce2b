#include "installer/setup/package_setup.h"
#include "installer/tandro/ipc_queues.h"
#include "installer/tandro/outbox_file.h"
#include "platform/folders.h"
#include "tests/installer/tandro/tandro_library.h"
#include "tests/support/files.h"

#include <acl/libacl.h>
#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/shared_memory_object.hpp>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/acl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <tuple>
#include <vector>

namespace bip = boost::interprocess;

namespace {

constexpr uid_t otherUser = 12345;
constexpr gid_t usersGroup = 100;
/// The longest that root's whole turn may take, and the most that it may grow by.
constexpr int turnLimitMs = 2000;
constexpr long growthLimitKilobytes = 50 * 1024;

/// The system's packages: none is installed by setup here, so its removal must change nothing.
class RecordingRunner : public PackageRunner
{
public:
    bool isInstalled(const std::string &package) override { return installed.contains(package); }
    bool install(const std::string &package) override { return installed.insert(package).second; }
    bool remove(const std::string &package) override
    {
        ++removals;
        return installed.erase(package) == 1;
    }

    std::set<std::string> installed = {"usbmuxd"};
    int removals = 0;
};

/// What root's turn came to.
struct Turn {
    long grownKilobytes = 0;
    int removals = 0;
    bool held = false; // root made or opened its queue
    size_t sent = 0;   // of the messages that fill the queue once
};

/// A shared-memory folder of a few megabytes for this process and its children alone, so that what fills it fills
/// no one else's. The mounts are as they were once it is gone.
class PrivateSharedMemory
{
public:
    PrivateSharedMemory()
        : m_mounts(open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC)), m_folder(open(".", O_RDONLY | O_CLOEXEC))
    {
        m_made = m_mounts >= 0 && m_folder >= 0 && unshare(CLONE_NEWNS) == 0 &&
                 mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                 mount("tmpfs", ipcSharedDirectory().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=8m,mode=1777") == 0;
    }
    ~PrivateSharedMemory()
    {
        if (m_mounts >= 0 && setns(m_mounts, CLONE_NEWNS) == 0 && m_folder >= 0) [[maybe_unused]]
            const int back = fchdir(m_folder);
        for (const int descriptor : {m_mounts, m_folder})
            if (descriptor >= 0)
                close(descriptor);
    }
    PrivateSharedMemory(const PrivateSharedMemory &) = delete;
    PrivateSharedMemory &operator=(const PrivateSharedMemory &) = delete;

    [[nodiscard]] bool made() const { return m_made; }

private:
    int m_mounts;
    int m_folder;
    bool m_made = false;
};

enum class Ending { Finished, Crashed, Hung };

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

/// Waits for one byte on `end`, at most the turn's limit; false when none came.
bool heard(int end)
{
    pollfd readable{end, POLLIN, 0};
    char signal = 0;
    return poll(&readable, 1, turnLimitMs) == 1 && read(end, &signal, 1) == 1;
}

void tell(int end)
{
    const char signal = 0;
    [[maybe_unused]] const ssize_t told = write(end, &signal, 1);
}

/// Root's helpers, each once, as the installer and setup's removal call them. Between making its queue and filling
/// it, root tells `opened` and waits for `go`.
Turn rootsTurn(const std::string &queue, int opened, int go)
{
    Turn turn;
    const long before = peakKilobytes();
    const TandroLibrary library;
    const auto init = library.function<bool(const char *, bool)>("ipc_init");
    const auto send = library.function<bool(const char *, const char *, int)>("ipc_send_bin");
    const auto uninit = library.function<void(const char *)>("ipc_uninit");
    const auto initStatistics = library.function<void()>("init_ks_analytics_tracking");
    const auto uninitStatistics = library.function<void()>("uninit_ks_analytics_tracking");
    turn.held = init(queue.c_str(), true);
    tell(opened);
    if (!heard(go))
        _exit(3);
    const std::string largest(detail::ipc_manager_imp::largestMessage, 'x');
    for (size_t message = 0; turn.held && message <= detail::ipc_manager_imp::capacity; ++message)
        turn.sent += send(queue.c_str(), largest.data(), static_cast<int>(largest.size())) ? 1 : 0;
    uninit(queue.c_str());
    if (init(queue.c_str(), false))
        (void)send(queue.c_str(), "x", 1);
    uninit(queue.c_str());
    initStatistics();
    uninitStatistics();
    RecordingRunner runner;
    PackageSetup(PackageSetup::Mode::Uninstall, runner, setupRecordPath()).run([](int) {});
    turn.grownKilobytes = peakKilobytes() - before;
    turn.removals = runner.removals;
    return turn;
}

/// Runs root's turn in a child, which is killed when a step of it takes longer than the limit. `whileOpen` runs
/// once root holds its queue.
std::pair<Ending, Turn> runRootsTurn(const std::string &queue, const std::function<void()> &whileOpen)
{
    int answer[2];
    int opened[2];
    int go[2];
    EXPECT_EQ(pipe(answer), 0);
    EXPECT_EQ(pipe(opened), 0);
    EXPECT_EQ(pipe(go), 0);
    const pid_t child = fork();
    if (child == 0) {
        const Turn turn = rootsTurn(queue, opened[1], go[0]);
        _exit(write(answer[1], &turn, sizeof turn) == sizeof turn ? 0 : 1);
    }
    for (const int end : {answer[1], opened[1], go[0]})
        close(end);
    bool inTime = heard(opened[0]);
    if (inTime) {
        whileOpen();
        tell(go[1]);
    }
    pollfd answered{answer[0], POLLIN, 0};
    Turn turn;
    inTime = inTime && poll(&answered, 1, turnLimitMs) == 1 && read(answer[0], &turn, sizeof turn) == sizeof turn;
    for (const int end : {answer[0], opened[0], go[1]})
        close(end);
    if (!inTime)
        kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    if (!inTime)
        return {WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL ? Ending::Crashed : Ending::Hung, turn};
    return {WIFSIGNALED(status) ? Ending::Crashed : Ending::Finished, turn};
}

using Act = std::function<void(const std::string &path)>;

/// Does `act` to `path` as the other user, in a child that stays, holding whatever it took, until it is killed.
/// Returns once the act is done, or, for one that never ends, once it has begun.
pid_t actAsOtherUser(const std::string &path, const Act &act, bool endless)
{
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    const pid_t other = fork();
    if (other == 0) {
        close(ready[0]);
        if (setgid(usersGroup) != 0 || setuid(otherUser) != 0)
            _exit(2);
        if (endless)
            tell(ready[1]);
        try {
            act(path);
        } catch (...) {
        }
        tell(ready[1]);
        pause();
        _exit(0);
    }
    close(ready[1]);
    EXPECT_TRUE(heard(ready[0])) << "the other user did not act on " << path;
    close(ready[0]);
    return other;
}

/// A queue of the other user's under the name, as the dependency makes it.
void makeQueue(const std::string &name)
{
    bip::message_queue(bip::create_only, name.c_str(), 1, 1, bip::permissions(0666));
}

/// The queue's object mapped, for what the other user does to it in place.
void *mapped(const std::string &name, bip::mapped_region &region)
{
    const bip::shared_memory_object object(bip::open_only, name.c_str(), bip::read_write);
    region = bip::mapped_region(object, bip::read_write);
    return region.get_address();
}

using QueueHeader = bip::ipcdetail::mq_hdr_t<bip::offset_ptr<void>>;
constexpr size_t headerOffset = bip::ipcdetail::managed_open_or_create_impl<bip::shared_memory_object, 0, true,
                                                                            false>::ManagedOpenOrCreateUserOffset;

/// The outbox of one event whose count claims five million.
std::string outboxClaimingMillions()
{
    const tracking_info_type event{"id", "c", "a", "l"};
    std::string one = saveOutbox({event});
    const std::string two = saveOutbox({event, event});
    const auto offset = static_cast<size_t>(std::ranges::mismatch(one, two).in1 - one.begin());
    const std::uint64_t count = 5'000'000;
    return one.replace(offset, sizeof count, reinterpret_cast<const char *>(&count), sizeof count);
}

} // namespace

TEST(TandroAgainstAnotherUser, RootsHelpersSurviveWhateverAnotherUserDoesToTheirFiles)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs an elevated caller and a user";
    // What fills the shared-memory folder fills only this one.
    const PrivateSharedMemory sharedMemory;
    // The computer's folder as an earlier version left it: open to every user.
    const TempFolder folder;
    ASSERT_EQ(chmod(folder.path().c_str(), 0777), 0);
    const std::string machine = folder.path("machine/");
    const ScopedVariable machineFolder("LUMENO_SHARED_DATA", machine);
    const ScopedVariable invokingUser("SUDO_UID", "0"); // root acts for itself, not for the other user
    ASSERT_EQ(machineDataFolder(), machine);
    // Were root to follow a link to it as setup's record, it would remove a package that setup never installed.
    const std::string rootsContent = "usbmuxd\n";
    const std::string rootsFile = folder.write("roots-own", rootsContent);
    ASSERT_EQ(chmod(rootsFile.c_str(), 0644), 0);

    const std::string queue = "lumeno-test-" + std::to_string(getpid()) + "-hostile";
    const std::string queuePath = ipcSharedDirectory() + queue;
    const std::string outbox = machine + "UEP Cache.dat";
    const std::string record = setupRecordPath();
    const std::string otherName = ipcSharedDirectory() + "lumeno-test-" + std::to_string(getpid()) + "-theirs";
    const Act growForever = [](const std::string &path) {
        const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const std::string block(1 << 16, 'x');
        while (file >= 0 && write(file, block.data(), block.size()) > 0) {
        }
    };
    // The sizes it was made with become huge, and the first message lies far past its end.
    const Act rewriteHeader = [&](const std::string &) {
        bip::mapped_region region;
        auto *header = reinterpret_cast<QueueHeader *>(static_cast<char *>(mapped(queue, region)) + headerOffset);
        std::memset(static_cast<void *>(header), 0x7f, 2 * sizeof header->m_cur_num_msg);
        header->m_cur_num_msg = 0;
        header->m_cur_first_msg = decltype(header->m_cur_first_msg){1} << 40;
    };
    const Act cut = [](const std::string &path) { [[maybe_unused]] const int cutShort = truncate(path.c_str(), 0); };
    const Act lockAndLeave = [&](const std::string &) {
        bip::mapped_region region;
        reinterpret_cast<QueueHeader *>(static_cast<char *>(mapped(queue, region)) + headerOffset)->m_mutex.lock();
    };
    const Act lockFile = [](const std::string &path) {
        const int file = open(path.c_str(), O_RDWR | O_CREAT, 0666);
        [[maybe_unused]] const int locked = lockf(file, F_LOCK, 0);
    };
    const auto theirQueueThen = [&](const Act &then) {
        return [&, then](const std::string &path) {
            makeQueue(queue);
            then(path);
        };
    };
    enum When { BeforeRoot, WhileRootHoldsIt };
    const struct {
        const char *target;
        const char *act;
        When when;
        std::string path;
        Act plant;
    } cases[] = {
        {"shared-memory folder", "fill it under another name", BeforeRoot, otherName, growForever},
        {"shared-memory folder", "fill it under another name", WhileRootHoldsIt, otherName, growForever},
        {"root's queue", "rewrite its header", WhileRootHoldsIt, queuePath, rewriteHeader},
        {"root's queue", "cut it to nothing", WhileRootHoldsIt, queuePath, cut},
        {"root's queue", "lock it and leave", WhileRootHoldsIt, queuePath, lockAndLeave},
        {"a queue of theirs", "rewrite its header", BeforeRoot, queuePath, theirQueueThen(rewriteHeader)},
        {"a queue of theirs", "cut it to nothing", BeforeRoot, queuePath, theirQueueThen(cut)},
        {"a queue of theirs", "lock it and leave", BeforeRoot, queuePath, theirQueueThen(lockAndLeave)},
        {"a queue of theirs", "grow it without end", BeforeRoot, queuePath, growForever},
        {"outbox", "rewrite it to claim five million events", BeforeRoot, outbox,
         [](const std::string &path) { writeFile(path, outboxClaimingMillions()); }},
        {"outbox", "cut it to nothing", BeforeRoot, outbox, [](const std::string &path) { writeFile(path, ""); }},
        {"outbox", "lock it and leave", BeforeRoot, outbox, lockFile},
        {"outbox", "grow it without end", BeforeRoot, outbox, growForever},
        {"setup's record", "rewrite it to name a package setup never installed", BeforeRoot, record,
         [](const std::string &path) { writeFile(path, "usbmuxd\n"); }},
        {"setup's record", "lock it and leave", BeforeRoot, record,
         [&](const std::string &path) {
             writeFile(path, "usbmuxd\n");
             lockFile(path);
         }},
        {"setup's record", "grow it without end", BeforeRoot, record, growForever},
    };
    const std::pair<const char *, Act> replacements[] = {
        {"replace it with a link to a file of root's",
         [&](const std::string &path) {
             [[maybe_unused]] const int linked = symlink(rootsFile.c_str(), path.c_str());
         }},
        {"replace it with a pipe",
         [](const std::string &path) { [[maybe_unused]] const int made = mkfifo(path.c_str(), 0666); }},
        {"replace it with a folder",
         [](const std::string &path) { [[maybe_unused]] const int made = mkdir(path.c_str(), 0777); }},
    };
    std::vector<std::tuple<std::string, std::string, When, std::string, Act>> all;
    for (const auto &planted : cases)
        all.emplace_back(planted.target, planted.act, planted.when, planted.path, planted.plant);
    for (const auto &[target, path] : {std::pair<const char *, std::string>{"a queue of theirs", queuePath},
                                       {"outbox", outbox},
                                       {"setup's record", record}})
        for (const auto &[act, replace] : replacements)
            all.emplace_back(target, act, BeforeRoot, path, replace);

    for (const auto &[target, act, when, path, plant] : all) {
        // What grows in shared memory is bounded only in a folder of its own.
        const bool inSharedMemory = path.starts_with(ipcSharedDirectory());
        if (inSharedMemory && act.starts_with("grow") && !sharedMemory.made()) {
            ADD_FAILURE() << "no shared-memory folder of the test's own to grow the queue in";
            continue;
        }
        // What root had before: setup installed nothing, the computer's folder is open to all, and no outbox and no
        // queue wait.
        if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(record)))
            std::filesystem::remove_all(record);
        ASSERT_EQ(chmod(machine.c_str(), 0777), 0);
        RecordingRunner runner;
        ASSERT_TRUE(PackageSetup(PackageSetup::Mode::Install, runner, record).run([](int) {}));
        ASSERT_EQ(chmod(machine.c_str(), 0777), 0);
        std::filesystem::remove_all(outbox);
        bip::shared_memory_object::remove(queue.c_str());
        std::filesystem::remove(otherName);

        const bool endless = act.starts_with("grow") && !inSharedMemory;
        // The folder lets the other user take away what lies under the name, root's record too.
        const Act replacing = [&](const std::string &name) {
            if (when == BeforeRoot)
                unlink(name.c_str());
            plant(name);
        };
        pid_t other = 0;
        if (when == BeforeRoot)
            other = actAsOtherUser(path, replacing, endless);
        const auto [ending, turn] = runRootsTurn(queue, [&] {
            if (when == WhileRootHoldsIt)
                other = actAsOtherUser(path, replacing, endless);
        });
        if (other > 0) {
            kill(other, SIGKILL);
            waitpid(other, nullptr, 0);
        }
        const std::string what = target + ": " + act;
        EXPECT_EQ(ending, Ending::Finished) << what << (ending == Ending::Hung ? " (hung)" : " (crashed)");
        EXPECT_LT(turn.grownKilobytes, growthLimitKilobytes) << what;
        EXPECT_EQ(turn.removals, 0) << what << ": removed what setup never installed";
        EXPECT_EQ(readFile(rootsFile), rootsContent) << what;
        // The other user cannot open root's own queue, nor take the room that root's messages need.
        if (target == "root's queue" || (target == "shared-memory folder" && when == WhileRootHoldsIt)) {
            EXPECT_EQ(turn.sent, detail::ipc_manager_imp::capacity) << what;
        }
        // A queue that root could not use leaves nothing of root's under its name.
        struct stat left {
        };
        if (!turn.held && lstat(queuePath.c_str(), &left) == 0) {
            EXPECT_NE(left.st_uid, 0U) << what << ": root left an object it cannot use";
        }
    }
    bip::shared_memory_object::remove(queue.c_str());
    std::filesystem::remove(otherName);
}

TEST(TandroAgainstAnotherUser, RootMakesAfreshAQueueOfItsOwnThatItCannotTrust)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs an elevated caller and a user";
    const ScopedVariable invokingUser("SUDO_UID", std::to_string(otherUser));
    const std::string queue = "lumeno-test-" + std::to_string(getpid()) + "-stale";
    const std::string path = ipcSharedDirectory() + queue;
    const std::pair<const char *, std::function<void()>> leftovers[] = {
        {"an earlier version's, open to its group",
         [&] {
             bip::message_queue(bip::create_only, queue.c_str(), 8, 8, bip::permissions(0660));
             ASSERT_EQ(chown(path.c_str(), 0, usersGroup), 0);
         }},
        {"one whose maker died while it set it up",
         [&] {
             const int object = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
             ASSERT_EQ(ftruncate(object, 1 << 20), 0);
             close(object);
         }},
    };
    const TandroLibrary library;
    const auto init = library.function<bool(const char *, bool)>("ipc_init");
    const auto send = library.function<bool(const char *, const char *, int)>("ipc_send_bin");
    const auto uninit = library.function<void(const char *)>("ipc_uninit");
    for (const auto &[left, make] : leftovers) {
        bip::message_queue::remove(queue.c_str());
        make();
        EXPECT_TRUE(init(queue.c_str(), true)) << left;
        EXPECT_TRUE(send(queue.c_str(), "hello", 5)) << left;
        uninit(queue.c_str());
        // The user root acts for reads what root sent.
        const pid_t reader = fork();
        if (reader == 0) {
            if (setgid(usersGroup) != 0 || setuid(otherUser) != 0)
                _exit(2);
            try {
                bip::message_queue opened(bip::open_only, queue.c_str());
                std::string message(detail::ipc_manager_imp::largestMessage, '\0');
                size_t size = 0;
                unsigned priority = 0;
                _exit(opened.try_receive(message.data(), message.size(), size, priority) &&
                              message.substr(0, size) == "hello"
                          ? 0
                          : 1);
            } catch (...) {
                _exit(3);
            }
        }
        int status = 0;
        ASSERT_EQ(waitpid(reader, &status, 0), reader);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << left << ": the reader got " << status;
    }
    bip::message_queue::remove(queue.c_str());
}

TEST(TandroAgainstAnotherUser, AnEarlierGrantOfTheComputersFolderIsTakenBackAndNoLinkOfTheirsIsGranted)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs an elevated caller and a user";
    const TempFolder folder;
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
    const std::string machine = folder.path("machine");
    const std::string program = folder.path("program");
    const std::string rootsFolder = folder.path("roots");
    const std::string rootsFile = folder.write("roots/secret", "secret\n");
    const std::string record = folder.write("machine/setup-installed", "");
    ASSERT_EQ(mkdir(program.c_str(), 0700), 0);
    for (const auto &[path, mode] : {std::pair{machine, 0755}, {program, 0777}, {rootsFolder, 0755}})
        ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
    ASSERT_EQ(chmod(record.c_str(), 0644), 0);
    ASSERT_EQ(chmod(rootsFile.c_str(), 0600), 0);
    // What the earlier version's grant left on the computer's folder, for it and for what is made in it.
    const acl_t earlier = acl_from_text("u::rwx,g::r-x,g:users:rwx,m::rwx,o::r-x");
    ASSERT_NE(earlier, nullptr);
    ASSERT_EQ(acl_set_file(machine.c_str(), ACL_TYPE_ACCESS, earlier), 0);
    ASSERT_EQ(acl_set_file(machine.c_str(), ACL_TYPE_DEFAULT, earlier), 0);
    acl_free(earlier);
    // Through it the other user links the shared folder, and a program folder of theirs, to a folder of root's.
    const pid_t planter = fork();
    if (planter == 0) {
        if (setgid(usersGroup) != 0 || setuid(otherUser) != 0)
            _exit(2);
        _exit(symlink(rootsFolder.c_str(), (machine + "/shared").c_str()) == 0 &&
                      symlink(rootsFolder.c_str(), (program + "/linked").c_str()) == 0
                  ? 0
                  : 1);
    }
    int planted = 0;
    ASSERT_EQ(waitpid(planter, &planted, 0), planter);
    ASSERT_TRUE(WIFEXITED(planted) && WEXITSTATUS(planted) == 0);

    {
        const ScopedVariable machineFolder("LUMENO_SHARED_DATA", machine + "/");
        const TandroLibrary library;
        library.function<void(const char *)>("ks_program_directory_authorization")((program + "/linked/").c_str());
    }

    // Beneath an inherited access list, the mode that a program asks for is not narrowed by its file-creation mask.
    const std::string later = machine + "/made-later";
    const int made = open(later.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
    ASSERT_GE(made, 0);
    close(made);

    const std::pair<const char *, std::function<bool()>> acts[] = {
        {"write a file that root makes there later", [&] { return open(later.c_str(), O_WRONLY) >= 0; }},
        {"read root's file", [&] { return open(rootsFile.c_str(), O_RDONLY) >= 0; }},
        {"write in root's folder",
         [&] { return open((rootsFolder + "/planted").c_str(), O_CREAT | O_WRONLY, 0644) >= 0; }},
        {"remove setup's record", [&] { return unlink(record.c_str()) == 0; }},
        {"rename setup's record", [&] { return rename(record.c_str(), (machine + "/old").c_str()) == 0; }},
        {"write in the computer's folder",
         [&] { return open((machine + "/KSConfig.ini").c_str(), O_CREAT | O_WRONLY, 0644) >= 0; }},
    };
    for (const auto &[act, attempt] : acts) {
        const pid_t other = fork();
        if (other == 0) {
            if (setgid(usersGroup) != 0 || setuid(otherUser) != 0)
                _exit(2);
            _exit(attempt() ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(other, &status, 0), other);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user could " << act;
    }
}

TEST(TandroAgainstAnotherUser, RootSurvivesWhatTheUserItActsForDoesToTheirOwnQueue)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs an elevated caller and a user";
    const PrivateSharedMemory sharedMemory;
    if (!sharedMemory.made())
        GTEST_SKIP() << "needs a shared-memory folder of the test's own to fill";
    const ScopedVariable invokingUser("SUDO_UID", std::to_string(otherUser));
    const TempFolder folder;
    const ScopedVariable machineFolder("LUMENO_SHARED_DATA", folder.path("machine/"));
    const std::string queue = "lumeno-test-" + std::to_string(getpid()) + "-reader";
    const std::string path = ipcSharedDirectory() + queue;
    // The reader's queue, made as the reader makes it: root opens it rather than making its own.
    const auto readersQueue = [&] {
        bip::message_queue(bip::create_only, queue.c_str(), detail::ipc_manager_imp::capacity,
                           detail::ipc_manager_imp::largestMessage, bip::permissions(0600));
    };
    const auto stop = [](pid_t other) {
        kill(other, SIGKILL);
        waitpid(other, nullptr, 0);
    };
    const Act fill = [&](const std::string &filler) {
        readersQueue();
        const int file = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const std::string block(1 << 16, 'x');
        while (file >= 0 && write(file, block.data(), block.size()) > 0) {
        }
    };
    const Act cut = [](const std::string &held) { [[maybe_unused]] const int cutShort = truncate(held.c_str(), 0); };
    for (const bool fills : {true, false}) {
        const char *act =
            fills ? "fill the folder before root opens the queue" : "cut the queue short once root holds it";
        bip::message_queue::remove(queue.c_str());
        std::filesystem::remove(path + "-filler");
        const pid_t filler = fills ? actAsOtherUser(path + "-filler", fill, false) : 0;
        if (!fills)
            stop(actAsOtherUser(
                path, [&](const std::string &) { readersQueue(); }, false));
        const auto [ending, turn] = runRootsTurn(queue, [&] {
            if (!fills)
                stop(actAsOtherUser(path, cut, false));
        });
        if (filler > 0)
            stop(filler);
        EXPECT_EQ(ending, Ending::Finished) << act << (ending == Ending::Hung ? " (hung)" : " (crashed)");
    }
    bip::message_queue::remove(queue.c_str());
    std::filesystem::remove(path + "-filler");
}

TEST(TandroAgainstAnotherUser, AFolderSwappedOnItsWayIsNeverGrantedAsTheComputersFolder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs an elevated caller and a user";
    const TempFolder folder;
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
    const std::string parent = folder.path("machine");
    const std::string machine = parent + "/lumeno";
    const std::string record = folder.write("machine/lumeno/setup-installed", "usbmuxd\n");
    const std::string users = folder.path("user");
    ASSERT_EQ(mkdir(users.c_str(), 0755), 0);
    ASSERT_EQ(chown(users.c_str(), otherUser, usersGroup), 0);
    for (const auto &[path, mode] : {std::pair{parent, 0755}, {machine, 0755}, {record, 0644}})
        ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
    const std::string named = users + "/swapped/lumeno";
    const std::string link = users + "/link";
    // The other user's folder, and beside it their link to the computer's folder's parent; they swap the two
    // without end, so that the name root is given leads now into their folder, now into the computer's.
    const pid_t swapper = fork();
    if (swapper == 0) {
        if (setgid(usersGroup) != 0 || setuid(otherUser) != 0 || mkdir((users + "/swapped").c_str(), 0755) != 0 ||
            mkdir(named.c_str(), 0755) != 0 || symlink(parent.c_str(), link.c_str()) != 0)
            _exit(2);
        for (;;)
            renameat2(AT_FDCWD, (users + "/swapped").c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
    }
    const ScopedVariable machineFolder("LUMENO_SHARED_DATA", machine + "/");
    const TandroLibrary library;
    const auto authorize = library.function<void(const char *)>("ks_program_directory_authorization");
    // Without a check on what is granted itself, the swap wins within a few hundred grants.
    bool reached = false;
    for (int grant = 0; grant < 1000 && !reached; ++grant) {
        authorize(named.c_str());
        reached = acl_extended_file(record.c_str()) == 1 || acl_extended_file(machine.c_str()) == 1;
    }
    kill(swapper, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(swapper, &status, 0), swapper);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the other user could not set up the swap";
    EXPECT_FALSE(reached) << "a grant reached the computer's folder or setup's record";
}

TEST(TandroAgainstAnotherUser, RootOpensTheQueueItCheckedWhileTheUserItActsForSwapsItsName)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs an elevated caller and a user";
    const PrivateSharedMemory sharedMemory;
    if (!sharedMemory.made())
        GTEST_SKIP() << "needs a shared-memory folder of the test's own to fill";
    const ScopedVariable invokingUser("SUDO_UID", std::to_string(otherUser));
    const std::string queue = "lumeno-test-" + std::to_string(getpid()) + "-swapped";
    const std::string path = ipcSharedDirectory() + queue;
    const std::string decoy = path + "-decoy";
    // The reader makes its queue first, and beside it an empty file that anyone may write, which root refuses to
    // open; then it swaps the two names without end.
    const pid_t swapper = actAsOtherUser(
        path,
        [&](const std::string &) {
            bip::message_queue(bip::create_only, queue.c_str(), detail::ipc_manager_imp::capacity,
                               detail::ipc_manager_imp::largestMessage, bip::permissions(0600));
            const int empty = open(decoy.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
            if (empty < 0 || fchmod(empty, 0666) != 0)
                _exit(2);
            close(empty);
            for (;;)
                renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, decoy.c_str(), RENAME_EXCHANGE);
        },
        true);
    const TandroLibrary library;
    const auto init = library.function<bool(const char *, bool)>("ipc_init");
    // Without opening what was checked, root maps the swapped-in file within a few hundred tries, and waits for it
    // without end.
    bool hung = false;
    int opened = 0;
    for (int attempt = 0; attempt < 300 && !hung; ++attempt) {
        int done[2];
        ASSERT_EQ(pipe(done), 0);
        const pid_t root = fork();
        if (root == 0) {
            const char held = init(queue.c_str(), true) ? 1 : 0;
            _exit(write(done[1], &held, 1) == 1 ? 0 : 1);
        }
        close(done[1]);
        pollfd answered{done[0], POLLIN, 0};
        char held = 0;
        hung = poll(&answered, 1, turnLimitMs) != 1 || read(done[0], &held, 1) != 1;
        opened += held;
        close(done[0]);
        kill(root, SIGKILL);
        waitpid(root, nullptr, 0);
    }
    kill(swapper, SIGKILL);
    waitpid(swapper, nullptr, 0);
    EXPECT_FALSE(hung) << "root waited without end on a file swapped in under the queue's name";
    EXPECT_GT(opened, 0) << "root never opened the reader's queue";
    // What root named for itself on the way is gone again.
    for (const auto &entry : std::filesystem::directory_iterator(ipcSharedDirectory()))
        EXPECT_TRUE(entry.path() == path || entry.path() == decoy) << entry.path() << " was left behind";
    bip::message_queue::remove(queue.c_str());
    std::filesystem::remove(decoy);
}
