#pragma once

// One attached phone: its connection state, pairing and session, lockdown values, services and AFC reads, and
// the worker loops that stop when it is unplugged.

#include "ios_device/message_channel.h"
#include "ios_device/util/delayed_event_loop.h"
#include "ios_device/util/event_loop.h"
#include "platform/device_transport.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

class CMobileBackup2;
class CInstallProxy;
class CMobileActivationd;

/// Attributes of a file on the phone.
struct IOSFileAttr {
    int64_t size = 0;
    int64_t modified = 0;
    int64_t created = 0;
    bool directory = false;
};

class CIOSCDevice : public std::enable_shared_from_this<CIOSCDevice>
{
public:
    enum State : int32_t {
        Initialised = 1,
        Detached = 2,
        Connected = 4,
        ConnectionFailed = 5,
        PasscodeLocked = 6,
        Disconnected = 7,
    };

    /// The waits of a phone, which tests shorten.
    static inline std::chrono::milliseconds service_retry_pause{100};
    /// How long `ConnectDevice` asks again a phone that does not answer, and the pause between its attempts.
    static inline std::chrono::milliseconds connect_retry_window{10000};
    static inline std::chrono::milliseconds connect_retry_pause{500};
    /// How long `Init` waits for the daemon to find the phone in its list.
    static inline std::chrono::milliseconds init_lookup_limit{1000};
    static constexpr int service_attempts = 22;
    /// The waits of the service connections that the phone's clients open.
    static inline channel_timing service_timing{};
    /// The largest file that `ReadRemoteFile` reads into memory, far above the media files that a backup's metadata
    /// holds; tests lower it.
    static inline int64_t largest_remote_file = int64_t{64} << 20;
    /// The largest answer that `GetIconPNGData` takes, far above any app's icon; tests lower it.
    static inline uint32_t largest_icon = 16u << 20;

    explicit CIOSCDevice(transport::am_device handle);
    ~CIOSCDevice();
    CIOSCDevice(const CIOSCDevice &) = delete;
    CIOSCDevice &operator=(const CIOSCDevice &) = delete;

    /// Starts the worker loops. Called once, before the manager lists the phone.
    void Init();
    /// Pairs, validates and starts the session, then probes the photo library. Returns the session's result. A phone
    /// that refuses is asked to trust this computer, and the failure is `connection_refused`; one that does not answer
    /// within `connect_retry_window` fails with `receive_failed`, and is not asked.
    int32_t ConnectDevice();
    /// Reconnects when the phone no longer answers a lockdown query; one that let the query's whole limit pass fails
    /// with `receive_failed` instead, unasked again.
    void ConnectInvalidReset();
    void Disconnect();

    [[nodiscard]] transport::am_device HDev() const;
    [[nodiscard]] int32_t GetState() const { return m_state.load(); }
    /// Once detached, a phone stays detached.
    void SetState(int32_t state);
    [[nodiscard]] bool IsDetached() const { return GetState() == Detached; }
    /// Drops the loops' queued work and posts the stop of every worker, after the phone went away.
    void DisconnectedEvent();
    /// Runs on the realtime loop: interrupts the loops and every worker.
    void AsyncDisconnectedProcess();
    void PostRealtimeAsyncTask(std::function<void()> task);
    /// Cancels the delayed loop's tasks of that name, "*" for all.
    void DiscardDelayedAsyncTask(const std::string &name);
    void ClearRealtimeTasks();
    void ClearAuxiliaryTasks();
    /// This phone as the manager holds it; 0xE4000005 once it has been removed.
    [[nodiscard]] std::shared_ptr<CIOSCDevice> GetShared();

    // Values.
    [[nodiscard]] plist::Value CopyValue(const std::string &domain, const std::string &key, int32_t *error) const;
    [[nodiscard]] bool GetBoolValue(const std::string &domain, const std::string &key, int32_t *error = nullptr) const;
    [[nodiscard]] int64_t GetInt64Value(const std::string &domain, const std::string &key,
                                        int32_t *error = nullptr) const;
    [[nodiscard]] std::string GetStringValue(const std::string &domain, const std::string &key,
                                             int32_t *error = nullptr) const;
    [[nodiscard]] bool IsPasswordProtected() const { return GetBoolValue({}, "PasswordProtected"); }
    /// Checked to be one plain path component, since it names the backup folder.
    [[nodiscard]] std::string UniqueDeviceID();
    [[nodiscard]] std::array<int32_t, 4> ProductVersion();
    [[nodiscard]] std::string ProductName() const;

    // Services.
    [[nodiscard]] uint32_t StartService(const std::string &name, bool unlockEscrowBag = false);
    void InvalidateService(uint32_t connection) const;
    /// A channel over a started service that takes messages of up to `largest` bytes; the connection stays the
    /// caller's.
    [[nodiscard]] std::unique_ptr<message_channel> Channel(uint32_t connection, uint32_t largest);
    [[nodiscard]] uint32_t SpringboardConnection();
    /// The app's icon as PNG bytes. `stop`, when set, is the caller's stop request, which ends the wait for the
    /// answer.
    [[nodiscard]] std::string GetIconPNGData(const std::string &bundleId, std::function<int32_t()> stop = {});

