#include "common/app_log.h"
#include "common/cversion.h"
#include "common/export_name_counts.h"
#include "common/export_names.h"
#include "common/paths.h"
#include "common/single_instance.h"
#include "common/storage_layout.h"
#include "common/texts.h"
#include "platform/folders.h"
#include "tests/support/files.h"
#include "tests/support/unprivileged.h"
#include "tests/support/widgets.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>
#include <tuple>

TEST(Texts, HexHasNoLengthLimit)
{
    const std::string bytes(300, '\xAF');
    EXPECT_EQ(hexUpper(bytes).substr(596), "AFAF");
    EXPECT_EQ(hexToBytes(hexUpper(bytes)), bytes);
    EXPECT_EQ(hexToBytes("0aFf"), "\x0A\xFF");
    EXPECT_FALSE(hexToBytes("abc"));
    EXPECT_FALSE(hexToBytes("0g"));
}

TEST(Texts, WideTextsKeepEveryCharacterUpToTheirEnd)
{
    EXPECT_EQ(hexUpperWide("\x0A\xFF"), L"0AFF");
    const QString chinese = QString::fromUtf8("中文😀");
    EXPECT_EQ(toStdWString(chinese), L"中文😀");
    EXPECT_EQ(toStdWString(chinese + QChar(0) + "x"), L"中文😀");
    EXPECT_EQ(fromStdWString(L"中文😀"), chinese);
    EXPECT_EQ(fromStdWString(std::wstring(L"中\0x", 3)), QString::fromUtf8("中"));
    EXPECT_EQ(fromWCharPtr(L"中文😀"), chinese);
    EXPECT_EQ(fromWCharPtr(nullptr), QString());
    const char16_t *units = toWCharPtr(chinese);
    EXPECT_EQ(std::u16string(units), u"中文😀");
    EXPECT_EQ(static_cast<const void *>(units), static_cast<const void *>(chinese.utf16()));
    // Bytes that are no UTF-8 arrive replaced, and stay so on the way back.
    const QString invalid = toQString("\xFF\xC0"
                                      "a");
    EXPECT_EQ(toStdWString(invalid), L"\uFFFD\uFFFDa");
    EXPECT_EQ(fromStdWString(toStdWString(invalid)), invalid);
}

TEST(Texts, SizesTakeTheLargestUnit)
{
    const std::pair<std::int64_t, const char *> cases[] = {
        {-5, "-5 Byte"}, {1023, "1023 Byte"}, {1536, "1.50 KB"}, {3LL << 30, "3.00 GB"}, {1LL << 40, "1.00 TB"}};
    for (const auto &[bytes, text] : cases)
        EXPECT_EQ(sizeText(bytes), text);
}

TEST(Texts, ClocksShowHoursAlwaysOrFromAnHour)
{
    const std::tuple<long long, ClockHours, const char *> cases[] = {
        {0, ClockHours::Always, "00:00:00"},       {59, ClockHours::FromAnHour, "00:59"},
        {3599, ClockHours::FromAnHour, "59:59"},   {3600, ClockHours::FromAnHour, "01:00:00"},
        {360000, ClockHours::Always, "100:00:00"}, {45296, ClockHours::Always, "12:34:56"}};
    for (const auto &[seconds, hours, text] : cases)
        EXPECT_EQ(clockText(seconds, hours), text) << seconds;
}

TEST(Paths, AreMadeCanonical)
{
    const std::pair<const char *, const char *> cases[] = {
        {"/a/./b", "/a/b"}, {"/a/b/../c", "/a/c"},  {"/../x", "/../x"},      {"a//b", "a/b"},
        {"a\\ \\b", "a/b"}, {"/a/b/..", "/a/b/.."}, {"/a/.../b", "/a/.../b"}};
    for (const auto &[path, canonical] : cases)
        EXPECT_EQ(canonicalPath(path), canonical);
    EXPECT_EQ(normalizeDirPath(" /data/./x/.. "), "/data/");
    EXPECT_EQ(parentPathOf("name.txt"), "");
    EXPECT_EQ(fileNameOf("dir/sub\\file.db"), "file.db");
}

