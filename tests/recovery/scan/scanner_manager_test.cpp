#include "recovery/backup/reader_database.h"
#include "recovery/backup/scan_results/recovery_info_list.h"
#include "recovery/backup/scan_results/ri_tencent_wx.h"
#include "recovery/history/scan_history_store.h"
#include "recovery/scan/scan_buffer.h"
#include "recovery/scan/scanner/scanner_manager.h"
#include "tests/support/sqlite_files.h"
#include "tests/support/widgets.h"
#include "tools/sample_chats/sample_chats.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

} // namespace

TEST(ScannerManager, ScansTheRecordsBackupIntoABufferOfItsOwnSize)
{
    const TempFolder backup;
    writeDemoChats(backup.path());
    const TempFolder empty;
    // A catalogue whose damage left no entry: the scan still ends with a result, so that the analysis ends and tells.
    const TempFolder damaged;
    writeDemoChats(damaged.path());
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
    const TempFolder backup;
    writeDemoChats(backup.path());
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
}

TEST(ScannerManager, AScanThatAHungDiskHoldsHoldsNeitherItsStopNorTheNextScan)
{
    // The disk stops answering as the scan opens the backup's catalogue: the stop waited in the window's thread for
    // the disk, and the next scan's start joined the held thread.
    const TempFolder held;
    writeDemoChats(held.path());
    const TempFolder free;
    writeDemoChats(free.path());
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<int> holding = 0;
    setDatabaseOpenHook([&, released](const std::string &path) {
        if (path.starts_with(held.path())) {
            ++holding;
            released.wait();
        }
    });
    // Let the disk go in the end whatever happens, so that a failure ends.
    std::atomic<bool> letGo = false;
    std::thread releaser([&] {
        for (int tenth = 0; tenth < 600 && !letGo; ++tenth)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        letGo = true;
        release.set_value();
    });
    ScanHistoryRecord record;
    record.ProductVersion = "15.4.1";
    Delivery left;
    Delivery next;
    Delivery leftAgain;
    Delivery startedDuringTheStop;
    {
        ScannerManager manager;
        record.FullPath = held.path();
        manager.startScan(record, 16, kindsOf({3}), left.completion());
        ASSERT_TRUE(waitUntil([&] { return holding == 1; }));
        EXPECT_TRUE(manager.stopAndWait());
        EXPECT_FALSE(letGo) << "the stop waited for the disk";

        record.FullPath = free.path();
        manager.startScan(record, 16, kindsOf({3}), next.completion());
        EXPECT_TRUE(waitUntil([&] { return next.delivered.load(); }));
        EXPECT_FALSE(letGo) << "the next scan waited for the disk";
        EXPECT_EQ(next.records.size(), 1u);
        discardScanResults(next.records);

        // A scan started by an event that the stop's wait lets run.
        record.FullPath = held.path();
        manager.startScan(record, 16, kindsOf({3}), leftAgain.completion());
        ASSERT_TRUE(waitUntil([&] { return holding == 2; }));
        QTimer::singleShot(0, [&] {
            record.FullPath = free.path();
            manager.startScan(record, 16, kindsOf({3}), startedDuringTheStop.completion());
        });
        EXPECT_TRUE(manager.stopAndWait());
        EXPECT_TRUE(waitUntil([&] { return startedDuringTheStop.delivered.load(); }));
        EXPECT_FALSE(letGo) << "the scan started during the stop waited for the disk";
        EXPECT_EQ(startedDuringTheStop.records.size(), 1u);
        discardScanResults(startedDuringTheStop.records);

        letGo = true;
        releaser.join();
        // The manager's end waits for the scan it left, which delivers nothing.
    }
    EXPECT_FALSE(left.delivered);
    EXPECT_FALSE(leftAgain.delivered);
    setDatabaseOpenHook({});
}
