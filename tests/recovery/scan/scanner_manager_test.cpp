#include "common/analysis_stop_flag.h"
#include "recovery/backup/backup_database_file.h"
#include "recovery/backup/reader_database.h"
#include "recovery/backup/scan_results/recovery_info_list.h"
#include "recovery/backup/scan_results/ri_tencent_wx.h"
#include "recovery/history/scan_history_store.h"
#include "recovery/scan/scan_buffer.h"
#include "recovery/scan/scanner/scanner_manager.h"
#include "recovery/wechat/damaged_chat_reads.h"
#include "tests/support/files.h"
#include "tests/support/sqlite_files.h"
#include "tests/support/widgets.h"
#include "tools/sample_chats/sample_chats.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

namespace {

/// What a scan delivered: whether it did, and the records of its buffer (the buffer itself is freed).
struct Delivery {
    std::atomic<bool> delivered = false;
    bool hadBuffer = false;
    size_t bufferSize = 0;
    RecoveryInfoList records;

    ScannerManager::Completion completion()
    {
        return [this](char *buffer) {
            hadBuffer = buffer != nullptr;
            if (buffer) {
                bufferSize = scanBufferSize(buffer);
                EXPECT_TRUE(readRecoveryInfoList(records, buffer, bufferSize));
            }
            scanFreeBuffer(buffer);
            delivered = true;
        };
    }
};

ScannerKindList kindsOf(std::initializer_list<std::uint16_t> kinds)
{
    ScannerKindList list;
    for (const std::uint16_t kind : kinds)
        list.append(kind);
    return list;
}

/// A disk that holds each opening of a database below a folder until it is let go: by the test, or by itself at a
/// limit, so that a failing test ends.
class HeldFolder
{
public:
    HeldFolder(std::string folder, std::chrono::seconds limit)
        : m_folder(std::move(folder)), m_releaser([this, limit] {
              const auto end = std::chrono::steady_clock::now() + limit;
              while (!m_gone && std::chrono::steady_clock::now() < end)
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
              m_byItself = !m_gone;
              letGo();
          })
    {
    }
    ~HeldFolder()
    {
        letGo();
        m_releaser.join();
    }
    HeldFolder(const HeldFolder &) = delete;
    HeldFolder &operator=(const HeldFolder &) = delete;

    /// Holds the opening of a database of the folder until the disk is let go; false for a path outside it.
    bool holds(const std::string &path)
    {
        if (!path.starts_with(m_folder))
            return false;
        ++m_holding;
        m_released.wait();
        return true;
    }
    /// Lets every opening go, now and from now on; true for the call that did.
    bool letGo()
    {
        if (m_gone.exchange(true))
            return false;
        m_release.set_value();
        return true;
    }
    [[nodiscard]] int holding() const { return m_holding; }
    /// Whether the limit let the disk go before the test did.
    [[nodiscard]] bool wentByItself() const { return m_byItself; }

private:
    std::string m_folder;
    std::promise<void> m_release;
    std::shared_future<void> m_released = m_release.get_future().share();
    std::atomic<int> m_holding = 0;
    std::atomic<bool> m_gone = false;
    std::atomic<bool> m_byItself = false;
    std::thread m_releaser;
};

/// A backup folder of its own that holds the demo chats.
struct DemoChatBackup : TempFolder {
    DemoChatBackup() { writeDemoChats(path()); }
};

/// Starts the chat scan of a backup folder.
void scanChats(ScannerManager &manager, const std::string &folder, Delivery &delivery)
{
    ScanHistoryRecord record;
    record.FullPath = folder;
    record.ProductVersion = "15.4.1";
    manager.startScan(record, 16, kindsOf({3}), delivery.completion());
}

/// The manager waits for none of its scans as it goes: each ends by itself once its disk answers.
void expectEveryScanToEnd()
{
    EXPECT_TRUE(waitUntil([] { return readerThreadsRunning == 0; }));
}

} // namespace