    // Messages on a channel over a service connection: a 4-byte big-endian length, then the payload. A failed
    // send is 0xE4000019, a failed receive 0xE4000021, an unplugged phone an interruption.
    /// The payload's size.
    static size_t SendMessage(message_channel &connection, std::string_view payload);
    [[nodiscard]] static std::string ReceiveMessage(message_channel &connection);
    static void SendBytes(message_channel &connection, std::string_view bytes);
    /// Exactly `count` bytes, without a length.
    [[nodiscard]] static std::string ReceiveBytes(message_channel &connection, size_t count);
    static void SendPlistDictionary(message_channel &connection, const plist::Dictionary &dictionary);
    /// False for an empty frame.
    static bool ReceivePlistDictionary(message_channel &connection, plist::Dictionary &dictionary);
    /// False for an empty frame or one that is no array.
    static bool ReceivePlistArray(message_channel &connection, plist::Array &array);

    // Files.
    // An AFC connection of 0 is the phone's own.
    /// The phone's own file service, opened as `OpenAFC` opens it when there is none.
    [[nodiscard]] uint32_t AFCConnection(bool reconnect = true);
    /// Mode 1 opens for reading, the only mode used. A failure is a CError, a phone that is gone an interruption.
    [[nodiscard]] uint64_t AFCOpenFile(uint32_t afc, const std::string &path, uint64_t mode);
    bool AFCCloseFile(uint32_t afc, uint64_t file);
    /// Up to `count` bytes at the file's position.
    [[nodiscard]] std::string AFCRead(uint32_t afc, uint64_t file, uint32_t count);
    /// All zero when the file cannot be asked about.
    [[nodiscard]] IOSFileAttr AFCFileInfo(uint32_t afc, const std::string &path);
    [[nodiscard]] IOSFileAttr AFCFileInfo(const std::string &path);
    /// False when the file cannot be read whole or is empty; an empty path is a CError.
    bool ReadRemoteFile(uint32_t afc, const std::string &path, std::string &out);
    bool ReadRemoteFile(const std::string &path, std::string &out);
    [[nodiscard]] plist::Dictionary AFCDeviceInfo();

    // Service clients, made on first use.
    [[nodiscard]] std::shared_ptr<CMobileBackup2> MobileBackup2();
    [[nodiscard]] std::shared_ptr<CInstallProxy> InstallProxy();
    [[nodiscard]] std::shared_ptr<CMobileActivationd> MobileActivationd();

    /// Whether every worker thread has ended.
    [[nodiscard]] bool ThreadsEnded();

    /// Deletes the library's folder in the temporary folder, once per process.
    static void ClearUpTempDir();

private:
    /// One try at connecting: whether the phone is connected, refused, or gave no answer, with the code that told.
    struct Attempt {
        enum Outcome { Connected, Refused, Unanswered } outcome;
        int32_t code;
    };
    [[nodiscard]] Attempt connectOnce();
    [[noreturn]] void throwService(uint32_t code, const char *what, int32_t status, const std::string &name) const;
    static void throwIfStopped(int32_t code);
    /// The connection's lock, waited for only until the phone goes or the caller's thread is asked to stop; then
    /// the wait ends as that.
    [[nodiscard]] std::unique_lock<std::timed_mutex> connectionHeld() const;
    void probeAccess();
    /// Opens the file service; a lockdown connection dropped at once is made anew, unless `reconnect` is false (the
    /// caller holds the connection's lock).
    [[nodiscard]] uint32_t OpenAFC(bool reconnect);
    [[nodiscard]] uint32_t orOwnAFC(uint32_t afc);
    [[nodiscard]] unsigned handleValue() const;
    /// After a failed call of the file service on connection `afc`: an interruption when the phone is gone, a
    /// CError when the connection is lost.
    void interruptIfGone(uint32_t afc, int32_t code);

    transport::am_device m_handle;
    std::atomic<uint32_t> m_afc{0};
    std::atomic<uint32_t> m_springboard{0};
    boost::thread_group m_threads;
    /// Waited for within the caller's stop (`connectionHeld`).
    mutable std::timed_mutex m_connectionLock;
    std::mutex m_serviceLock;
    std::string m_udid;
    std::mutex m_versionLock;
    std::array<int32_t, 4> m_version{};
    std::shared_ptr<CMobileBackup2> m_backup;
    std::shared_ptr<CInstallProxy> m_installProxy;
    std::shared_ptr<CMobileActivationd> m_activation;
    std::atomic<int32_t> m_state{0};
    int32_t m_interfaceType = 0;
    std::unique_ptr<util::event::event_loop> m_realtime;
    std::unique_ptr<util::event::event_loop> m_auxiliary;
    std::unique_ptr<util::event::delayed_event_loop> m_delayed;
};
