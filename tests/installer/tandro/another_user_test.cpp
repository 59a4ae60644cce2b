#include "installer/setup/package_setup.h"
#include "installer/tandro/ipc_queues.h"
#include "installer/tandro/outbox_file.h"
#include "platform/folders.h"
#include "platform/linux/file_descriptor.h"
#include "tests/installer/tandro/tandro_library.h"
#include "tests/support/files.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mqueue.h>
#include <poll.h>
#include <sched.h>
#include <sys/acl.h>
#include <sys/file.h>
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
#include <optional>
#include <set>
#include <tuple>
#include <vector>

namespace {

constexpr uid_t otherUser = 12345;
constexpr gid_t usersGroup = 100;
/// The longest that root's whole turn may take, and the most that it may grow by.
constexpr int turnLimitMs = 2000;
constexpr long growthLimitKilobytes = 50 * 1024;
/// How long the test's own steps, another user's act among them, may take on a loaded machine.
constexpr int harnessLimitMs = 30000;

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
    bool loaded = false; // the library was found
    bool held = false;   // root made or opened its queue
    size_t capacity = 0; // of the queue root holds
    size_t sent = 0;     // of the messages that fill the queue once
    uid_t owner = 0;     // of the queue root holds
};

/// Where processes keep their shared memory, which any user may fill.
constexpr const char *sharedMemoryFolder = "/dev/shm/";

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
                 mount("tmpfs", sharedMemoryFolder, "tmpfs", MS_NOSUID | MS_NODEV, "size=8m,mode=1777") == 0;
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
bool heard(int end, int limitMs = turnLimitMs)
{
    pollfd readable{end, POLLIN, 0};
    char signal = 0;
    return poll(&readable, 1, limitMs) == 1 && read(end, &signal, 1) == 1;
}

void tell(int end)
{
    const char signal = 0;
    [[maybe_unused]] const ssize_t told = write(end, &signal, 1);
}

/// The system's name of the test's queue.
std::string systemName(const std::string &queue)
{
    return ipcSharedDirectory() + queue;
}

/// The system's queue under the name, opened as the caller may, without waiting.
FileDescriptor openQueue(const std::string &queue, int flags)
{
    return FileDescriptor(mq_open(systemName(queue).c_str(), flags | O_NONBLOCK | O_CLOEXEC));
}

/// How many messages the queue under the name holds at most, 0 when it cannot be opened.
size_t capacityOf(const std::string &queue)
{
    const FileDescriptor opened = openQueue(queue, O_RDONLY);
    mq_attr attributes{};
    return opened && mq_getattr(opened.get(), &attributes) == 0 ? static_cast<size_t>(attributes.mq_maxmsg) : 0;
}