TEST(Paths, RemovingATreeFollowsNoLinkAndRefusesAnEmptyPath)
{
    const TempFolder folder;
    const std::string kept = folder.write("outside/kept", "x");
    folder.write("tree/.hidden", "x");
    folder.write("tree/sub/file", "x");
    std::filesystem::create_directory_symlink(folder.path("outside"), folder.path("tree/link"));
    std::filesystem::create_directory_symlink(folder.path("outside"), folder.path("link"));

    EXPECT_FALSE(removeDirectoryTree("", false));
    EXPECT_FALSE(removeDirectoryTree(folder.path("tree"), false));
    EXPECT_TRUE(fileExists(folder.path("tree/sub/file")));
    EXPECT_TRUE(removeDirectoryTree(folder.path("tree/"), true));
    EXPECT_TRUE(removeDirectoryTree(folder.path("link/"), true));
    EXPECT_TRUE(removeDirectoryTree(folder.path("never there"), true));
    EXPECT_FALSE(directoryExists(folder.path("tree")));
    EXPECT_TRUE(fileExists(kept));
}

// Clearing the history, or the program's temporary copies, beside another user who swaps what it may write.
TEST(Paths, RemovingATreeTakesNothingThroughAFolderThatAnotherUserSwapsForALink)
{
    SKIP_UNLESS_ROOT();
    EXPECT_FALSE(removalReachesThroughSwappedFolders([](const std::string &tree) { removeDirectoryTree(tree, true); }));
    EXPECT_FALSE(removalReachesThroughSwappedFolders(
        [](const std::string &tree) { removeDirectoryTree(tree + "/folder", false); }));
}

TEST(StorageLayout, APhoneCannotChooseItsFolder)
{
    const TempFolder folder;
    ASSERT_TRUE(setStorageRoot(folder.path("历史/new")));
    EXPECT_TRUE(directoryExists(folder.path("历史/new")));
    EXPECT_EQ(deviceHistoryPath(7, "abc-1"), folder.path("历史/new/H_7/abc-1/"));
    for (const char *udid : {"", ".", "..", "../x", "a\\b"})
        EXPECT_EQ(deviceHistoryPath(7, udid), "") << udid;
}

