#include "installer/tandro/ipc_queues.h"
#include "tests/installer/tandro/tandro_library.h"
#include "tests/support/files.h"

#include <boost/archive/binary_iarchive.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/serialization/string.hpp>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <sstream>

namespace bip = boost::interprocess;

namespace {

/// A queue name of this test run alone, removed with the object.
struct TestQueue {
    explicit TestQueue(std::string_view suffix = {}) : name("lumeno-test-" + std::to_string(getpid()).append(suffix))
    {
        bip::message_queue::remove(name.c_str());
    }
    ~TestQueue() { bip::message_queue::remove(name.c_str()); }
    std::string name;
};

/// What another process reads from the queue, one message a line, progress records as "first second text".
std::vector<std::string> readInOtherProcess(const std::string &queue, int count)
{
    int pipeEnds[2];
    EXPECT_EQ(pipe(pipeEnds), 0);
    if (fork() == 0) {
        bip::message_queue reader(bip::open_only, queue.c_str());
        std::string lines;
        for (int index = 0; index < count; ++index) {
            std::string message(detail::ipc_manager_imp::largestMessage, '\0');
            bip::message_queue::size_type size = 0;
            unsigned priority = 0;
            reader.receive(message.data(), message.size(), size, priority);
            message.resize(size);
            if (message.starts_with("raw:")) {
                lines += message + '\n';
            } else {
                std::istringstream stream(message);
                boost::archive::binary_iarchive archive(stream);
                progress_data record;
                archive >> record;
                lines += std::to_string(record.first) + ' ' + std::to_string(record.second) + ' ' + record.text + '\n';
            }
        }
        [[maybe_unused]] const ssize_t written = write(pipeEnds[1], lines.data(), lines.size());
        _exit(0);
    }
    close(pipeEnds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(got));
    close(pipeEnds[0]);
    wait(nullptr);
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

TEST(Tandro, ExportsOnlyItsFunctions)
{
    const TandroLibrary library;
    ASSERT_TRUE(library.handle()) << dlerror();
    for (const char *name :
         {"ipc_init", "ipc_uninit", "ipc_send_bin", "ipc_send_progress", "enable_ks_user_experience",
          "init_ks_analytics_tracking", "uninit_ks_analytics_tracking", "send_ks_google_analytics_tracking",
          "ks_program_directory_authorization", "ks_program_directory_authorization_w", "ks_non_elevate_privileges_run",
          "ks_non_elevate_privileges_run_w"})
        EXPECT_TRUE(library.function<void()>(name)) << name;
    EXPECT_FALSE(library.function<void()>("startProcessUnelevated"));
    EXPECT_FALSE(library.function<void()>("_ZN6detail15ipc_manager_imp8instanceEv"));
}

TEST(Tandro, AnotherProcessReadsTheMessagesInOrder)
{
    const TandroLibrary library;
    const auto init = library.function<bool(const char *, bool)>("ipc_init");
    const auto uninit = library.function<void(const char *)>("ipc_uninit");
    const auto sendBinary = library.function<bool(const char *, const char *, int)>("ipc_send_bin");
    const auto sendProgress = library.function<bool(const char *, int, const char *, int)>("ipc_send_progress");
    const TestQueue queue;
    const char *name = queue.name.c_str();

    EXPECT_FALSE(init(name, false));
    EXPECT_FALSE(sendBinary(name, "raw:x", 5));
    ASSERT_TRUE(init(name, true));
    EXPECT_FALSE(init(name, true));
    EXPECT_TRUE(sendBinary(name, "raw:first", 9));
    EXPECT_TRUE(sendProgress(name, 5, nullptr, 100));
    EXPECT_TRUE(sendProgress(name, 7, "安装中 & more", -1));
    EXPECT_TRUE(sendBinary(name, "raw:last", 8));
    EXPECT_EQ(readInOtherProcess(queue.name, 4),
              (std::vector<std::string>{"raw:first", "5 100 ", "7 -1 安装中 & more", "raw:last"}));

    const std::string largest(detail::ipc_manager_imp::largestMessage, 'x');
    EXPECT_TRUE(sendBinary(name, largest.data(), 1024));
    EXPECT_FALSE(sendBinary(name, largest.data(), 1025));
    EXPECT_FALSE(sendBinary(name, largest.data(), -1));
    EXPECT_FALSE(sendProgress(name, 1, std::string(2000, 'y').c_str(), 2));
    for (int index = 1; index < 1024; ++index)
        ASSERT_TRUE(sendBinary(name, "", 0)) << index;
    EXPECT_FALSE(sendBinary(name, "", 0)); // full: dropped, not waited for

    uninit(name);
    EXPECT_FALSE(sendBinary(name, "", 0));
    for (const char *hostile : {"../x", "a/b", ".", ".."})
        EXPECT_FALSE(init(hostile, true)) << hostile;
}

namespace {

/// Set while a test lays something else under the queue's name just after the dependency made it, as a hostile user
/// could; `plantedThing` puts it there.
const char *plantedQueue = nullptr;
void (*plantedThing)(const std::string &path) = nullptr;

/// A file that the queue's name is swapped for; its owner and mode must stay.
std::string plantedTarget;

} // namespace

// The dependency sets the mode of the queue it has just made through this, before the library hands the queue over.
extern "C" int fchmod(int descriptor, mode_t mode)
{
    if (plantedQueue) {
        plantedThing(ipcSharedDirectory() + plantedQueue);
        plantedQueue = nullptr;
    }
    return static_cast<int>(syscall(SYS_fchmod, descriptor, mode));
}

/// Runs `body` with the user that root acts for named by SUDO_UID, then puts the environment back.
void actingFor(const char *uid, const std::function<void()> &body)
{
    const char *previous = std::getenv("SUDO_UID");
    const std::string kept = previous ? previous : "";
    setenv("SUDO_UID", uid, 1);
    body();
    previous ? void(setenv("SUDO_UID", kept.c_str(), 1)) : void(unsetenv("SUDO_UID"));
}

TEST(Tandro, AQueueSwappedForALinkLeavesTheLinkedFileAlone)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only an elevated caller can hand a file to another user";
    const struct {
        const char *what;
        uid_t owner;
        void (*plant)(const std::string &path);
    } cases[] = {
        // Root's own file, so that only not following the link keeps it.
        {"a link to a file of root's", 0,
         [](const std::string &path) {
             unlink(path.c_str());
             [[maybe_unused]] const int linked = symlink(plantedTarget.c_str(), path.c_str());
         }},
        // A plain file, so that only the check of its owner keeps it.
        {"another user's file", 65534,
         [](const std::string &path) {
             unlink(path.c_str());
             [[maybe_unused]] const int linked = link(plantedTarget.c_str(), path.c_str());
         }},
    };
    for (const auto &planted : cases) {
        // Beside the queue, so that a hard link can reach it.
        const TestQueue target("-target");
        plantedTarget = ipcSharedDirectory() + target.name;
        writeFile(plantedTarget, "secret");
        ASSERT_EQ(::chown(plantedTarget.c_str(), planted.owner, planted.owner), 0);
        ASSERT_EQ(::chmod(plantedTarget.c_str(), 0644), 0);
        const TestQueue queue;
        plantedQueue = queue.name.c_str();
        plantedThing = planted.plant;
        actingFor("12345", [&] {
            detail::ipc_manager_imp queues;
            EXPECT_TRUE(queues.init(queue.name, true)) << planted.what;
        });
        plantedQueue = nullptr;
        struct stat status {
        };
        ASSERT_EQ(stat(plantedTarget.c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, planted.owner) << planted.what;
        EXPECT_EQ(status.st_mode & 07777, 0644u) << planted.what;
    }
}

namespace {

constexpr uid_t anotherUser = 65534;

/// Runs `plant` as `owner`, in a child process, and waits for it.
void plantAs(uid_t owner, const std::function<void()> &plant)
{
    const pid_t child = fork();
    if (child == 0) {
        if (owner != geteuid() && (setgid(owner) != 0 || setuid(owner) != 0))
            _exit(2);
        plant();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "could not plant as uid " << owner;
}

/// Whether `process` is pausing in a sleep of its own.
bool isSleeping(pid_t process)
{
    std::string call = readFileIfAny("/proc/" + std::to_string(process) + "/syscall");
    return call.substr(0, call.find(' ')) == std::to_string(SYS_clock_nanosleep);
}

/// What `init(name, true)` answers in a child process: "opened", "refused", or "still waiting" when it has not
/// returned within a few seconds (the child is then killed). `whileSleeping`, when given, runs once the child
/// pauses in its wait.
std::string initInChild(const std::string &name, const std::function<void()> &whileSleeping = {})
{
    int pipeEnds[2];
    EXPECT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        detail::ipc_manager_imp queues;
        _exit(queues.init(name, true) ? 0 : 1);
    }
    close(pipeEnds[1]);
    // The pipe's end closes when the child ends, however it ends.
    pollfd ended{pipeEnds[0], POLLIN, 0};
    if (whileSleeping) {
        for (int pause = 0; pause < 5000 && !isSleeping(child) && poll(&ended, 1, 1) == 0; ++pause) {
        }
        whileSleeping();
    }
    const bool returned = poll(&ended, 1, 8000) == 1;
    close(pipeEnds[0]);
    if (!returned)
        kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    if (!returned)
        return "still waiting";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "opened" : "refused";
}

void makeQueue(const std::string &name)
{
    bip::message_queue(bip::create_only, name.c_str(), detail::ipc_manager_imp::capacity,
                       detail::ipc_manager_imp::largestMessage, bip::permissions(0666));
}

} // namespace

TEST(Tandro, AnElevatedCallerRefusesAQueueFileItCannotTrustAndRemakesItsOwn)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "planting as another user needs an elevated caller";
    constexpr size_t queueSize = 1100 * 1024; // a little more than a queue of the library's sizes takes
    const std::string zeros(queueSize, '\0');
    // A good queue of root's own, which the planted link points at.
    const TestQueue good("-good");
    bip::message_queue(bip::create_only, good.name.c_str(), 1, 1);
    const std::string target = ipcSharedDirectory() + good.name;
    const struct {
        const char *what;
        uid_t owner;
        std::function<void(const std::string &path, const std::string &name)> plant;
    } cases[] = {
        {"an empty file", anotherUser, [](const std::string &path, const std::string &) { writeFile(path, ""); }},
        {"a file of zeros", anotherUser, [&](const std::string &path, const std::string &) { writeFile(path, zeros); }},
        {"a link to a good queue", anotherUser,
         [&](const std::string &path, const std::string &) {
             [[maybe_unused]] const int linked = symlink(target.c_str(), path.c_str());
         }},
        {"a named pipe", anotherUser,
         [](const std::string &path, const std::string &) {
             [[maybe_unused]] const int made = mkfifo(path.c_str(), 0666);
         }},
        {"a good queue of another user", anotherUser,
         [](const std::string &, const std::string &name) { makeQueue(name); }},
        {"a good queue that another user alone may write", anotherUser,
         [](const std::string &, const std::string &name) {
             bip::message_queue(bip::create_only, name.c_str(), 1, 1, bip::permissions(0644));
         }},
        // Root's own, which root takes away and makes afresh: one of an earlier version, and those that a creator
        // that died midway leaves.
        {"a good queue of root's that other users may write", 0,
         [](const std::string &, const std::string &name) { makeQueue(name); }},
        {"an empty file of root's", 0, [](const std::string &path, const std::string &) { writeFile(path, ""); }},
        {"a file of zeros of root's", 0, [&](const std::string &path, const std::string &) { writeFile(path, zeros); }},
        {"a queue of root's cut short", 0,
         [](const std::string &path, const std::string &name) {
             makeQueue(name);
             [[maybe_unused]] const int cut = truncate(path.c_str(), 4096);
         }},
    };
    for (const auto &planted : cases) {
        const TestQueue queue;
        const std::string path = ipcSharedDirectory() + queue.name;
        plantAs(planted.owner, [&] { planted.plant(path, queue.name); });
        const bool roots = planted.owner == 0;
        EXPECT_EQ(initInChild(queue.name), roots ? "opened" : "refused") << planted.what;
        struct stat status {
        };
        ASSERT_EQ(lstat(path.c_str(), &status), 0) << planted.what;
        if (roots) {
            EXPECT_EQ(status.st_mode & 0777, 0600u) << planted.what << ": not made afresh";
        } else {
            EXPECT_EQ(status.st_uid, planted.owner) << planted.what << ": left as it was";
        }
    }
}

TEST(Tandro, AnElevatedWriterReachesTheInvokingUsersReaderWhicheverMakesTheQueue)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs an elevated caller and a user";
    constexpr uid_t invokingUser = 12345;
    constexpr gid_t usersGroup = 100;
    for (const bool readerFirst : {true, false}) {
        const TestQueue queue;
        int made[2];
        int opened[2];
        ASSERT_EQ(pipe(made), 0);
        ASSERT_EQ(pipe(opened), 0);
        const pid_t reader = fork();
        if (reader == 0) {
            if (setgid(usersGroup) != 0 || setuid(invokingUser) != 0)
                _exit(2);
            try {
                char signal = 0;
                // What the reader does: make the queue for itself alone, or open the one that root handed it.
                std::unique_ptr<bip::message_queue> incoming;
                if (readerFirst)
                    incoming = std::make_unique<bip::message_queue>(
                        bip::create_only, queue.name.c_str(), detail::ipc_manager_imp::capacity,
                        detail::ipc_manager_imp::largestMessage, bip::permissions(0600));
                if (write(made[1], &signal, 1) != 1 || (!readerFirst && read(opened[0], &signal, 1) != 1))
                    _exit(3);
                if (!readerFirst)
                    incoming = std::make_unique<bip::message_queue>(bip::open_only, queue.name.c_str());
                std::string message(detail::ipc_manager_imp::largestMessage, '\0');
                bip::message_queue::size_type size = 0;
                unsigned priority = 0;
                const auto limit = boost::posix_time::microsec_clock::universal_time() + boost::posix_time::seconds(5);
                const bool got = incoming->timed_receive(message.data(), message.size(), size, priority, limit);
                _exit(got && message.substr(0, size) == "raw:hello" ? 0 : 4);
            } catch (...) {
                _exit(5);
            }
        }
        char signal = 0;
        ASSERT_EQ(read(made[0], &signal, 1), 1) << readerFirst;
        actingFor(std::to_string(invokingUser).c_str(), [&] {
            detail::ipc_manager_imp queues;
            EXPECT_TRUE(queues.init(queue.name, !readerFirst)) << readerFirst;
            struct stat status {
            };
            ASSERT_EQ(stat((ipcSharedDirectory() + queue.name).c_str(), &status), 0);
            EXPECT_EQ(status.st_uid, invokingUser) << readerFirst;
            EXPECT_EQ(status.st_mode & 0777, 0600u) << readerFirst;
            EXPECT_EQ(write(opened[1], &signal, 1), 1);
            EXPECT_TRUE(queues.sendBinary(queue.name, "raw:hello")) << readerFirst;
        });
        int status = 0;
        ASSERT_EQ(waitpid(reader, &status, 0), reader);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readerFirst << " " << status;
        for (const int end : {made[0], made[1], opened[0], opened[1]})
            close(end);
    }
}

