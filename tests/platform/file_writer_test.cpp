#include "platform/file_writer.h"
#include "platform/held_file.h"
#include "platform/ini_file.h"
#include "platform/unelevated_start.h"
#include "platform/whole_file.h"
#include "tests/support/allocating_threads.h"
#include "tests/support/checked_build.h"
#include "tests/support/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

/// Runs `body`, which ends the process, in a child that is ended after `seconds`, and returns how the child ended.
int statusOfChild(unsigned seconds, const std::function<void()> &body)
{
    const pid_t child = fork();
    if (child == 0) {
        alarm(seconds);
        body();
        _exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

/// The arguments of the kernel's clone3, up to its choice of the child's process number.
struct CloneArguments {
    uint64_t flags = 0, pidfd = 0, childTid = 0, parentTid = 0, exitSignal = SIGCHLD, stack = 0, stackSize = 0, tls = 0,
             setTid = 0, setTidSize = 0, cgroup = 0;
};

} // namespace

TEST(FileWriter, AFileSavedAtOnceAfterOneHandedOverKeepsTheLaterContent)
{
    const TempFolder folder;
    const std::string path = folder.path("settings.ini");
    setReplaceFileHook([](const std::string &) { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
    replaceFileLater(path, "[Configuration]\r\nLanguageType=German\r\n");
    IniFile file;
    file.setValue("Configuration", "LanguageType", "Russian");
    EXPECT_FALSE(file.save(path));
    waitForFileWrites();
    setReplaceFileHook({});
    EXPECT_EQ(IniFile::load(path)->value("Configuration", "LanguageType"), "Russian");
}

TEST(FileWriter, AContentMadeLaterIsMadeOffTheCallersThreadAndReadAsTheFileMeanwhile)
{
    const TempFolder folder;
    const std::string path = folder.path("history.ini");
    std::atomic<int> madeHere = 0;
    std::atomic<int> madeElsewhere = 0;
    const std::thread::id caller = std::this_thread::get_id();
    const auto maker = [&](std::string content) {
        return [&, content] {
            ++(std::this_thread::get_id() == caller ? madeHere : madeElsewhere);
            return content;
        };
    };
    std::atomic<bool> held = true;
    setReplaceFileHook([&held](const std::string &) {
        while (held)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    replaceFileMadeLater(path, maker("first"));
    for (int wait = 0; wait < 2000 && madeElsewhere == 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(madeElsewhere, 1) << "the writer made the content within 20 s";
    EXPECT_EQ(madeHere, 0) << "handing a content over makes nothing on the caller's thread";
    // Two more while the first is held: the later replaces the earlier before either is made.
    replaceFileMadeLater(path, maker("second"));
    replaceFileMadeLater(path, maker("third"));
    EXPECT_EQ(pendingFileContent(path), "third");
    held = false;
    waitForFileWrites();
    setReplaceFileHook({});
    EXPECT_EQ(readFile(path), "third");
    EXPECT_EQ(madeElsewhere, 2) << "the content that gave way was never made";
}

TEST(FileWriter, AWriteThatFailsKeepsTheOldFileWholeAndSaysSoOnce)
{
    const TempFolder folder;
    const std::string path = folder.write("settings.ini", "old");
    // In a child, whose files may not grow past 4 KiB: a disk that is full for this file.
    const int status = statusOfChild(10, [&] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit small{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &small);
        int failures = 0;
        replaceFileLater(
            path, std::string(100000, 'x'), FileReaders::User,
            [&](const std::string &failed, std::error_code error) { failures += failed == path && error ? 1 : 100; });
        waitForFileWrites();
        _exit(failures == 1 && !pendingFileContent(path) ? 0 : 1);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(readFile(path), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

// A content handed over in pieces replaces the file only when all of it is written: a piece the disk has no room for, a
// source that fails part way or a folder at the name leaves what was there whole and no unfinished copy beside it.
TEST(FileWriter, AFileReplacedInPiecesIsReplacedWholeOrNotAtAll)
{
    const auto pieces = [](std::error_code last) {
        return [last](const FilePieceWriter &write) {
            for (int piece = 0; piece < 4; ++piece)
                if (const std::error_code error = write(std::string(3000, 'x')))
                    return error;
            return last;
        };
    };
    const struct {
        const char *name;
        bool folderAtTheName;
        std::error_code sourceError;
        rlim_t fileLimit;
    } cases[] = {
        {"a full disk", false, {}, 4096},
        {"a source that fails part way", false, std::make_error_code(std::errc::io_error), RLIM_INFINITY},
        {"a folder at the name", true, {}, RLIM_INFINITY},
    };
    for (const auto &c : cases) {
        const TempFolder folder;
        const std::string path = c.folderAtTheName ? folder.path("photo.jpg") : folder.write("photo.jpg", "old");
        if (c.folderAtTheName)
            std::filesystem::create_directory(path);
        const int status = statusOfChild(10, [&] {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{c.fileLimit, c.fileLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
            _exit(replaceFileInPieces(path, pieces(c.sourceError)) ? 0 : 1);
        });
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << " " << status;
        EXPECT_EQ(c.folderAtTheName ? std::filesystem::is_directory(path) : readFile(path) == "old", true) << c.name;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1) << c.name;
    }
    const TempFolder folder;
    const std::string path = folder.write("photo.jpg", "old");
    EXPECT_FALSE(replaceFileInPieces(path, pieces({})));
    EXPECT_EQ(readFile(path), std::string(12000, 'x'));
}

TEST(FileWriter, AProcessThatEndsWhileTheDiskHangsWaitsForItsWritesOnlyUpToTheLimit)
{
    const TempFolder folder;
    const std::string path = folder.write("settings.ini", "old");
    // In a child, whose disk never makes the new content durable.
    const int status = statusOfChild(25, [&] {
        setReplaceFileHook([](const std::string &) { std::this_thread::sleep_for(std::chrono::hours(1)); });
        replaceFileLater(path, "new");
        // What a wait that ends at its limit did not see written.
        if (waitForFileWrites(std::chrono::milliseconds(200)) != std::vector<std::string>{path})
            _exit(1);
        std::exit(3);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    EXPECT_EQ(readFile(path), "old");
}

TEST(FileWriter, AGrandchildGivenItsDeadGrandparentsNumberOwesNoneOfItsWrites)
{
    // Process numbers come round again: the child of a child that never used the writer may get the number of its
    // grandparent, dead by then, and took the grandparent's writes for its own.
    const TempFolder folder;
    const std::string held = folder.path("held.ini");
    const std::string told = folder.path("told");
    const auto tell = [&](const std::string &what) {
        writeFile(told + ".part", what);
        std::filesystem::rename(told + ".part", told);
    };
    const int status = statusOfChild(20, [&] {
        setReplaceFileHook([&](const std::string &path) {
            if (path == held)
                std::this_thread::sleep_for(std::chrono::seconds(30));
        });
        replaceFileLater(held, "grandparent");
        const pid_t grandparent = getpid();
        if (fork() == 0) {
            alarm(20);
            while (kill(grandparent, 0) == 0 || errno != ESRCH)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            pid_t number = grandparent;
            CloneArguments arguments;
            arguments.setTid = reinterpret_cast<uintptr_t>(&number);
            arguments.setTidSize = 1;
            const long grandchild = syscall(SYS_clone3, &arguments, sizeof arguments);
            if (grandchild == 0) {
                tell(pendingFileContent(held).value_or("nothing"));
                _exit(0);
            }
            if (grandchild < 0)
                tell("unavailable: " + std::to_string(errno));
            _exit(0);
        }
        _exit(0);
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(told) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(std::filesystem::exists(told));
    const std::string seen = readFile(told);
    if (seen.starts_with("unavailable"))
        GTEST_SKIP() << "a process number cannot be chosen here (" << seen << ")";
    EXPECT_EQ(seen, "nothing");
}

TEST(FileWriter, AForkedChildOwesNoneOfItsParentsWritesAndSavesItsOwn)
{
    const TempFolder folder;
    const std::string underWay = folder.path("under-way.ini");
    const std::string waiting = folder.path("waiting.ini");
    const std::string own = folder.path("own.ini");
    // The parent forks while one of its writes is under way and another waits behind it.
    setReplaceFileHook([&](const std::string &path) {
        if (path == underWay)
            std::this_thread::sleep_for(std::chrono::seconds(2));
    });
    replaceFileLater(underWay, "parent");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    replaceFileLater(waiting, "parent");
    const int status = statusOfChild(20, [&] {
        const bool owesNone = !pendingFileContent(underWay) && !pendingFileContent(waiting);
        replaceFileLater(own, "child");
        const std::vector<std::string> unsaved = waitForFileWrites(std::chrono::seconds(10));
        _exit(owesNone && unsaved.empty() && readFile(own) == "child" ? 0 : 2);
    });
    waitForFileWrites();
    setReplaceFileHook({});
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(readFile(underWay), "parent");
    EXPECT_EQ(readFile(waiting), "parent");
}

TEST(FileWriter, ProgramsStartedWhileOtherThreadsAllocateAndTheWriterIsBusyAllStart)
{
    const TempFolder folder;
    constexpr int starters = 12;
    constexpr int rounds = 8;
    const unsigned limitSeconds = 10 * checkedBuildSlowdown;
    // In a child that leads a process group of its own: at the limit the group ends, with any start that hung in it.
    const int status = statusOfChild(limitSeconds + 10, [&] {
        setpgid(0, 0);
        std::thread([limitSeconds] {
            std::this_thread::sleep_for(std::chrono::seconds(limitSeconds));
            kill(0, SIGKILL);
        }).detach();
        const AllocatingThreads allocating(8);
        std::atomic<bool> stop{false};
        std::vector<std::thread> busy;
        // The writer holds writes waiting and one under way whenever a start forks.
        setReplaceFileHook([](const std::string &) { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
        busy.emplace_back([&stop, &folder] {
            for (int index = 0; !stop; index = (index + 1) % 4)
                replaceFileLater(folder.path("settings" + std::to_string(index) + ".ini"), std::string(100, 'x'));
        });
        // Each start on a thread of its own that allocates nothing before it forks, as a careful caller starts a
        // program: the thread has no blocks of its own yet, so whatever its child allocates before it runs the
        // program is taken from the stores that the busy threads share, which one of them may have held at the fork.
        char program[] = "/bin/true";
        char *const arguments[] = {program, nullptr};
        std::atomic<int> started{0};
        for (int round = 0; round < rounds; ++round) {
            std::vector<std::thread> starting;
            for (int index = 0; index < starters; ++index) {
                starting.emplace_back([&started, &arguments] {
                    const pid_t child = fork();
                    if (child == 0) {
                        execve(arguments[0], arguments, environ);
                        _exit(127);
                    }
                    int status = 0;
                    started += child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
                                       WEXITSTATUS(status) == 0
                                   ? 1
                                   : 0;
                });
            }
            for (std::thread &thread : starting)
                thread.join();
        }
        // The same through the platform's start, which builds what it needs before its fork.
        for (int index = 0; index < starters; ++index)
            started += startProcess("/bin/true", {}) ? 0 : 1;
        stop = true;
        for (std::thread &thread : busy)
            thread.join();
        _exit(started == starters * (rounds + 1) ? 0 : 2);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(FilePart, ReadsTheBytesAskedOrUpToTheEndAndNothingButARegularFile)
{
    const TempFolder folder;
    const std::string file = folder.write("header", "0123456789");
    struct Case {
        std::int64_t offset;
        std::size_t count;
        const char *bytes;
    };
    for (const Case &part : {Case{0, 4, "0123"}, Case{6, 4, "6789"}, Case{8, 5, "89"}, Case{12, 3, ""}}) {
        const std::optional<FilePart> read = readFilePart(file, part.offset, part.count);
        ASSERT_TRUE(read) << part.offset;
        EXPECT_EQ(read->bytes, part.bytes) << part.offset;
        EXPECT_EQ(read->fileSize, 10);
    }
    EXPECT_FALSE(readFilePart(folder.path("missing"), 0, 4));
    EXPECT_FALSE(readFilePart(folder.path(), 0, 4));
    // A held file is read as it was held, through its descriptor, whatever now stands at its name.
    const HeldFile held(file);
    ASSERT_TRUE(held.held());
    ASSERT_EQ(std::rename(folder.write("other", "abc").c_str(), file.c_str()), 0);
    const std::optional<FilePart> heldPart = readFilePart(held.readPath(), 2, 3);
    ASSERT_TRUE(heldPart);
    EXPECT_EQ(heldPart->bytes, "234");
    EXPECT_EQ(heldPart->fileSize, 10);
    EXPECT_EQ(readFilePart(file, 0, 4)->bytes, "abc");
    // Only the names that the process's links have stand for a descriptor: a sign or a leading zero names none.
    EXPECT_EQ(HeldFile::descriptorOf("/proc/self/fd/0"), 0);
    EXPECT_EQ(HeldFile::descriptorOf("/proc/self/fd/10"), 10);
    for (const std::string &other :
         {std::string("/proc/self/fd/"), std::string("/proc/self/fd/3x"), std::string("/proc/self/fd/-0"),
          std::string("/proc/self/fd/07"), std::string("/proc/self/fd/3/"), file})
        EXPECT_EQ(HeldFile::descriptorOf(other), -1) << other;
    // A pipe without a writer is refused at once rather than waited on.
    ASSERT_EQ(mkfifo(folder.path("pipe").c_str(), 0600), 0);
    EXPECT_FALSE(readFilePart(folder.path("pipe"), 0, 4));
}