TEST(ScannerManager, ScansTheRecordsBackupIntoABufferOfItsOwnSize)
{
    const DemoChatBackup backup;
    const TempFolder empty;
    // A catalogue whose damage left no entry: the scan still ends with a result, so that the analysis ends and tells.
    const DemoChatBackup damaged;
    const std::string catalogue = damaged.path("Manifest.db");
    const std::vector<std::int64_t> leaves = pagesOf(catalogue, "files", "leaf");
    ASSERT_FALSE(leaves.empty());
    for (const std::int64_t leaf : leaves)
        wreckPage(catalogue, leaf);
    struct Case {
        const char *name;
        std::string folder;
        ScannerKindList kinds;
        bool buffer;
        size_t records;
    };
    const Case cases[] = {
        {"chats", backup.path(), kindsOf({3}), true, 1},
        {"no kinds", backup.path(), kindsOf({}), true, 0},
        {"a kind without a scanner", backup.path(), kindsOf({9}), true, 0},
        {"no catalogue", empty.path(), kindsOf({3}), false, 0},
        {"a catalogue that lost every entry", damaged.path(), kindsOf({3}), true, 1},
    };
    ScannerManager manager;
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        ScanHistoryRecord record;
        record.FullPath = test.folder;
        record.ProductVersion = "15.4.1";
        Delivery delivery;
        manager.startScan(record, 16, test.kinds, delivery.completion());
        record.FullPath = empty.path(); // the scan has its own copy
        ASSERT_TRUE(waitUntil([&] { return delivery.delivered && !manager.isRunning(); }));
        EXPECT_EQ(delivery.hadBuffer, test.buffer);
        ASSERT_EQ(delivery.records.size(), test.records);
        if (test.records == 0)
            continue;
        EXPECT_EQ(delivery.bufferSize, scanResultBufferLength(delivery.records));
        const auto &chats = static_cast<RI_TencentWx &>(*delivery.records.front());
        EXPECT_EQ(chats.type, RecoveryInfoType::TencentWx);
        EXPECT_NE(chats.accountMap(), nullptr);
        discardScanResults(delivery.records);
    }
}

TEST(ScannerManager, AStoppedScanDeliversNothing)
{
    const DemoChatBackup backup;
    ScanHistoryRecord record;
    record.FullPath = backup.path();
    record.ProductVersion = "15.4.1";
    ScannerManager manager;
    EXPECT_TRUE(manager.stopAndWait()); // nothing runs: returns at once

    // Stopped before the scanner exists, and while it runs: the stop is never lost and nothing is delivered. On a
    // loaded machine the window's thread may get to the stop only after the scan has ended: then the stop says so.
    for (int attempt = 0; attempt < 3; ++attempt) {
        Delivery delivery;
        manager.startScan(record, 16, kindsOf({3, 3}), delivery.completion());
        const bool stopped = manager.stopAndWait();
        EXPECT_FALSE(manager.isRunning());
        EXPECT_EQ(delivery.delivered, !stopped);
    }

    // A stop after the scan has handed its result over is too late, and says so.
    {
        Delivery delivery;
        manager.startScan(record, 16, kindsOf({3}), delivery.completion());
        ASSERT_TRUE(waitUntil([&] { return delivery.delivered && !manager.isRunning(); }));
        EXPECT_FALSE(manager.stopAndWait());
        discardScanResults(delivery.records);
    }

    // The next scan is whole.
    Delivery delivery;
    manager.startScan(record, 16, kindsOf({3}), delivery.completion());
    ASSERT_TRUE(waitUntil([&] { return delivery.delivered && !manager.isRunning(); }));
    EXPECT_EQ(delivery.records.size(), 1u);
    discardScanResults(delivery.records);
    expectEveryScanToEnd();
}

TEST(ScannerManager, AScanThatAHungDiskHoldsHoldsNeitherItsStopNorTheNextScan)
{
    // The disk stops answering as the scan opens the backup's catalogue: the stop waited in the window's thread for
    // the disk, and the next scan's start joined the held thread.
    const DemoChatBackup heldBackup;
    const DemoChatBackup free;
    HeldFolder held(heldBackup.path(), std::chrono::seconds(60));
    setDatabaseOpenHook([&](const std::string &path) { held.holds(path); });
    Delivery left;
    Delivery next;
    Delivery leftAgain;
    Delivery startedDuringTheStop;
    {
        ScannerManager manager;
        scanChats(manager, heldBackup.path(), left);
        ASSERT_TRUE(waitUntil([&] { return held.holding() == 1; }));
        EXPECT_TRUE(manager.stopAndWait());
        EXPECT_FALSE(held.wentByItself()) << "the stop waited for the disk";

        scanChats(manager, free.path(), next);
        EXPECT_TRUE(waitUntil([&] { return next.delivered.load(); }));
        EXPECT_FALSE(held.wentByItself()) << "the next scan waited for the disk";
        EXPECT_EQ(next.records.size(), 1u);
        discardScanResults(next.records);

        // A scan started by an event that the stop's wait lets run.
        scanChats(manager, heldBackup.path(), leftAgain);
        ASSERT_TRUE(waitUntil([&] { return held.holding() == 2; }));
        QTimer::singleShot(0, [&] { scanChats(manager, free.path(), startedDuringTheStop); });
        EXPECT_TRUE(manager.stopAndWait());
        EXPECT_TRUE(waitUntil([&] { return startedDuringTheStop.delivered.load(); }));
        EXPECT_FALSE(held.wentByItself()) << "the scan started during the stop waited for the disk";
        EXPECT_EQ(startedDuringTheStop.records.size(), 1u);
        discardScanResults(startedDuringTheStop.records);

        held.letGo();
        // The scan the manager left delivers nothing.
    }
    expectEveryScanToEnd();
    EXPECT_FALSE(left.delivered);
    EXPECT_FALSE(leftAgain.delivered);
    setDatabaseOpenHook({});
}

