#pragma once

// The transport to phones on USB, through the usbmuxd daemon: attach and detach notifications, pairing, lockdown
// values, starting a service and moving its bytes, and reading files over AFC. The calls keep the names and
// result codes that the device library was written against; values arrive as property-list trees. No Qt.

#include "platform/property_list.h"
#include "platform/service_stream.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace transport {

/// A phone, as the notifications name it. Stays valid for the life of the process.
using am_device = struct device_record *;

/// Result codes.
inline constexpr int32_t kAMDSuccess = 0;
inline constexpr int32_t kAMDSessionActive = static_cast<int32_t>(0xe800001d);
inline constexpr int32_t kAMDPasswordProtected = static_cast<int32_t>(0xe800001a);
inline constexpr int32_t kAMDBusy = static_cast<int32_t>(0xe8000065);
inline constexpr int32_t kAMDDeviceGone = static_cast<int32_t>(0xe8000084);
inline constexpr int32_t kAMDInvalidService = static_cast<int32_t>(0xe8000022);
inline constexpr int32_t kAMDUndefinedError = static_cast<int32_t>(0xe8000001);
inline constexpr int32_t kAMDNotConnected = static_cast<int32_t>(0xe8000013);
/// A lockdown call left because its thread was asked to stop (`StopCheck`).
inline constexpr int32_t kAMDStopped = static_cast<int32_t>(0xe80000a1);
/// The file service was started but asks for TLS, which the file service's packets are not spoken over.
inline constexpr int32_t kAMDSecureService = static_cast<int32_t>(0xe80000a2);
/// The phone gave no answer: none came within its limit, or what came was no answer to the request. Unlike an answer
/// that refuses, it says nothing of the phone's trust; asked again, the phone may answer.
inline constexpr int32_t kAMDNoAnswer = static_cast<int32_t>(0xe80000a3);
/// No answer either, but the phone closed its lockdown connection before answering, at once: it was not silent.
inline constexpr int32_t kAMDHungUp = static_cast<int32_t>(0xe80000a4);
/// The daemon that carries the phones failed a request of ours (a pair record, this computer's identifier), or did not
/// answer it within its limit: nothing was asked of the phone, nor learnt of its trust.
inline constexpr int32_t kAMDDaemonFailed = static_cast<int32_t>(0xe80000a5);
/// The connection to the phone's service was refused, by the phone or by the daemon that carries it.
inline constexpr int32_t kAMDConnectionRefused = static_cast<int32_t>(0xe80000a6);
/// Interface types.
inline constexpr int32_t interface_usb = 1;
inline constexpr int32_t interface_network = 2;
/// Notification messages.
inline constexpr uint32_t message_attached = 1;
inline constexpr uint32_t message_detached = 2;
/// The subscription has ended, with no device: every phone announced through it is gone.
inline constexpr uint32_t message_subscription_ended = 3;
/// AFC codes that callers tell apart.
inline constexpr int32_t afc_permission_denied = 10;
inline constexpr int32_t afc_connection_gone = 11;
/// How long a call of the file service waits for the phone's answer before the connection counts as gone; tests
/// shorten it.
inline std::chrono::milliseconds afcReplyLimit{120000};
/// How long lockdown's answer to one request may take, however its bytes come; tests shorten it.
inline std::chrono::milliseconds lockdownReplyLimit{30000};
/// How long the daemon's answer to one request of ours (a pair record, this computer's identifier, a record saved)
/// may take, however its bytes come; tests shorten it.
inline std::chrono::milliseconds daemonReplyLimit{10000};

/// How long a phone at its request for trust is asked each second for its person's answer; after it, the phone is
/// asked at a longer pause until its person answers or it goes. Tests shorten it.
inline std::chrono::milliseconds pairingPromptWindow{std::chrono::minutes(5)};

/// While it lives, the waits on this thread for the file service and for lockdown also end as soon as `stopped`
/// holds: the owner of the thread wants its work to end. A file service's call then fails as a lost connection, a
/// lockdown call with `kAMDStopped`; the phone's answer, should it come, is dropped. Within another check, the waits
/// end at either's stop.
class StopCheck
{
public:
    explicit StopCheck(std::function<bool()> stopped);
    ~StopCheck();
    StopCheck(const StopCheck &) = delete;
    StopCheck &operator=(const StopCheck &) = delete;

private:
    std::function<bool()> m_outer;
};

/// Whether a `StopCheck` of this thread holds: the services' own waits look at it too.
[[nodiscard]] bool stopRequested();

/// While it lives, a lockdown request of this thread that the phone left unanswered is the last one it is asked: each
/// later value read or pairing check, with which a reconnect and every service start begin, fails at once with
/// `kAMDNoAnswer`, so that a phone that stopped answering is waited for once, not at each step of a task. Within
/// another, a silence met in either ends both.
class OneWaitForSilence
{
public:
    OneWaitForSilence();
    ~OneWaitForSilence();
    OneWaitForSilence(const OneWaitForSilence &) = delete;
    OneWaitForSilence &operator=(const OneWaitForSilence &) = delete;

private:
    std::shared_ptr<std::atomic<bool>> m_outer;
};

