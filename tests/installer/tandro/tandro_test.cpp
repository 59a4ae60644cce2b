#include "installer/tandro/ipc_queues.h"
#include "platform/linux/file_descriptor.h"
#include "tests/installer/tandro/tandro_library.h"
#include "tests/support/files.h"

#include <boost/archive/binary_iarchive.hpp>
#include <boost/serialization/string.hpp>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mqueue.h>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <stdexcept>

namespace {

/// A queue name of this test run alone, removed with the object.
struct TestQueue {
    explicit TestQueue(std::string_view suffix = {}) : name("lumeno-test-" + std::to_string(getpid()).append(suffix))
    {
        mq_unlink(systemName().c_str());
    }
    ~TestQueue() { mq_unlink(systemName().c_str()); }
    [[nodiscard]] std::string systemName() const { return ipcSharedDirectory() + name; }
    std::string name;
};

/// The system's queue under the name, opened without waiting.
FileDescriptor openQueue(const std::string &name, int flags)
{
    return FileDescriptor(mq_open((ipcSharedDirectory() + name).c_str(), flags | O_NONBLOCK | O_CLOEXEC));
}

/// The queue's sizes and how many messages wait in it, as another process sees them.
mq_attr attributesOf(const std::string &name)
{
    mq_attr attributes{};
    const FileDescriptor opened = openQueue(name, O_RDONLY);
    EXPECT_TRUE(opened && mq_getattr(opened.get(), &attributes) == 0) << name;
    return attributes;
}

/// Makes the queue as its owner, with the system's default sizes and exactly this mode.
void makeQueue(const std::string &name, mode_t mode)
{
    const FileDescriptor made(
        mq_open((ipcSharedDirectory() + name).c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode, nullptr));
    ASSERT_TRUE(made) << name;
    ASSERT_EQ(fchmod(made.get(), mode), 0);
}

/// Receives one message, waiting at most a few seconds; nothing when none came.
std::optional<std::string> receive(const FileDescriptor &queue)
{
    std::string message(8192, '\0');
    timespec limit{};
    clock_gettime(CLOCK_REALTIME, &limit);
    limit.tv_sec += 5;
    const ssize_t size = mq_timedreceive(queue.get(), message.data(), message.size(), nullptr, &limit);
    if (size < 0)
        return std::nullopt;
    message.resize(static_cast<size_t>(size));
    return message;
}

/// What another process reads from the queue, one message a line, progress records as "first second text".
std::vector<std::string> readInOtherProcess(const std::string &queue, int count)
{
    int pipeEnds[2];
    EXPECT_EQ(pipe(pipeEnds), 0);
    if (fork() == 0) {
        FileDescriptor reader(mq_open((ipcSharedDirectory() + queue).c_str(), O_RDONLY | O_CLOEXEC));
        std::string lines;
        for (int index = 0; index < count; ++index) {
            std::optional<std::string> message = reader ? receive(reader) : std::nullopt;
            if (!message) {
                lines += "nothing came\n";
            } else if (message->starts_with("raw:")) {
                lines += *message + '\n';
            } else {
                std::istringstream stream(*message);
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

    // A library that is not there fails the test that calls it with the reason, and calls nothing.
    const TandroLibrary missing(moduleDirectory() + "missing/libTandro.so");
    try {
        (void)missing.function<void()>("ipc_init");
        ADD_FAILURE() << "a function of a library that did not load";
    } catch (const std::runtime_error &error) {
        EXPECT_NE(std::string(error.what()).find("missing/libTandro.so"), std::string::npos) << error.what();
    }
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
    const auto capacity = attributesOf(queue.name).mq_maxmsg;
    EXPECT_GT(capacity, 1);
    for (long index = 1; index < capacity; ++index)
        ASSERT_TRUE(sendBinary(name, "", 0)) << index;
    EXPECT_FALSE(sendBinary(name, "", 0)); // full: dropped, not waited for
    EXPECT_EQ(attributesOf(queue.name).mq_curmsgs, capacity);

    uninit(name);
    EXPECT_FALSE(sendBinary(name, "", 0));
    for (const char *hostile : {"../x", "a/b", ".", ".."})
        EXPECT_FALSE(init(hostile, true)) << hostile;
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

/// What `init(name, true)` answers in a child process: "opened", "refused", or "still waiting" when it has not
/// returned within a few seconds (the child is then killed).
std::string initInChild(const std::string &name)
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

} // namespace

TEST(Tandro, AnElevatedCallerRefusesAQueueItCannotTrustAndRemakesItsOwn)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "planting as another user needs an elevated caller";
    const struct {
        const char *what;
        uid_t owner;
        mode_t mode;
    } cases[] = {
        {"a queue of another user", anotherUser, 0666},
        {"a queue that another user alone may write", anotherUser, 0644},
        // Root's own, which root takes away and makes afresh: one of an earlier version.
        {"a queue of root's that other users may write", 0, 0666},
        {"a queue of root's that its group may write", 0, 0620},
    };
    for (const auto &planted : cases) {
        const TestQueue queue;
        plantAs(planted.owner, [&] { makeQueue(queue.name, planted.mode); });
        const bool roots = planted.owner == 0;
        EXPECT_EQ(initInChild(queue.name), roots ? "opened" : "refused") << planted.what;
        struct stat status {
        };
        const FileDescriptor left = openQueue(queue.name, O_RDONLY);
        ASSERT_TRUE(left && fstat(left.get(), &status) == 0) << planted.what;
        EXPECT_EQ(status.st_uid, planted.owner) << planted.what;
        EXPECT_EQ(status.st_mode & 0777, roots ? 0600u : planted.mode) << planted.what;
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
            char signal = 0;
            // What the reader does: make the queue for itself alone, or open the one that root handed it.
            if (readerFirst)
                makeQueue(queue.name, 0600);
            if (write(made[1], &signal, 1) != 1 || (!readerFirst && read(opened[0], &signal, 1) != 1))
                _exit(3);
            const FileDescriptor incoming(mq_open(queue.systemName().c_str(), O_RDONLY | O_CLOEXEC));
            const std::optional<std::string> message = incoming ? receive(incoming) : std::nullopt;
            _exit(message == "raw:hello" ? 0 : 4);
        }
        char signal = 0;
        ASSERT_EQ(read(made[0], &signal, 1), 1) << readerFirst;
        actingFor(std::to_string(invokingUser).c_str(), [&] {
            detail::ipc_manager_imp queues;
            EXPECT_TRUE(queues.init(queue.name, !readerFirst)) << readerFirst;
            struct stat status {
            };
            const FileDescriptor held = openQueue(queue.name, O_RDONLY);
            ASSERT_TRUE(held && fstat(held.get(), &status) == 0);
            EXPECT_EQ(status.st_uid, invokingUser) << readerFirst;
            // Root hands its queue over for reading only.
            EXPECT_EQ(status.st_mode & 0777, readerFirst ? 0600u : 0400u) << readerFirst;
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

TEST(Tandro, AnElevatedCallerIsNotHungByAQueueThatComesAndGoesUnderItsName)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "planting as another user needs an elevated caller";
    const TestQueue queue;
    // Another user lays a queue under the name and takes it away again, over and over.
    const pid_t planter = fork();
    if (planter == 0) {
        if (setgid(anotherUser) != 0 || setuid(anotherUser) != 0)
            _exit(2);
        for (;;) {
            if (const int made = mq_open(queue.systemName().c_str(), O_RDONLY | O_CREAT | O_EXCL, 0666, nullptr);
                made >= 0)
                close(made);
            for (int pause = 0; pause < 20; ++pause)
                sched_yield();
            mq_unlink(queue.systemName().c_str());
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
            mq_unlink(queue.systemName().c_str());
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