/// Root's helpers, each once, as the installer and setup's removal call them, from the library at `libraryPath`.
/// Between making its queue and filling it, root tells `opened` and waits for `go`.
Turn rootsTurn(const std::string &libraryPath, const std::string &queue, int opened, int go)
{
    Turn turn;
    const long before = peakKilobytes();
    const TandroLibrary library(libraryPath);
    turn.loaded = library.handle() != nullptr;
    if (!turn.loaded) {
        tell(opened);
        return turn;
    }
    const auto init = library.function<bool(const char *, bool)>("ipc_init");
    const auto send = library.function<bool(const char *, const char *, int)>("ipc_send_bin");
    const auto uninit = library.function<void(const char *)>("ipc_uninit");
    const auto initStatistics = library.function<void()>("init_ks_analytics_tracking");
    const auto uninitStatistics = library.function<void()>("uninit_ks_analytics_tracking");
    turn.held = init(queue.c_str(), true);
    turn.capacity = turn.held ? capacityOf(queue) : 0;
    struct stat status {
    };
    if (const FileDescriptor held = openQueue(queue, O_RDONLY); held && fstat(held.get(), &status) == 0)
        turn.owner = status.st_uid;
    tell(opened);
    if (!heard(go, harnessLimitMs))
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
std::pair<Ending, Turn> runRootsTurn(const std::string &libraryPath, const std::string &queue,
                                     const std::function<void()> &whileOpen)
{
    int answer[2];
    int opened[2];
    int go[2];
    EXPECT_EQ(pipe(answer), 0);
    EXPECT_EQ(pipe(opened), 0);
    EXPECT_EQ(pipe(go), 0);
    const pid_t child = fork();
    if (child == 0) {
        const Turn turn = rootsTurn(libraryPath, queue, opened[1], go[0]);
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
    EXPECT_TRUE(heard(ready[0], harnessLimitMs)) << "the other user did not act on " << path;
    close(ready[0]);
    return other;
}

/// A queue of the caller's under the name, with the system's default sizes.
void makeQueue(const std::string &queue, mode_t mode)
{
    const FileDescriptor made(
        mq_open(systemName(queue).c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode, nullptr));
    if (made) // past the file-creation mask
        [[maybe_unused]]
        const int kept = fchmod(made.get(), mode);
}

/// Opens the queue for sending, first giving its owner that right when the caller owns it.
FileDescriptor openToSend(const std::string &queue)
{
    if (const FileDescriptor readable = openQueue(queue, O_RDONLY)) [[maybe_unused]]
        const int opened = fchmod(readable.get(), 0600);
    return openQueue(queue, O_WRONLY);
}

/// Sends small messages to the queue until it is full.
void fill(const FileDescriptor &queue)
{
    while (queue && mq_send(queue.get(), "junk", 4, 0) == 0) {
    }
}

/// Takes one message from the queue, waiting for it when the queue was opened to wait; false when none came.
bool take(const FileDescriptor &queue)
{
    mq_attr attributes{};
    if (!queue || mq_getattr(queue.get(), &attributes) != 0)
        return false;
    std::string message(static_cast<size_t>(attributes.mq_msgsize), '\0');
    return mq_receive(queue.get(), message.data(), message.size(), nullptr) >= 0;
}

/// What a user may try on the queue: read what comes for as long as it lives, rewrite what it holds, lock it, remove
/// it, fill it, or put a queue of its own in its place.
void readIt(const std::string &queue)
{
    // Each read waits for root's next message, not for a turn of a busy machine's processor.
    const FileDescriptor opened(mq_open(systemName(queue).c_str(), O_RDONLY | O_CLOEXEC));
    while (take(opened)) {
    }
}
void rewriteIt(const std::string &queue)
{
    const FileDescriptor opened = openQueue(queue, O_RDONLY);
    while (take(opened)) {
    }
    fill(openToSend(queue));
}
void lockIt(const std::string &queue)
{
    // The descriptor stays open, and the lock held, until the process is killed.
    const int opened = mq_open(systemName(queue).c_str(), O_RDONLY | O_NONBLOCK);
    [[maybe_unused]] const int locked = flock(opened, LOCK_EX);
}
void removeIt(const std::string &queue)
{
    mq_unlink(systemName(queue).c_str());
}
void fillIt(const std::string &queue)
{
    fill(openToSend(queue));
}
void swapIt(const std::string &queue)
{
    removeIt(queue);
    makeQueue(queue, 0600);
    fillIt(queue);
}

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
    // Found before the mounts change, which may hide the folder that the running program names itself by.
    const std::string libraryPath = tandroPath();
    // What fills the shared-memory folder fills only this one.
    const PrivateSharedMemory sharedMemory;
    // The computer's folder as an earlier version left it: open to every user.
    const TempFolder folder;
    ASSERT_EQ(chmod(folder.path().c_str(), 0777), 0);
    const std::string machine = folder.path("machine/");
    const ScopedVariable machineFolder("LUMENO_SHARED_DATA", machine);
    // Root acts for itself, or for the other user as pkexec or sudo names it.
    std::optional<ScopedVariable> invokingUser;
    std::optional<ScopedVariable> pkexecUser;
    ASSERT_EQ(machineDataFolder(), machine);
    // Were root to follow a link to it as setup's record, it would remove a package that setup never installed.
    const std::string rootsContent = "usbmuxd\n";
    const std::string rootsFile = folder.write("roots-own", rootsContent);
    ASSERT_EQ(chmod(rootsFile.c_str(), 0644), 0);

    const std::string queue = "lumeno-test-" + std::to_string(getpid()) + "-hostile";
    const std::string outbox = machine + "UEP Cache.dat";
    const std::string record = setupRecordPath();
    const std::string otherName = std::string(sharedMemoryFolder) + "lumeno-test-" + std::to_string(getpid());
    const Act growForever = [](const std::string &path) {
        const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const std::string block(1 << 16, 'x');
        while (file >= 0 && write(file, block.data(), block.size()) > 0) {
        }
    };
    const Act lockFile = [](const std::string &path) {
        const int file = open(path.c_str(), O_RDWR | O_CREAT, 0666);
        [[maybe_unused]] const int locked = lockf(file, F_LOCK, 0);
    };
    const auto theirQueueThen = [](mode_t mode, const Act &then) {
        return [mode, then](const std::string &name) {
            makeQueue(name, mode);
            then(name);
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
        {"root's queue", "read it", WhileRootHoldsIt, queue, readIt},
        {"root's queue", "rewrite it", WhileRootHoldsIt, queue, rewriteIt},
        {"root's queue", "lock it and leave", WhileRootHoldsIt, queue, lockIt},
        {"root's queue", "remove it", WhileRootHoldsIt, queue, removeIt},
        {"a queue of theirs", "leave it open to all", BeforeRoot, queue, theirQueueThen(0666, [](auto &) {})},
        {"a queue of theirs", "fill it", BeforeRoot, queue, theirQueueThen(0666, fillIt)},
        {"a queue of theirs", "keep it to themselves", BeforeRoot, queue, theirQueueThen(0600, lockIt)},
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
    std::vector<std::tuple<std::string, std::string, When, std::string, Act, const char *>> all;
    for (const auto &planted : cases)
        all.emplace_back(planted.target, planted.act, planted.when, planted.path, planted.plant, nullptr);
    for (const auto &[target, path] :
         {std::pair<const char *, std::string>{"outbox", outbox}, {"setup's record", record}})
        for (const auto &[act, replace] : replacements)
            all.emplace_back(target, act, BeforeRoot, path, replace, nullptr);
    // Then the user root acts for, who may read root's queue, does whatever else it can to it.
    const std::string actingFor = "the user root acts for";
    const std::pair<const char *, void (*)(const std::string &)> usersActs[] = {
        {"read it as root sends", readIt},     {"rewrite it", rewriteIt},
        {"lock it and leave", lockIt},         {"remove it", removeIt},
        {"fill it before root sends", fillIt}, {"swap it for a queue of its own", swapIt},
    };
    for (const char *naming : {"SUDO_UID", "PKEXEC_UID"}) {
        for (const auto &[act, plant] : usersActs)
            all.emplace_back(actingFor, act, WhileRootHoldsIt, queue, plant, naming);
        all.emplace_back(actingFor, "make the queue first and fill it", BeforeRoot, queue, theirQueueThen(0600, fillIt),
                         naming);
    }

    for (const auto &[target, act, when, path, plant, naming] : all) {
        const std::string what = target + (naming ? std::string(" (") + naming + ")" : "") + ": " + act;
        const bool byPkexec = naming && std::string_view(naming) == "PKEXEC_UID";
        invokingUser.emplace("SUDO_UID", std::to_string(naming && !byPkexec ? otherUser : 0));
        pkexecUser.reset();
        if (byPkexec)
            pkexecUser.emplace("PKEXEC_UID", std::to_string(otherUser));
        // What grows in shared memory is bounded only in a folder of its own.
        if (path.starts_with(sharedMemoryFolder) && !sharedMemory.made()) {
            std::printf("[  SKIPPED ] %s: no shared-memory folder of the test's own to fill\n", what.c_str());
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
        removeIt(queue);
        std::filesystem::remove(otherName);

        const bool endless = act.starts_with("grow") || act.starts_with("read");
        // The folder lets the other user take away what lies under the name, root's record too.
        const Act replacing = [&](const std::string &name) {
            if (when == BeforeRoot && name != queue)
                unlink(name.c_str());
            plant(name);
        };
        pid_t other = 0;
        if (when == BeforeRoot)
            other = actAsOtherUser(path, replacing, endless);
        const auto [ending, turn] = runRootsTurn(libraryPath, queue, [&] {
            if (when == WhileRootHoldsIt)
                other = actAsOtherUser(path, replacing, endless);
        });
        if (other > 0) {
            kill(other, SIGKILL);
            waitpid(other, nullptr, 0);
        }
        ASSERT_TRUE(turn.loaded || ending != Ending::Finished) << "root could not load " << libraryPath;
        EXPECT_EQ(ending, Ending::Finished) << what << (ending == Ending::Hung ? " (hung)" : " (crashed)");
        EXPECT_LT(turn.grownKilobytes, growthLimitKilobytes) << what;
        EXPECT_EQ(turn.removals, 0) << what << ": removed what setup never installed";
        EXPECT_EQ(readFile(rootsFile), rootsContent) << what;
        // Another user can neither take root's messages nor their room; the user root acts for gets its queue.
        if (target == "root's queue" || target == "shared-memory folder") {
            EXPECT_TRUE(turn.held && turn.sent == turn.capacity)
                << what << ": " << turn.sent << " of " << turn.capacity;
        }
        if (target == actingFor) {
            EXPECT_TRUE(turn.held) << what;
            EXPECT_EQ(turn.owner, otherUser) << what << ": the queue is not the user's to read";
        }
        // A queue that root could not use leaves nothing of root's under its name.
        struct stat left {
        };
        if (const FileDescriptor leftOver = openQueue(queue, O_RDONLY);
            !turn.held && leftOver && fstat(leftOver.get(), &left) == 0) {
            EXPECT_NE(left.st_uid, 0U) << what << ": root left a queue it cannot use";
        }
    }
    removeIt(queue);
    std::filesystem::remove(otherName);
}

TEST(TandroAgainstAnotherUser, RootMakesAfreshAQueueOfItsOwnThatItCannotTrust)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs an elevated caller and a user";
    const ScopedVariable invokingUser("SUDO_UID", std::to_string(otherUser));
    const std::string queue = "lumeno-test-" + std::to_string(getpid()) + "-stale";
    // An earlier version's, open to its group.
    removeIt(queue);
    makeQueue(queue, 0660);
    ASSERT_EQ(capacityOf(queue) > 0, true);
    const TandroLibrary library;
    ASSERT_TRUE(library.handle()) << dlerror();
    const auto init = library.function<bool(const char *, bool)>("ipc_init");
    const auto send = library.function<bool(const char *, const char *, int)>("ipc_send_bin");
    const auto uninit = library.function<void(const char *)>("ipc_uninit");
    EXPECT_TRUE(init(queue.c_str(), true));
    EXPECT_TRUE(send(queue.c_str(), "hello", 5));
    uninit(queue.c_str());
    // The user root acts for reads what root sent, and may only read.
    const pid_t reader = fork();
    if (reader == 0) {
        if (setgid(usersGroup) != 0 || setuid(otherUser) != 0)
            _exit(2);
        const FileDescriptor opened = openQueue(queue, O_RDONLY);
        std::string message(8192, '\0');
        const ssize_t size = opened ? mq_receive(opened.get(), message.data(), message.size(), nullptr) : -1;
        _exit(size == 5 && message.substr(0, 5) == "hello" && !openQueue(queue, O_WRONLY) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(reader, &status, 0), reader);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reader got " << status;
    removeIt(queue);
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

TEST(TandroAgainstAnotherUser, RootOpensOnlyTheUsersOwnQueueWhileTheUserSwapsWhatLiesUnderItsName)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs an elevated caller and a user";
    const ScopedVariable invokingUser("SUDO_UID", std::to_string(otherUser));
    const std::string queue = "lumeno-test-" + std::to_string(getpid()) + "-swapped";
    removeIt(queue);
    // The reader puts under the name, without end, now a queue of its own, now one that anyone may send to.
    const pid_t swapper = actAsOtherUser(
        queue,
        [&](const std::string &) {
            for (mode_t mode = 0600;; mode ^= 0600 ^ 0666) {
                removeIt(queue);
                makeQueue(queue, mode);
            }
        },
        true);
    const TandroLibrary library;
    ASSERT_TRUE(library.handle()) << dlerror();
    const auto init = library.function<bool(const char *, bool)>("ipc_init");
    const auto send = library.function<bool(const char *, const char *, int)>("ipc_send_bin");
    const auto uninit = library.function<void(const char *)>("ipc_uninit");
    bool hung = false;
    int opened = 0;
    for (int attempt = 0; attempt < 300 && !hung; ++attempt) {
        int done[2];
        ASSERT_EQ(pipe(done), 0);
        const pid_t root = fork();
        if (root == 0) {
            const char held = init(queue.c_str(), false) && send(queue.c_str(), "x", 1) ? 1 : 0;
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
    uninit(queue.c_str());
    kill(swapper, SIGKILL);
    waitpid(swapper, nullptr, 0);
    EXPECT_FALSE(hung) << "root waited on a queue swapped in under the name";
    EXPECT_GT(opened, 0) << "root never opened the reader's queue";
    removeIt(queue);
}
