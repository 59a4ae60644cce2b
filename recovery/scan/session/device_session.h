#pragma once

#include "common/ref_base.h"
#include "recovery/scan/device/mobile_device.h"

#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

/// Where a backup session stands. The numbers are those the shell and the logs see.
enum DeviceSessionState : int {
    SessionIdle = 0,
    SessionStarting = 1,
    SessionBackupStarted = 2,
    SessionBackingUp = 3,
    SessionCancelPending = 4,
    SessionInterrupting = 5,
    SessionInterrupted = 6,
    SessionResuming = 7,
    SessionClosed = 8,
};

/// One full backup of an attached phone into its history folder, for the analysis that follows: the checks before
/// it, the backup password, the progress the shell shows, the result, and the cleanup of a backup that did not
/// finish. It reports through the `DeviceUiCallbacks` slots 1, 3 and 8.
///
/// `open`, `cancel`, `closeForDevice` and `destroy` run on the GUI thread. A session lives until `destroy` and
/// until the device library's last callback into it has returned; it holds a reference to its phone.
class DeviceSession : public RefBase
{
public:
    /// The phone's session, created on first use: resumed when it runs, else checked and started. Null after a
    /// message box that says why the phone cannot be backed up, and, with no box, once `userLeft` holds during the
    /// checks.
    [[nodiscard]] static DeviceSession *open(AppleDevice *device, const std::function<bool()> &userLeft = {});
    /// Cancels the backup of a session; a session that is not alive is ignored. Always 0.
    static int cancel(DeviceSession *session);
    /// The phone went away: its session ends for good and leaves the map, but stays until `destroy`.
    static void closeForDevice(AppleDevice *device);
    /// Frees a session that reported the end of its phone; a session that is not alive is ignored.
    static void destroy(DeviceSession *session);
    /// Ends every session that is still alive; at tear-down, after the device library has stopped.
    static void closeAll();
    /// Tells the user that the phone being scanned went away.
    static void showUnplugged();
    /// How many checks still ask their phone on their own threads, those nobody waits for any more included.
    [[nodiscard]] static int checksAsking();

    /// How long a failed or cancelled backup's folder stays before it is deleted, so that the device library has
    /// let go of its files.
    static inline std::chrono::milliseconds discardDelay{3000};
    /// How long the end of the program waits for those folders to be deleted, on a disk that may hang.
    static inline std::chrono::milliseconds discardsEndLimit{10000};
    /// How long the phone may take to switch its backup encryption off, its owner's unlock included; a phone that
    /// has not answered by then is told as one that did not answer.
    static inline std::chrono::milliseconds encryptionChangeLimit{std::chrono::minutes(5)};
    /// How long the checks before a backup may take in all, as long as a phone's plug-in may: a healthy phone
    /// answers them within a few seconds, and one that has not answered them by then is told as one that did not.
    static inline std::chrono::milliseconds checksLimit{std::chrono::seconds(20)};
    /// Checks that take longer than this show a box that the user may close to stop waiting.
    static inline std::chrono::milliseconds checksBoxDelay{500};

    [[nodiscard]] DeviceSessionState state() const { return m_state; }
    [[nodiscard]] float shownProgress() const;
    [[nodiscard]] AppleDevice *device() const { return m_device.get(); }

    /// The estimate after that many seconds of preparation: it rises quickly, then slowly, and holds at 45.
    [[nodiscard]] static float estimateAt(float elapsedSeconds);

private:
    explicit DeviceSession(AppleDevice *device);
    ~DeviceSession() override;

    /// The result of the checks before a backup: empty when it may start, else the message to show.
    [[nodiscard]] const char *checkDevice(std::unique_lock<std::mutex> &lock, const std::function<bool()> &userLeft);
    /// What the phone answers to the checks of a first open: a message for the user, or whether it encrypts.
    struct DeviceAnswers {
        const char *message = nullptr;
        bool encrypts = false;
        /// What was read of a phone that the checks connected, not its plug-in.
        std::optional<DeviceInfo> connectedNow;
    };
    /// Asks the phone no more once `over` holds, and takes it then for one that did not answer.
    [[nodiscard]] static DeviceAnswers askDevice(void *handle, const std::function<bool()> &over);
    /// Null once the phone no longer encrypts, else the message; an empty one when the user gave up.
    [[nodiscard]] const char *switchEncryptionOff(std::unique_lock<std::mutex> &lock);
    [[nodiscard]] const char *waitForEncryptionChange(std::unique_lock<std::mutex> &lock);

    void step();
    void startBackup();
    void onTimer();
    void onBackupEvent(double percent, int kind, int code, const char *message);
    void onProgressReport(double percent);
    void reportResult(int code, const char *message);
    /// Deletes the folder of the backup that just ended after `discardDelay`, and then, when `sessionEnds`, tells
    /// the shell that the session ended. Entered with the mutex held, which it releases.
    void discardHistoryLater(std::unique_lock<std::mutex> &lock, bool sessionEnds = false);
    /// Deletes the folder of the backup of that start, unless a later start of this session backs up into it.
    void deleteUnlessInUse(const std::string &folder, int start);
    /// Whether the device library still runs a backup of the phone, this session's or another.
    [[nodiscard]] bool backupRunning() const;
    void reportProgress(float percent) const;
    void resetProgress();

    static void onBackupProgress(double percent, int kind, int code, const char *message, void *context);
    static void onEncryptionChanged(bool encrypted, int result, void *context);

    /// A session that is alive, with a reference of the caller's; null for one that is not.
    [[nodiscard]] static RefPtr<DeviceSession> find(std::uintptr_t id);
    [[nodiscard]] static RefPtr<DeviceSession> find(const DeviceSession *session);

    mutable std::mutex m_mutex;
    std::atomic<DeviceSessionState> m_state = SessionIdle;
    RefPtr<AppleDevice> m_device;
    void *m_handle;
    /// Names the session to the device library's callbacks, which may come after it is gone; never reused.
    std::uintptr_t m_id;
    int m_historyIndex = -1;
    /// The folder of the running backup, chosen when it starts, deleted exactly when it does not finish.
    std::string m_historyFolder;
    /// How many backups this session has asked the device library for.
    int m_starts = 0;
    /// Folders of ended backups whose deletion has begun and not yet ended.
    std::vector<std::string> m_deleting;
    std::unique_ptr<QTimer> m_timer;
    float m_shownProgress = 0;
    float m_elapsed = 0;
    int m_ticks = 0;
    int m_lastResultKind = 0;

    std::atomic<bool> m_stillEncrypted = false;
    std::atomic<bool> m_encryptionDone = false;
    std::atomic<int> m_encryptionResult = 0;
};
