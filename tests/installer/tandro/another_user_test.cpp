#include "installer/setup/package_setup.h"
#include "installer/tandro/ipc_queues.h"
#include "installer/tandro/outbox_file.h"
#include "platform/folders.h"
#include "tests/installer/tandro/tandro_library.h"
#include "tests/support/files.h"

#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/shared_memory_object.hpp>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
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

/// Root's helpers, each once, as the installer and setup's removal call them. Between making its queue and sending
/// to it, root tells `opened` and waits for `go`.
Turn rootsTurn(const std::string &queue, int opened, int go)
{
    const long before = peakKilobytes();
    const TandroLibrary library;
    const auto init = library.function<bool(const char *, bool)>("ipc_init");
    const auto send = library.function<bool(const char *, const char *, int)>("ipc_send_bin");
    const auto uninit = library.function<void(const char *)>("ipc_uninit");
    const auto initStatistics = library.function<void()>("init_ks_analytics_tracking");
    const auto uninitStatistics = library.function<void()>("uninit_ks_analytics_tracking");
    const bool held = init(queue.c_str(), true);
    tell(opened);
    if (!heard(go))
        _exit(3);
    for (int message = 0; held && message < 3; ++message)
        (void)send(queue.c_str(), "x", 1);
    uninit(queue.c_str());
    if (init(queue.c_str(), false))
        (void)send(queue.c_str(), "x", 1);
    uninit(queue.c_str());
    initStatistics();
    uninitStatistics();
    RecordingRunner runner;
    PackageSetup(PackageSetup::Mode::Uninstall, runner, setupRecordPath()).run([](int) {});
    return {peakKilobytes() - before, runner.removals};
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
    // The computer's folder as an earlier version left it: open to every user.
    const TempFolder folder;
    ASSERT_EQ(chmod(folder.path().c_str(), 0777), 0);
    const std::string machine = folder.path("machine/");
    const char *previous = std::getenv("LUMENO_SHARED_DATA");
    const std::string previousMachine = previous ? previous : "";
    setenv("LUMENO_SHARED_DATA", machine.c_str(), 1);
    setenv("SUDO_UID", "0", 1); // root acts for itself, not for the other user
    ASSERT_EQ(machineDataFolder(), machine);
    ASSERT_EQ(chmod(machine.c_str(), 0777), 0);
    const std::string rootsFile = folder.write("roots-own", "root:$6$hash:19000:0:99999:7:::\n");
    ASSERT_EQ(chmod(rootsFile.c_str(), 0644), 0);

    const std::string queue = "lumeno-test-" + std::to_string(getpid()) + "-hostile";
    const std::string queuePath = ipcSharedDirectory() + queue;
    const std::string outbox = machine + "UEP Cache.dat";
    const std::string record = setupRecordPath();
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
        // What root had before: setup installed nothing, and no outbox and no queue wait.
        if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(record)))
            std::filesystem::remove_all(record);
        RecordingRunner runner;
        ASSERT_TRUE(PackageSetup(PackageSetup::Mode::Install, runner, record).run([](int) {}));
        std::filesystem::remove_all(outbox);
        bip::shared_memory_object::remove(queue.c_str());

        const bool endless = act.starts_with("grow");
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
        EXPECT_EQ(readFile(rootsFile), "root:$6$hash:19000:0:99999:7:::\n") << what;
    }
    bip::shared_memory_object::remove(queue.c_str());
    unsetenv("SUDO_UID");
    previous ? void(setenv("LUMENO_SHARED_DATA", previousMachine.c_str(), 1)) : void(unsetenv("LUMENO_SHARED_DATA"));
}
