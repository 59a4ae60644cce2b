#include "common/paths.h"
#include "common/storage_layout.h"
#include "platform/file_writer.h"
#include "platform/folders.h"
#include "platform/ini_file.h"
#include "platform/whole_file.h"
#include "recovery/history/scan_history_store.h"
#include "tests/support/files.h"
#include "tests/support/unprivileged.h"
#include "tests/support/widgets.h"

#include <QDate>
#include <QDateTime>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

namespace {

std::string today()
{
    return QDate::currentDate().toString("yyyy-MM-dd").toStdString();
}

std::string storedValue(const std::string &section, const std::string &key)
{
    waitForFileWrites();
    return IniFile::load(ScanHistoryStore::configPath())->value(section, key).value_or("<absent>");
}

/// A store that has loaded from a first start, with its history under `root`.
ScanHistoryStore freshStore(const std::string &root)
{
    ScanHistoryStore store;
    EXPECT_TRUE(store.load());
    store.setTopPath(root);
    store.save();
    return store;
}

/// Adds the record of a backup that really lies on disk.
int addScan(ScanHistoryStore &store, const std::string &udid = "00008030-001A")
{
    const int id = store.takeNextId();
    writeFile(deviceHistoryPath(id, udid) + "Manifest.db", "1234");
    return store.addRecord({.historyIndex = id, .udid = udid, .deviceName = "小明的 iPhone\nId=9"}, 4);
}

} // namespace

TEST(ScanHistoryStore, AFirstStartWritesAnEmptyHistory)
{
    ScanHistoryStore store;
    ASSERT_TRUE(store.load());
    EXPECT_TRUE(store.isNewDay());
    EXPECT_EQ(store.topPath(), userDataHome() + "QELVO KTZ for iOS/");
    EXPECT_TRUE(directoryExists(store.topPath()));
    EXPECT_EQ(storedValue("Global", "totalCount"), "0");
    EXPECT_EQ(storedValue("Global", "currentIdx"), "-1");
    EXPECT_EQ(storedValue("Global", "nextId"), "1");
    EXPECT_EQ(storedValue("Global", "firstRunDate"), today());
    EXPECT_EQ(storedValue("Global", "guid").size(), 38u);

    ScanHistoryStore again;
    ASSERT_TRUE(again.load());
    EXPECT_FALSE(again.isNewDay());
    EXPECT_EQ(again.guid(), store.guid());
}

