#pragma once

#include "recovery/backup/scan_host.h"
#include "recovery/scan/scanner/scanner_kind_list.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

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
    /// Stops a running scan and waits for its thread.
    ~ScannerManager() override;
    ScannerManager(const ScannerManager &) = delete;
    ScannerManager &operator=(const ScannerManager &) = delete;

    /// Starts a scan of the record's backup folder. The record is copied: the caller may change it at once.
    int startScan(const ScanHistoryRecord &record, int options, const ScannerKindList &kinds, Completion completion);
    /// Stops the running scan and waits until its thread has finished, keeping the GUI thread's events flowing
    /// (the scan may be waiting for the GUI thread). Returns at once when no scan runs. False when the last scan
    /// handed its result over, having ended or being about to before the stop reached it: a stop cannot take a
    /// delivery back. True when nothing was delivered.
    bool stopAndWait();

    [[nodiscard]] bool isRunning() const { return m_running; }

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

    void scanThread(Task task);
    [[nodiscard]] char *runScanners(const Task &task);
    void loadBackupIndex(const std::string &folder, const std::string &iosVersion);
    [[nodiscard]] static std::unique_ptr<ScannerBase> makeScanner(std::uint16_t kind);
    void joinFinishedThread();

    mutable std::mutex m_mutex;
    ScannerBase *m_current = nullptr;
    std::shared_ptr<BackupIndex> m_index;
    std::atomic<bool> m_running = false;
    std::atomic<bool> m_stop = false;
    /// Whether the last scan handed its result over: decided against `m_stop` under `m_mutex`.
    bool m_handedOver = false;
    /// The GUI thread's dispatcher while it waits in `stopAndWait`, woken when the scan ends.
    std::atomic<QAbstractEventDispatcher *> m_waiter = nullptr;
    std::thread m_thread;
};
