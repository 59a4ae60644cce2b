#pragma once

#include "recovery/backup/scan_host.h"
#include "recovery/scan/scanner/scanner_kind_list.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class QAbstractEventDispatcher;
class ScannerBase;
struct ScanHistoryRecord;

/// Runs the chat-data scan of a backup on a thread of its own and hands its results over as one scan buffer. One per
/// process; its operations are called on the GUI thread.
class ScannerManager : public ScanHost
{
public:
    /// Receives the scan buffer (freed with `scanFreeBuffer`), or null when the backup could not be scanned. Runs on
    /// the scan thread, and never for a scan that was stopped.
    using Completion = std::function<void(char *buffer)>;

    ScannerManager() = default;
    /// Stops the scans still running, and waits for none: a stopped one delivers nothing and ends by itself.
    ~ScannerManager() override;
    ScannerManager(const ScannerManager &) = delete;
    ScannerManager &operator=(const ScannerManager &) = delete;

    /// Starts a scan of the record's backup folder. The record is copied: the caller may change it at once.
    int startScan(const ScanHistoryRecord &record, int options, const ScannerKindList &kinds, Completion completion);
    /// Stops the running scan and waits until its thread has finished, keeping the GUI thread's events flowing
    /// (the scan may be waiting for the GUI thread), for `stopWait` at most: a scan that a hung disk holds is left to
    /// end by itself, delivering nothing, and the next scan does not wait for it. Returns at once when no scan runs.
    /// False when the last scan handed its result over, having ended or being about to before the stop reached it: a
    /// stop cannot take a delivery back. True when nothing was delivered.
    bool stopAndWait();

    /// Stops the running scan and waits for none: it delivers nothing and ends by itself.
    void stopWaitingForNone();

    /// How long a stop waits for the scan to end.
    static constexpr std::chrono::milliseconds stopWait{2000};

    [[nodiscard]] bool isRunning() const { return m_run && m_run->running; }
    /// The backups of the scans stopped but not ended, which a hung disk holds; those ended meanwhile are let go.
    [[nodiscard]] std::vector<std::string> heldBackups();

    /// The index of the backup being scanned or scanned last; null when its catalogue could not be read.
    [[nodiscard]] std::shared_ptr<BackupIndex> backupIndex() const override;

private:
    struct Task {
        std::string folder;
        std::string iosVersion;
        int options = 0;
        ScannerKindList kinds;
        Completion completion;
    };

    /// What one scan shares with its thread, which holds it to its end: a scan left to a hung disk shares nothing
    /// with the next.
    struct Run : ScanHost {
        [[nodiscard]] std::shared_ptr<BackupIndex> backupIndex() const override;

        mutable std::mutex mutex;
        ScannerBase *current = nullptr;
        std::shared_ptr<BackupIndex> index;
        std::string folder;
        std::atomic<bool> running = true;
        std::atomic<bool> stop = false;
        /// Whether the scan handed its result over: decided against `stop` under `mutex`.
        bool handedOver = false;
        /// The GUI thread's dispatcher while it waits in `stopAndWait`, woken when the scan ends.
        std::atomic<QAbstractEventDispatcher *> waiter = nullptr;
    };

    static void scanThread(const std::shared_ptr<Run> &run, Task task);
    [[nodiscard]] static char *runScanners(Run &run, const Task &task);
    static void loadBackupIndex(Run &run, const std::string &folder, const std::string &iosVersion);
    [[nodiscard]] static std::unique_ptr<ScannerBase> makeScanner(std::uint16_t kind);
    static void stop(Run &run);
    void joinFinishedThreads();
    void joinEndedLeftScans();

    std::shared_ptr<Run> m_run;
    std::thread m_thread;
    /// Scans stopped while a hung disk held them, with their threads, joined once they have ended.
    std::vector<std::pair<std::shared_ptr<Run>, std::thread>> m_left;
};