TEST(ScanHistoryStore, ALoadWhileTheFirstSaveIsStillOnItsWayToTheDiskIsNoFirstRun)
{
    setReplaceFileHook([](const std::string &) { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
    ScanHistoryStore first;
    ASSERT_TRUE(first.load());
    ScanHistoryStore again;
    ASSERT_TRUE(again.load());
    setReplaceFileHook({});
    EXPECT_FALSE(again.isNewDay());
    EXPECT_EQ(again.guid(), first.guid());
}

TEST(ScanHistoryStore, RefusesAMalformedFileAndLeavesIt)
{
    const std::string global = "[Global]\ntotalSize=8\ntopPath=/h/\ntotalCount=";
    const std::string record = "FullPath=/h/H_4/u/\nCreateTime=1\nDeviceName=\nDeviceFamily=\nProductVersion=15.1\n";
    const std::pair<std::string, bool> cases[] = {
        {global + "1\n[Recd1]\nId=4\n" + record + "TotalFileSize=8\n", true},
        {global + "2\n[Recd1]\nId=4\n" + record + "TotalFileSize=8\n", false},
        {global + "1\n[Recd1]\nId=4\n" + record, false},
        {"[Global]\ntotalSize=8\ntotalCount=0\n", false},
        {"[Global]\ntopPath=/h/\n", false},
    };
    for (const auto &[content, loads] : cases) {
        writeFile(ScanHistoryStore::configPath(), content);
        ScanHistoryStore store;
        EXPECT_EQ(store.load(), loads) << content;
        EXPECT_EQ(readFile(ScanHistoryStore::configPath()), content);
        if (loads) {
            EXPECT_EQ(store.currentIdx(), 0); // absent reads 0
            EXPECT_EQ(store.record(0).Id, 4);
            EXPECT_EQ(store.totalSizeText(), "8 Byte");
        }
    }
}

TEST(ScanHistoryStore, RecordsSurviveARestartAndAreRenumbered)
{
    const TempFolder root;
    ScanHistoryStore store = freshStore(root.path());
    for (int scan = 0; scan < 3; ++scan)
        addScan(store);
    ASSERT_TRUE(store.deleteRecordFolder(1));
    store.deleteRecord(1);

    ScanHistoryStore reloaded;
    ASSERT_TRUE(reloaded.load());
    ASSERT_EQ(reloaded.totalCount(), 2);
    EXPECT_EQ(reloaded.record(0).Id, 1);
    EXPECT_EQ(reloaded.record(1).Id, 3);
    EXPECT_EQ(reloaded.record(1).FullPath, root.path("H_3/00008030-001A/"));
    EXPECT_EQ(reloaded.record(1).DeviceName, "小明的 iPhone Id=9");
    EXPECT_EQ(reloaded.totalSize(), 8);
    EXPECT_EQ(reloaded.currentIdx(), 1);
    EXPECT_EQ(storedValue("Recd2", "Id"), "3");
    EXPECT_EQ(storedValue("Recd3", "Id"), "<absent>");
}

TEST(ScanHistoryStore, DeletingARecordMovesTheCurrentOne)
{
    struct Case {
        int records, current, deleted, expected;
    };
    const Case cases[] = {{5, 3, 1, 2}, {4, 3, 3, 2}, {2, 0, 0, 0}, {1, 0, 0, -1}, {3, -1, 1, -1}};
    const TempFolder root;
    for (const Case &test : cases) {
        ScanHistoryStore store = freshStore(root.path());
        for (int record = 0; record < test.records; ++record)
            addScan(store);
        store.setCurrentIdx(test.current);
        store.deleteRecord(test.deleted);
        EXPECT_EQ(store.currentIdx(), test.expected) << test.records << " " << test.current << " " << test.deleted;
        store.deleteAll();
    }
}

TEST(ScanHistoryStore, ANewScanNeverEntersAnExistingFolder)
{
    const TempFolder root;
    ScanHistoryStore store = freshStore(root.path());
    addScan(store);
    std::filesystem::create_directories(root.path("H_2"));

    // A lost ini restarts at 1; a malformed nextId reads 0.
    waitForFileWrites();
    std::filesystem::remove(ScanHistoryStore::configPath());
    ScanHistoryStore restarted = freshStore(root.path());
    EXPECT_EQ(restarted.takeNextId(), 3);
    EXPECT_EQ(storedValue("Global", "nextId"), "4");
}

TEST(ScanHistoryStore, IdsAtTheTopOfTheirRangeGoOnWithTheSmallestFreeOneListedByWhenItEnded)
{
    const TempFolder root;
    {
        ScanHistoryStore store = freshStore(root.path());
        addScan(store);
    }
    // A damaged file's next id at the largest one there is.
    waitForFileWrites();
    std::optional<IniFile> file = IniFile::load(ScanHistoryStore::configPath());
    ASSERT_TRUE(file);
    file->setValue("Global", "nextId", "2147483647");
    ASSERT_FALSE(file->save(ScanHistoryStore::configPath()));

    ScanHistoryStore store;
    ASSERT_TRUE(store.load());
    EXPECT_EQ(store.takeNextId(), 2147483647);
    EXPECT_EQ(storedValue("Global", "nextId"), "2147483647");
    // 1 is the listed scan's.
    EXPECT_EQ(store.takeNextId(), 2);
    EXPECT_TRUE(directoryExists(root.path("H_2")));

    // The scan of the smaller id ended later: it is the newest.
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    for (const auto &[id, ended] : {std::pair(2147483647, now + 60), std::pair(2, now + 120)})
        store.addRecord({.historyIndex = id, .udid = "00008030-001A", .endedAt = ended}, 4);
    ASSERT_EQ(store.totalCount(), 3);
    EXPECT_EQ(store.record(1).Id, 2147483647);
    EXPECT_EQ(store.record(2).Id, 2);
    EXPECT_EQ(store.currentIdx(), 2);
}

TEST(ScanHistoryStore, EachScanGetsAFolderItMadeItselfForTheUserAlone)
{
    const TempFolder root, outside;
    ScanHistoryStore store = freshStore(root.path());
    // A link in H_1's place, to where someone else would read the backup once the scan makes it.
    std::filesystem::create_directory_symlink(outside.path("backup"), root.path("H_1"));
    const int id = store.takeNextId();
    EXPECT_EQ(id, 2);
    const std::filesystem::file_status made = std::filesystem::symlink_status(historyFolderPath(id));
    EXPECT_EQ(made.type(), std::filesystem::file_type::directory);
    EXPECT_EQ(made.permissions(), std::filesystem::perms::owner_all);
    EXPECT_FALSE(std::filesystem::exists(outside.path("backup")));
}

// A root that became writable by others since it was chosen, as an older version let it, could have its scans'
// folders renamed and replaced while the backup is written: no scan starts there.
TEST(ScanHistoryStore, NoScanFolderIsMadeInARootThatOthersMayWrite)
{
    const TempFolder root;
    ScanHistoryStore store = freshStore(root.path());
    std::filesystem::permissions(root.path(), std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
    EXPECT_EQ(store.takeNextId(), 0);
    EXPECT_FALSE(std::filesystem::exists(historyFolderPath(1)));
    std::filesystem::permissions(root.path(), std::filesystem::perms::owner_all);
    EXPECT_EQ(store.takeNextId(), 1);
}

TEST(ScanHistoryStore, DeletesOnlyHistoryFoldersAndKeepsWhatStays)
{
    const TempFolder root, outside;
    ScanHistoryStore store = freshStore(root.path());
    addScan(store);
    addScan(store);
    const std::string victim = outside.write("keep/file", "x");

    // A damaged ini points a record somewhere else: that folder is not touched, the record may go.
    waitForFileWrites();
    writeFile(ScanHistoryStore::configPath(),
              "[Global]\ntotalCount=2\ntotalSize=8\ntopPath=" + root.path() +
                  "\n[Recd1]\nId=1\nFullPath=" + outside.path("keep/") +
                  "\nCreateTime=1\nDeviceName=\nDeviceFamily=\nProductVersion=\nTotalFileSize=4\n"
                  "[Recd2]\nId=2\nFullPath=" +
                  root.path("H_2/00008030-001A/") +
                  "\nCreateTime=1\nDeviceName=\nDeviceFamily=\nProductVersion=\nTotalFileSize=4\n");
    ScanHistoryStore damaged;
    ASSERT_TRUE(damaged.load());
    EXPECT_EQ(ScanHistoryStore::historyFolderOf(damaged.record(0)), "");
    EXPECT_TRUE(damaged.deleteRecordFolder(0));
    EXPECT_TRUE(fileExists(victim));

    // A link in place of a history folder goes, its target stays.
    std::filesystem::remove_all(root.path("H_2"));
    std::filesystem::create_directory_symlink(outside.path("keep"), root.path("H_2"));
    EXPECT_TRUE(damaged.deleteAll());
    EXPECT_TRUE(fileExists(victim));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(root.path("H_2"))));
    EXPECT_EQ(damaged.totalCount(), 0);
    EXPECT_EQ(damaged.takeNextId(), 2); // H_1 stays, its record having named another folder
}

TEST(ScanHistoryStore, AFolderThatCannotGoKeepsItsRecord)
{
    const auto deletionKeepsTheRecord = [](const std::string &root) {
        {
            ScanHistoryStore store = freshStore(root);
            addScan(store);
            addScan(store);
        }
        // A damaged file gives the second record the first one's id: its folder, H_2, is then no history folder of
        // its id, so nothing of it is deleted and only its record goes; the first's folder cannot go, and its record
        // stays.
        waitForFileWrites();
        std::optional<IniFile> file = IniFile::load(ScanHistoryStore::configPath());
        if (!file)
            return false;
        file->setValue("Recd2", "Id", "1");
        if (file->save(ScanHistoryStore::configPath()))
            return false;
        ScanHistoryStore store;
        if (!store.load())
            return false;
        namespace fs = std::filesystem;
        fs::permissions(root + "H_1", fs::perms::owner_read | fs::perms::owner_exec);
        const bool kept = !store.deleteAll() && store.totalCount() == 1 &&
                          store.record(0).FullPath.starts_with(root + "H_1/") && store.totalSizeText() == "4 Byte";
        fs::permissions(root + "H_1", fs::perms::owner_all);
        return kept;
    };
    if (!runsAsRoot()) {
        const TempFolder root;
        EXPECT_TRUE(deletionKeepsTheRecord(root.path()));
        return;
    }
    // Root may delete anything: a user tries it.
    const TempFolder folder;
    std::filesystem::permissions(folder.path(),
                                 std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
    const std::string home = folder.path("home/");
    EXPECT_EQ(exitCodeAsUser(home, [&] { return deletionKeepsTheRecord(home + "history/") ? 0 : 1; }), 0)
        << "1: the record went with the folder that stayed, or the other stayed; -1: no user";
}

TEST(ScanHistoryStore, RefusesAPhoneIdentifierThatIsNoFolderName)
{
    const TempFolder root;
    ScanHistoryStore store = freshStore(root.path());
    for (const char *udid : {"", "..", "a/b", "x\\y"})
        EXPECT_EQ(store.addRecord({.historyIndex = store.takeNextId(), .udid = udid}, 0), -1) << udid;
    EXPECT_EQ(store.totalCount(), 0);
}

/// Holds every replacement of a file on the writer's thread until it is let go, as a disk that a backup keeps busy
/// holds an fsync; one that is held past its limit was held by the caller's own thread.
class HeldDisk
{
public:
    HeldDisk()
    {
        setReplaceFileHook([this](const std::string &) {
            std::unique_lock lock(m_mutex);
            ++m_writes;
            if (!m_released.wait_for(lock, holdLimit, [this] { return m_open; }))
                m_heldTooLong = true;
        });
    }
    ~HeldDisk()
    {
        release();
        waitForFileWrites();
        setReplaceFileHook({});
    }
    HeldDisk(const HeldDisk &) = delete;
    HeldDisk &operator=(const HeldDisk &) = delete;

    void release()
    {
        const std::lock_guard lock(m_mutex);
        m_open = true;
        m_released.notify_all();
    }
    [[nodiscard]] int writes()
    {
        const std::lock_guard lock(m_mutex);
        return m_writes;
    }
    [[nodiscard]] bool heldTooLong()
    {
        const std::lock_guard lock(m_mutex);
        return m_heldTooLong;
    }

private:
    static constexpr std::chrono::seconds holdLimit{5};
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_open = false;
    bool m_heldTooLong = false;
    int m_writes = 0;
};

TEST(ScanHistoryStore, SavesReturnAtOnceWhileTheDiskIsHeldAndTheFileEndsWithTheLatest)
{
    const TempFolder root;
    ScanHistoryStore store = freshStore(root.path());
    waitForFileWrites();
    HeldDisk disk;
    addScan(store);
    // The writer holds the first save; every one after it waits behind it, however late the writer began.
    ASSERT_TRUE(waitUntil([&] { return disk.writes() == 1; }));
    addScan(store);
    // Every save came back while the first write was still held; what is read meanwhile is the latest.
    EXPECT_FALSE(disk.heldTooLong());
    EXPECT_EQ(IniFile::load(ScanHistoryStore::configPath())->value("Global", "totalCount"), "2");
    EXPECT_EQ(IniFile::parse(readFile(ScanHistoryStore::configPath())).value("Global", "totalCount"), "0");

    disk.release();
    waitForFileWrites();
    EXPECT_FALSE(disk.heldTooLong());
    // The held write, then only the latest of those that waited behind it.
    EXPECT_EQ(disk.writes(), 2);
    ScanHistoryStore reloaded;
    ASSERT_TRUE(reloaded.load());
    EXPECT_EQ(reloaded.totalCount(), 2);
    EXPECT_EQ(storedValue("Global", "nextId"), "3");
}

TEST(ScanHistoryStore, AProcessKilledWhileItSavesLeavesTheLastWholeFileAndOneThatEndsLeavesTheLatest)
{
    const TempFolder root;
    const auto childStatus = [&](const std::function<void(ScanHistoryStore &)> &body) {
        const pid_t child = fork();
        if (child == 0) {
            alarm(30);
            ScanHistoryStore store = freshStore(root.path());
            addScan(store);
            waitForFileWrites();
            body(store);
            std::exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return status;
    };

    // Killed once the new content is written beside the file and before it takes the file's name.
    const int killed = childStatus([](ScanHistoryStore &store) {
        setReplaceFileHook([](const std::string &) { raise(SIGKILL); });
        addScan(store);
        waitForFileWrites();
    });
    EXPECT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL) << killed;
    ScanHistoryStore afterKill;
    ASSERT_TRUE(afterKill.load());
    EXPECT_EQ(afterKill.totalCount(), 1);

    // The process ends while its last saves wait behind a slow write: they reach the file before it goes.
    const int ended = childStatus([](ScanHistoryStore &store) {
        setReplaceFileHook([](const std::string &) { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
        addScan(store);
        addScan(store);
    });
    EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 0) << ended;
    ScanHistoryStore afterExit;
    ASSERT_TRUE(afterExit.load());
    EXPECT_EQ(afterExit.totalCount(), 4);
}