TEST(StorageLayout, AFolderOfTheRootThatTheDiskHoldsHoldsBackNoPathOfIt)
{
    // The window asks for the paths of scans while another thread makes a new root on a disk that hangs.
    const TempFolder folder;
    DiskGate disk;
    std::atomic<bool> making = false;
    setFolderCheckHook([&making, hang = disk.wait()](const std::string &) {
        making = true;
        hang();
    });
    std::thread maker([&folder] { EXPECT_TRUE(setStorageRoot(folder.path("held"))); });
    for (int wait = 0; wait < 2000 && !making; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(making);
    auto asked = std::async(std::launch::async, [] { return historyFolderPath(3); });
    const bool answered = asked.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    disk.open();
    maker.join();
    setFolderCheckHook({});
    ASSERT_TRUE(answered) << "the path waited for the disk";
    EXPECT_EQ(asked.get(), folder.path("held/H_3/"));
}

TEST(ExportNames, NeverNameAnExistingFile)
{
    const TempFolder folder;
    for (const char *name : {"a.txt", "a(0).txt", "a.tar.gz", "my.dir/notes"})
        folder.write(name, "x");
    const std::pair<const char *, const char *> cases[] = {
        {"b.txt", "b.txt"}, {"a.txt", "a(1).txt"}, {"a.tar.gz", "a.tar(0).gz"}, {"my.dir/notes", "my.dir/notes(0)"}};
    for (const auto &[name, unique] : cases)
        EXPECT_EQ(uniqueFilePath(folder.qpath(name)), folder.qpath(unique));
    EXPECT_EQ(sanitizeFileName("../a: b\n中.txt"), ".._a_ b_中.txt");
}

TEST(ExportNames, AnExportLooksForEachNumberOfANameOnceAndNamesAsASearchFromZeroDoes)
{
    // Each step asks for a name and then creates the file, or leaves it out as a failed write does.
    const std::pair<const char *, bool> steps[] = {
        {"a.txt", true}, {"a.txt", true}, {"a.txt", false}, {"a.txt", true},    {"a(0).txt", true},
        {"a.txt", true}, {"b", true},     {"b", true},      {"a.tar.gz", true}, {"a.tar.gz", true},
    };
    const auto namesGiven = [&](bool counted) {
        const TempFolder folder;
        folder.write("a(2).txt", "from an earlier export");
        std::optional<ExportNameCounts> counts;
        if (counted)
            counts.emplace();
        QStringList names;
        for (const auto &[name, created] : steps) {
            const QString path = uniqueFilePath(folder.qpath(name));
            names << QFileInfo(path).fileName();
            if (created)
                folder.write(path.mid(folder.qpath("").size()).toStdString(), "x");
        }
        // A number below the last one given out is not looked at again within the export.
        QFile::remove(folder.qpath("a(0).txt"));
        names << QFileInfo(uniqueFilePath(folder.qpath("a.txt"))).fileName();
        return names;
    };
    const QStringList expected = {"a.txt",    "a(0).txt", "a(1).txt", "a(1).txt", "a(0)(0).txt",
                                  "a(3).txt", "b",        "b(0)",     "a.tar.gz", "a.tar(0).gz"};
    EXPECT_EQ(namesGiven(false), expected + QStringList{"a(0).txt"});
    EXPECT_EQ(namesGiven(true), expected + QStringList{"a(4).txt"});
}

TEST(ExportNames, OnlyAnExistingFileIsDatedAndOnlyWithARealTime)
{
    const TempFolder folder;
    folder.write("a", "x");
    setFileTimes("2020-01-02 03:04:05", folder.qpath("a"));
    setFileTimes("", folder.qpath("a"));
    setFileTimes("2020-01-02 03:04:05", folder.qpath("missing"));
    EXPECT_EQ(QFileInfo(folder.qpath("a")).lastModified(), QDateTime({2020, 1, 2}, {3, 4, 5}));
    EXPECT_FALSE(fileExists(folder.path("missing")));
}

TEST(CVersion, NeedsTwoNumbers)
{
    const std::pair<const char *, std::array<int, 4>> cases[] = {
        {"10.3.1.7", {10, 3, 1, 7}}, {"2.1.x", {2, 1}}, {"2..0", {}}, {"7", {}}, {"", {}}};
    for (const auto &[text, parts] : cases) {
        const CVersion version(text);
        EXPECT_EQ((std::array{version.major(), version.minor(), version.build(), version.revision()}), parts) << text;
    }
}

TEST(AppLog, KeepsOneLineAMessageWhileOpen)
{
    logError("before");
    {
        const AppLog log;
        logError("cannot open %s", "照片\n100%s");
    }
    EXPECT_THAT(readFile(userLogFolder() + "Recovery.log"),
                testing::MatchesRegex("[^\n]*Recovery.exe[^\n]*: cannot open 照片 100%s\n"));
}

TEST(SingleInstance, TheFirstHearsOfTheSecond)
{
    static bool heard = false;
    EXPECT_TRUE(ensureSingleInstance("test", [] { heard = true; }));
    EXPECT_FALSE(ensureSingleInstance("test"));
    EXPECT_TRUE(waitUntil([] { return heard; }));
}

TEST(SingleInstance, ALockThatNobodyHoldsIsTakenOverAndOneStillHeldIsNot)
{
    const auto ageLock = [](const QString &name) {
        const std::string path = userRuntimeFolder() + name.toStdString() + ".lock";
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    };
    // Left by a process that ended before it wrote its lock, or by one on another machine that shares the folder.
    for (const auto &[name, content] :
         {std::pair<QString, std::string>{"empty lock", ""}, {"other host", "4194000\nanother-host\nRecovery\n"}}) {
        writeFile(userRuntimeFolder() + name.toStdString() + ".lock", content);
        ageLock(name);
        EXPECT_TRUE(ensureSingleInstance(name)) << name.toStdString();
    }
    // However old, the running instance's lock keeps a later start from being first.
    ASSERT_TRUE(ensureSingleInstance("long running"));
    ageLock("long running");
    EXPECT_FALSE(ensureSingleInstance("long running"));
}

TEST(SingleInstance, ALockThatCannotBeMadeIsNoFirstInstanceAndLeavesTheRunningOneAlone)
{
    // The running instance's socket, beside a lock that this process cannot make: its folder is missing, as a full or
    // unwritable one would refuse it too.
    const QString name = "missing folder/instance";
    const QString socketPath = toQString(userRuntimeFolder()) + QString::number(qHash(name), 16);
    QLocalServer running;
    ASSERT_TRUE(running.listen(socketPath));
    QString failure;
    EXPECT_FALSE(ensureSingleInstance(name, {}, &failure));
    EXPECT_FALSE(failure.isEmpty());
    QLocalSocket later;
    later.connectToServer(socketPath);
    EXPECT_TRUE(running.waitForNewConnection(5000)) << "the running instance's socket was taken over";
}