TEST(Tandro, AQueueItsCreatorIsStillSettingUpIsWaitedFor)
{
    // A queue's object as its creator leaves it just before the last step, which marks it set up.
    const TestQueue made("-made");
    bip::message_queue(bip::create_only, made.name.c_str(), 1, 1);
    const std::string bytes = readFile(ipcSharedDirectory() + made.name);
    const TestQueue queue;
    const std::string path = ipcSharedDirectory() + queue.name;
    writeFile(path, std::string(4, '\0') + bytes.substr(4));

    EXPECT_EQ(initInChild(queue.name, [&] { writeFile(path, bytes); }), "opened");
}

TEST(Tandro, AnElevatedCallerIsNotHungByAFileThatComesAndGoesUnderTheQueuesName)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "planting as another user needs an elevated caller";
    const TestQueue queue;
    const std::string path = ipcSharedDirectory() + queue.name;
    // Another user lays an empty file under the name and takes it away again, over and over.
    const pid_t planter = fork();
    if (planter == 0) {
        if (setgid(anotherUser) != 0 || setuid(anotherUser) != 0)
            _exit(2);
        for (;;) {
            if (const int file = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0666); file >= 0)
                close(file);
            for (int pause = 0; pause < 20; ++pause)
                sched_yield();
            unlink(path.c_str());
        }
    }
    int hung = 0;
    for (int attempt = 0; attempt < 200 && hung == 0; ++attempt) {
        const pid_t caller = fork();
        if (caller == 0) {
            alarm(3);
            detail::ipc_manager_imp queues;
            _exit(queues.init(queue.name, true) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(caller, &status, 0), caller);
        hung += WIFSIGNALED(status) ? 1 : 0;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            // The caller made the queue itself: the planter cannot take that away, so it is taken here.
            kill(planter, SIGSTOP);
            bip::message_queue::remove(queue.name.c_str());
            kill(planter, SIGCONT);
        }
    }
    kill(planter, SIGKILL);
    waitpid(planter, nullptr, 0);
    EXPECT_EQ(hung, 0);
}