/// Whether a `OneWaitForSilence` of this thread has met the phone's silence.
[[nodiscard]] bool silenceMet();

struct am_device_notification_callback_info {
    am_device device;
    uint32_t message;
};
using am_device_notification_callback = void (*)(am_device_notification_callback_info *info, void *context);
struct am_device_notification;

/// Subscribes to attach and detach notifications, which arrive on a thread of the transport. Phones that are
/// already plugged in are announced. A daemon that is not running is no failure: phones are announced once it runs.
int32_t AMDeviceNotificationSubscribe(am_device_notification_callback callback, uint32_t unused1, uint32_t unused2,
                                      void *context, am_device_notification **subscription);
/// Ends the notifications, whose last one says so: their phones count as gone from then on, and a later subscription
/// announces the phones that are plugged in then under new handles.
int32_t AMDeviceNotificationUnsubscribe(am_device_notification *subscription);

int32_t AMDeviceGetInterfaceType(am_device device);
int32_t AMDeviceConnect(am_device device);
int32_t AMDeviceDisconnect(am_device device);
/// 1 when this computer holds a pair record of the phone, 0 when it holds none; `kAMDDaemonFailed` when the daemon,
/// which keeps the records, failed to say, and `kAMDStopped` when the caller's thread was asked to stop first.
int32_t AMDeviceIsPaired(am_device device);
/// 0 when the phone finds this computer's pair record valid; `kAMDNoAnswer` when it did not answer, else its refusal.
int32_t AMDeviceValidatePairing(am_device device);
/// Asks the phone to trust this computer and returns at once. Once the person taps Trust, the phone is announced
/// detached and then attached again under a new handle. The waits for the phone end when it is unplugged.
int32_t AMDevicePair(am_device device);
/// Whether the person answered "Don't Trust" on the phone to this plug-in's request for trust.
[[nodiscard]] bool AMDevicePairingRefused(am_device device);
/// 0 when the phone's lockdown answers a question now, else why not (`kAMDNoAnswer` where it did not answer).
/// Asked on a connection of its own and under none of the phone's locks, so that no other call for the phone waits
/// on it; its wait ends at the reply limit, at the unplug and at the thread's stop.
int32_t AMDeviceAnswers(am_device device);
/// 0 once a session runs; `kAMDNoAnswer` when the phone did not answer, else its refusal.
int32_t AMDeviceStartSession(am_device device);
int32_t AMDeviceStopSession(am_device device);
/// A lockdown value; an empty domain is the default one. An empty value when absent; `error` gets the code,
/// `kAMDNoAnswer` when the phone did not answer.
[[nodiscard]] plist::Value AMDeviceCopyValueWithError(am_device device, const std::string &domain,
                                                      const std::string &key, int32_t *error);

/// Starts a service in the session and connects to it, with TLS when the phone asks for it. `unlockEscrowBag`
/// sends the pair record's escrow bag, which the backup service needs.
int32_t AMDeviceSecureStartService(am_device device, const std::string &service, bool unlockEscrowBag,
                                   uint32_t *connection);
/// The bytes of a started service; null for an unknown connection.
[[nodiscard]] std::shared_ptr<ServiceStream> AMDServiceConnectionStream(uint32_t connection);
int32_t AMDServiceConnectionInvalidate(uint32_t connection);

/// Read-only file access to the phone's media area.
int32_t AFCConnectionOpen(am_device device, uint32_t *afc);
int32_t AFCConnectionClose(uint32_t afc);
/// Whether the file-service connection, found closed, belongs to a phone that was found still plugged in.
[[nodiscard]] bool AFCConnectionStillPluggedIn(uint32_t afc);
int32_t AFCFileRefOpen(uint32_t afc, const std::string &path, uint64_t *file);
int32_t AFCFileRefRead(uint32_t afc, uint64_t file, char *buffer, uint32_t *length);
int32_t AFCFileRefClose(uint32_t afc, uint64_t file);
/// The pairs of a file's attributes ("st_size", "st_ifmt", "st_mtime", ...), or of the device's.
int32_t AFCFileInfoOpen(uint32_t afc, const std::string &path, plist::Dictionary *info);
int32_t AFCDeviceInfoOpen(uint32_t afc, plist::Dictionary *info);

/// Whether the daemon is installed or reachable; it often runs only while a phone is plugged in.
[[nodiscard]] bool multiplexerAvailable();
/// The files whose presence shows the daemon installed when no socket address is set in the environment: its
/// socket and its program. Tests name others.
void setMultiplexerFiles(std::vector<std::string> files);

} // namespace transport
