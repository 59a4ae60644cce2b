#pragma once

// The client of a phone's backup service: makes a full backup into a folder on its own worker thread, reports
// progress and the outcome, and switches the phone's backup encryption.

#include "ios_device/backup/backup_target.h"
#include "ios_device/util/c_error.h"
#include "ios_device/util/interrupt.h"
#include "platform/property_list.h"

#include <boost/thread/thread.hpp>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

class CIOSCDevice;
class DeviceLinkSession;
class ScopedServiceConnection;
class message_channel;

/// How a backup report is meant.
enum BackupEventKind : int {
    BackupStartFailed = 0,
    BackupProgress = 1,
    BackupFinished = 3,
    BackupFailed = 4,
    BackupCancelled = 5,
    BackupDisconnected = 6,
};

class CMobileBackup2
{
public:
    using BackupProgressFn = std::function<void(double percent, const std::string &text, int kind, const CError &)>;
    using EncryptDoneFn = std::function<void(bool encryptedNow, const CError &)>;

    explicit CMobileBackup2(const std::shared_ptr<CIOSCDevice> &device);
    ~CMobileBackup2(); // NOLINT(bugprone-exception-escape): joins with interruption disabled
    CMobileBackup2(const CMobileBackup2 &) = delete;
    CMobileBackup2 &operator=(const CMobileBackup2 &) = delete;

    /// The backup goes into root/folder, the phone's UniqueDeviceID when `folder` is empty. The folder is made now.
    void SetTarget(const std::string &root, const std::string &folder);
    void SetProgressCallback(BackupProgressFn callback);
    /// Starts the worker, which ends with exactly one final report (or a disconnect and a cancel report).
    void StartBackup(bool forceFull);
    /// Starts switching the phone's backup encryption; `done` is called once, on the worker.
    void StartEncrypt(const std::string &password, bool enable, EncryptDoneFn done);

    /// Whether the phone encrypts its backups. A failed query is a CError; an absent value means no.
    [[nodiscard]] bool WillEncrypt();
    /// Asks a running backup to stop; it does so once the phone has begun the backup. A change of encryption stops
    /// at its next wait.
    void TryInterrupt();
    /// Whether a worker runs; a worker that has ended is joined here.
    [[nodiscard]] bool IsRunning();
    /// Whether the worker thread still runs, without joining it.
    [[nodiscard]] bool WorkerAlive() const { return m_workerAlive.load(); }
    [[nodiscard]] double GetProgress() const;
    /// Ends the worker at its next interruption point, as when the phone goes away.
    void InterruptWorker();

    /// A report's error when there is none.
    [[nodiscard]] static CError no_error() { return CError(0, "Unknown", 0, "Unknown", 0); }

    /// The longest DeviceLink message taken from the backup service. A phone names the files of its moves and
    /// removals in batches, whose lists stay far below it.
    static constexpr uint32_t largest_message = 64u << 20;

    /// Whether an earlier backup lies in `directory`, and whether its snapshot was finished.
    static bool GetPackageInfo(const std::string &directory, bool &snapshotFinished);

private:
    void EnsureIdle();
    void StartWorker(std::function<void()> body);
    void DoBackuper(bool forceFull);
    void RunBackup(bool forceFull, std::unique_ptr<DeviceLinkSession> &session);
    /// The backup service, with the pair record's escrow bag; 0xE4000006 when it cannot be opened.
    [[nodiscard]] std::unique_ptr<ScopedServiceConnection> OpenService() const;
    /// Version exchange, "device ready" and hello.
    static bool BackuperPrepare(message_channel &connection);
    bool SendRequest(message_channel &connection, const std::string &name, const std::string &newPassword,
                     const std::string &oldPassword) const;
    /// True for "ErrorCode" 0, false without a dictionary, otherwise 0xE4000009 with the phone's description.
    static bool CheckResponse(const plist::Array &message);
    /// A path that the phone names, inside the backup directory.
    [[nodiscard]] std::string LocalPath(std::string_view devicePath) const;
    void DoBackupEncrypt(const std::string &password, bool enable, const EncryptDoneFn &done);
    void ChangeEncryption(const std::string &password, bool enable);
    void BackupWriteBackupInfo(const backup_target &target);
    void Report(double percent, const char *text, int kind, const CError &error) const;
    void SetProgress(double value);
    [[nodiscard]] std::shared_ptr<CIOSCDevice> LockDevice() const;

    std::weak_ptr<CIOSCDevice> m_device;
    std::optional<backup_target> m_target;
    BackupProgressFn m_progressCallback;
    mutable std::mutex m_lock;
    double m_progress = 0;
    boost::thread *m_worker = nullptr;
    std::atomic<bool> m_workerAlive{false};
    /// The worker has made its last report and only returns from it.
    std::atomic<bool> m_workerReported{false};
    std::condition_variable m_workerEnded;
    /// Owned here, so that a request made before the worker runs is not lost.
    util::interrupt::flag m_stop{0};
};