TEST(Tandro, TheFolderGrantReachesNeitherSetupsRecordNorRootsOutbox)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs an elevated caller and a user";
    const TempFolder folder;
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
    const char *previous = std::getenv("LUMENO_SHARED_DATA");
    const std::string previousMachine = previous ? previous : "";
    setenv("LUMENO_SHARED_DATA", folder.path("machine/").c_str(), 1);
    const std::string machine = machineDataFolder();
    const std::string kept[] = {folder.write("machine/setup-installed", ""), folder.write("machine/UEP Cache.dat", "")};
    for (const std::string &file : kept)
        ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    ASSERT_EQ(mkdir(folder.path("program").c_str(), 0755), 0);

    const TandroLibrary library;
    const auto authorize = library.function<void(const char *)>("ks_program_directory_authorization");
    authorize(folder.path("program").c_str());
    authorize(folder.path().c_str()); // a folder that holds the computer's own is not opened
    previous ? void(setenv("LUMENO_SHARED_DATA", previousMachine.c_str(), 1)) : void(unsetenv("LUMENO_SHARED_DATA"));

    const std::pair<std::string, bool> writable[] = {
        {folder.path("program"), true},
        {machine + "shared", true},
        {machine, false},
        {kept[0], false},
        {kept[1], false},
        {folder.path(), false},
    };
    for (const auto &[path, expected] : writable) {
        const pid_t child = fork();
        if (child == 0) {
            if (setgid(100) != 0 || setuid(12345) != 0)
                _exit(2);
            _exit(access(path.c_str(), W_OK) == 0 ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2);
        EXPECT_EQ(WEXITSTATUS(status) == 1, expected) << path;
    }
}