TEST(ScannerManager, AScanStartedWhileTheStopWaitsIsNotWaitedForWhenTheStoppedOneEndsMeanwhile)
{
    // The stop's wait lets an event start the next scan, and the stopped scan then ends within the wait: the stop
    // must not take the next scan's thread for the one it stopped and wait for it to end.
    const DemoChatBackup stoppedBackup;
    const DemoChatBackup nextBackup;
    HeldFolder stopped(stoppedBackup.path(), std::chrono::seconds(30));
    HeldFolder next(nextBackup.path(), std::chrono::seconds(30));
    setDatabaseOpenHook([&](const std::string &path) {
        if (!stopped.holds(path))
            next.holds(path);
    });
    Delivery left;
    Delivery started;
    {
        ScannerManager manager;
        scanChats(manager, stoppedBackup.path(), left);
        ASSERT_TRUE(waitUntil([&] { return stopped.holding() == 1; }));
        QTimer::singleShot(0, [&] {
            scanChats(manager, nextBackup.path(), started);
            stopped.letGo();
        });
        EXPECT_TRUE(manager.stopAndWait());
        EXPECT_FALSE(next.wentByItself()) << "the stop waited for the next scan";
        EXPECT_TRUE(manager.isRunning());
        next.letGo();
        EXPECT_TRUE(waitUntil([&] { return started.delivered.load(); }));
        EXPECT_EQ(started.records.size(), 1u);
        discardScanResults(started.records);
    }
    expectEveryScanToEnd();
    EXPECT_FALSE(left.delivered);
    setDatabaseOpenHook({});
}

TEST(ScannerManager, AScanLeftWhileItsDiskHeldItCountsNoDamageForTheAnalysesAfterIt)
{
    // An analysis tells of damage, and of changes of a log left unread, where their counts grew while it ran: a scan
    // left while the disk held it read its database on once the disk answered, and counted in the next analysis, of
    // another backup, which then told of what it did not have.
    constexpr std::int64_t pageSize = 4096;
    const struct {
        const char *what;
        std::function<void(const std::string &database)> damage;
        std::function<int()> count;
    } cases[] = {
        {"every page below the first damaged",
         [](const std::string &database) {
             for (std::int64_t page = 2; page <= std::int64_t(std::filesystem::file_size(database)) / pageSize; ++page)
                 wreckPage(database, page);
         },
         damagedChatReadCount},
        {"a log that cannot be copied",
         [](const std::string &database) { addPendingLog(database, "CREATE TABLE changes(a)"); }, unreadLogCount},
    };
    for (const auto &[what, damage, count] : cases) {
        SCOPED_TRACE(what);
        // No folder takes a copy of a log.
        const TempFolder cacheFile;
        const ScopedVariable cache("XDG_CACHE_HOME", cacheFile.write("file", "") + "/cache");
        const ScopedVariable temporary("TMPDIR", cacheFile.path("file") + "/tmp");
        const DemoChatBackup damaged;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(damaged.path())) {
            std::string start(16, '\0');
            std::ifstream(entry.path(), std::ios::binary).read(start.data(), std::streamsize(start.size()));
            if (entry.path().filename() != "Manifest.db" && start == std::string("SQLite format 3\0", 16))
                damage(entry.path().string());
        }
        HeldFolder held(damaged.path(), std::chrono::seconds(30));
        setDatabaseOpenHook([&](const std::string &path) {
            if (!path.ends_with("Manifest.db"))
                held.holds(path);
        });
        ScannerManager manager;
        Delivery left;
        scanChats(manager, damaged.path(), left);
        ASSERT_TRUE(waitUntil([&] { return held.holding() == 1; }));
        EXPECT_TRUE(manager.stopAndWait());
        const int counted = count();
        held.letGo();
        // The next start waits for the scan left once it has ended.
        Delivery next;
        scanChats(manager, "/nonexistent", next);
        ASSERT_TRUE(waitUntil([&] { return next.delivered.load(); }));
        EXPECT_EQ(count(), counted);
        EXPECT_FALSE(left.delivered);
        setDatabaseOpenHook({});

        // Read to its end, the same backup's damage is counted.
        Delivery whole;
        scanChats(manager, damaged.path(), whole);
        ASSERT_TRUE(waitUntil([&] { return whole.delivered.load(); }));
        discardScanResults(whole.records);
        EXPECT_GT(count(), counted);
        expectEveryScanToEnd();
    }
}
