#include "ios_device/device/ios_device.h"

#include "ios_device/backup/mobile_backup2.h"
#include "ios_device/device/device_manager.h"
#include "ios_device/product_names.h"
#include "ios_device/services/install_proxy.h"
#include "ios_device/services/mobile_activationd.h"
#include "ios_device/util/c_error.h"
#include "ios_device/util/file_utils.h"
#include "ios_device/util/log_line.h"
#include "ios_device/util/plist_conversions.h"
#include "ios_device/util/thread_support.h"
#include "platform/path_component.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/thread/thread.hpp>

#include <charconv>
#include <mutex>
#include <thread>

using namespace transport;

namespace {

constexpr const char *temporaryFolderName = "kestra_78E25E72-1F0D-41CE-8189-5E677B0650A2";
constexpr const char *accessProbe = "/PhotoData/Photos.sqlite";
constexpr size_t remoteReadPiece = 0x80000;
constexpr int32_t afcSuccess = 0;

bool transient(int32_t code)
{
    return code == kAMDBusy || code == static_cast<int32_t>(0xe800007f);
}

// The failures that tell a phone which did not answer, as the transport gives them.
bool unanswered(int32_t code)
{
    return code == kAMDNoAnswer || code == kAMDHungUp || code == kAMDNotConnected || code == kAMDStopped ||
           code == kAMDDaemonFailed || code == kAMDConnectionRefused;
}

[[noreturn]] void throwUnanswered(int32_t code)
{
    const char *text = code == kAMDHungUp              ? "The device closed the connection, code[%x]"
                       : code == kAMDDaemonFailed      ? "The computer's device service did not answer, code[%x]"
                       : code == kAMDConnectionRefused ? "The device refused the connection, code[%x]"
                                                       : "The device did not answer, code[%x]";
    throw make_error(KESTRA_HERE, error_code::receive_failed, text, static_cast<unsigned>(code)).SetSubCode(code);
}

// A service's start through lockdown that failed at once, having cost no wait, met a connection that the phone
// dropped: it is made anew, once, and the service asked for again. A phone that let the limit pass is not asked again,
// nor, by the reconnect's own look, one that was silent earlier in the same wait.
bool droppedAtOnce(int32_t code, std::chrono::steady_clock::time_point asked)
{
    return (code == kAMDNoAnswer || code == kAMDHungUp || code == kAMDConnectionRefused) &&
           std::chrono::steady_clock::now() - asked < lockdownReplyLimit;
}

} // namespace

CIOSCDevice::CIOSCDevice(am_device handle)
    : m_handle(handle),
      m_realtime(std::make_unique<util::event::event_loop>(m_threads)),
      m_auxiliary(std::make_unique<util::event::event_loop>(m_threads)),
      m_delayed(std::make_unique<util::event::delayed_event_loop>(m_threads))
{
}

CIOSCDevice::~CIOSCDevice()
{
    m_backup.reset();
    m_realtime.reset();
    m_auxiliary.reset();
    m_delayed.reset();
    if (const uint32_t afc = m_afc.exchange(0))
        AFCConnectionClose(afc);
    if (const uint32_t springboard = m_springboard.exchange(0))
        AMDServiceConnectionInvalidate(springboard);
}

void CIOSCDevice::Init()
{
    KESTRA_LOG(APP, device_log_module).append("ios device object init...");
    KESTRA_LOG(APP, device_log_module).append("try start asynchronous event loop...");
    {
        // This runs on the thread that announces every phone: a daemon slow to list this one holds the others no
        // longer than a moment, and the connection, off that thread, looks the phone up again.
        const transport::StopCheck brief([until = std::chrono::steady_clock::now() + init_lookup_limit] {
            return std::chrono::steady_clock::now() >= until;
        });
        AMDeviceConnect(m_handle);
    }
    SetState(Initialised);
    m_interfaceType = AMDeviceGetInterfaceType(m_handle);
    m_realtime->start();
    m_auxiliary->start();
    m_delayed->start();
    m_realtime->post([] { util::set_thread_name("realtime_event_loop"); });
    m_auxiliary->post([] { util::set_thread_name("auxiliary_event_loop"); });
    m_delayed->post_now("init", 0, 1, [] {
        util::set_thread_name("delayed_event_loop");
        return true;
    });
}

void CIOSCDevice::SetState(int32_t state)
{
    int32_t current = m_state.load();
    while (current != Detached && !m_state.compare_exchange_weak(current, state)) {
    }
}

am_device CIOSCDevice::HDev() const
{
    if (!m_handle) {
        KESTRA_LOG(ERR, device_log_module).append("The device handle is invalid, or device disconnected.");
        util::interrupt::throw_interrupted();
    }
    return m_handle;
}

// A phone that did not answer says nothing of its trust: it is asked again for a while, and only a phone that
// answers that it does not know this computer is asked to trust it.
int32_t CIOSCDevice::ConnectDevice()
{
    const auto askUntil = std::chrono::steady_clock::now() + connect_retry_window;
    for (;;) {
        const Attempt attempt = connectOnce();
        if (attempt.outcome == Attempt::Connected)
            return attempt.code;
        // The transport may learn of the unplug before the manager does.
        if (IsDetached() || attempt.code == kAMDDeviceGone)
            util::interrupt::throw_interrupted();
        throwIfStopped(attempt.code);
        if (attempt.outcome == Attempt::Refused)
            break;
        // A phone already waited for as long as its caller allows is not asked again.
        if (std::chrono::steady_clock::now() >= askUntil || transport::silenceMet()) {
            SetState(Disconnected);
            throwUnanswered(attempt.code);
        }
        boost::this_thread::sleep_for(boost::chrono::milliseconds(connect_retry_pause.count()));
    }
    AMDevicePair(m_handle);
    SetState(ConnectionFailed);
    throw make_error(KESTRA_HERE, error_code::connection_refused,
                     "Device connection Fail, Check if the computer has access to the device.");
}

CIOSCDevice::Attempt CIOSCDevice::connectOnce()
{
    const auto lock = connectionHeld();
    const unsigned handle = handleValue();
    const auto failed = [](int32_t code) {
        return Attempt{unanswered(code) ? Attempt::Unanswered : Attempt::Refused, code};
    };
    if (const int32_t code = AMDeviceConnect(HDev())) {
        KESTRA_LOG(ERR, device_log_module).format("AMDeviceConnect failed deviceId[%x], code[%x]", handle, code);
        return failed(code);
    }
    if (const int32_t paired = AMDeviceIsPaired(m_handle); paired != 1) {
        KESTRA_LOG(ERR, device_log_module).format("AMDeviceIsPaired failed deviceId[%x], code[%x]", handle, paired);
        // Only a daemon that says it keeps no record tells that this computer is not trusted.
        return paired == 0 ? Attempt{Attempt::Refused, paired} : failed(paired);
    }
    if (const int32_t valid = AMDeviceValidatePairing(m_handle)) {
        KESTRA_LOG(ERR, device_log_module)
            .format("AMDeviceValidatePairing failed deviceId[%x], code[%x]", handle, valid);
        return failed(valid);
    }
    const int32_t session = AMDeviceStartSession(m_handle);
    if (session != kAMDSuccess && session != kAMDSessionActive)
        return failed(session);
    probeAccess();
    SetState(Connected);
    (void)ProductVersion();
    // A backup's start reads the identifier on the window's thread, which must find it here rather than ask a phone
    // that may have fallen silent since. One that is unreadable now is asked again there, and refused as before.
    try {
        (void)UniqueDeviceID();
    } catch (const CError &) {
    }
    return {Attempt::Connected, session};
}

// Opening the photo library tells a phone locked with its passcode from one that may be read.
void CIOSCDevice::probeAccess()
{
    try {
        if (const uint32_t old = m_afc.exchange(0))
            AFCConnectionClose(old);
        // The connection's lock is held: a lockdown connection that drops is not made anew from inside it.
        const uint32_t afc = AFCConnection(false);
        uint64_t file = 0;
        const int32_t code = AFCFileRefOpen(afc, accessProbe, &file);
        if (code == afcSuccess)
            AFCFileRefClose(afc, file);
        else if (code == afc_permission_denied)
            throw make_error(KESTRA_HERE, error_code::service_failed, "AFCFileRefOpen failed, path[%s], code[0x%x]",
                             accessProbe, static_cast<unsigned>(code))
                .SetSubCode(code);
        else if (code == afc_connection_gone && IsDetached())
            util::interrupt::throw_interrupted();
    } catch (const CError &error) {
        const bool locked = error.code() == error_code::passcode_locked ||
                            (error.code() == error_code::service_failed && error.sub_code() == afc_permission_denied);
        if (!locked)
            return;
        SetState(PasscodeLocked);
        throw;
    }
}

void CIOSCDevice::ConnectInvalidReset()
{
    if (IsDetached())
        util::interrupt::throw_interrupted();
    const auto asked = std::chrono::steady_clock::now();
    int32_t error = 0;
    // A phone left without a session by a connection made anew in vain may still give its values, but starts no
    // service until it is connected again.
    if (GetState() != Disconnected && !GetStringValue({}, "SerialNumber", &error).empty() && error == 0)
        return;
    // A phone that let the whole limit pass without an answer, now or earlier in one wait for its silence, is not
    // asked again by the reconnect: one silent phone costs one limit.
    if (std::chrono::steady_clock::now() - asked >= lockdownReplyLimit || transport::silenceMet())
        throwUnanswered(error);
    KESTRA_LOG(ERR, device_log_module)
        .format("failed to get the device serial number, trying to reestablish the connection, deviceId[%x]",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_handle)));
    Disconnect();
    ConnectDevice();
}

void CIOSCDevice::Disconnect()
{
    const auto lock = connectionHeld();
    AMDeviceStopSession(m_handle);
    AMDeviceDisconnect(m_handle);
    SetState(Disconnected);
}

void CIOSCDevice::DisconnectedEvent()
{
    KESTRA_LOG(APP, device_log_module).format("device disconnected event..., deviceId[%x]", handleValue());
    ClearRealtimeTasks();
    ClearAuxiliaryTasks();
    DiscardDelayedAsyncTask("*");
    // A phone whose loops never started has no loop to post to.
    if (m_realtime->running())
        PostRealtimeAsyncTask([this] { AsyncDisconnectedProcess(); });
    else
        AsyncDisconnectedProcess();
}

void CIOSCDevice::AsyncDisconnectedProcess()
{
    KESTRA_LOG(APP, device_log_module).format("asynchronous disconnected processing..., deviceId[%x]", handleValue());
    m_threads.interrupt_all();
    std::shared_ptr<CMobileBackup2> backup;
    {
        const std::lock_guard lock(m_serviceLock);
        backup = m_backup;
    }
    if (backup)
        backup->InterruptWorker();
}

void CIOSCDevice::PostRealtimeAsyncTask(std::function<void()> task)
{
    const size_t queued = m_realtime->post(std::move(task));
    KESTRA_LOG(APP, device_log_module)
        .format("post real-time tasks to an asynchronous task queue, deviceId[%x], pos[%x]", handleValue(),
                static_cast<unsigned>(queued));
}

void CIOSCDevice::DiscardDelayedAsyncTask(const std::string &name)
{
    const size_t discarded = m_delayed->discard(name);
    KESTRA_LOG(APP, device_log_module)
        .format("discard delayed tasks, deviceId[%x], name[%s], count[%x]", handleValue(), name.c_str(),
                static_cast<unsigned>(discarded));
}

void CIOSCDevice::ClearRealtimeTasks()
{
    m_realtime->clear();
}

void CIOSCDevice::ClearAuxiliaryTasks()
{
    m_auxiliary->clear();
}

unsigned CIOSCDevice::handleValue() const
{
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_handle));
}

std::shared_ptr<CIOSCDevice> CIOSCDevice::GetShared()
{
    return CIOSCDeviceMgr::GetInstance()->FindDevice(m_handle);
}

bool CIOSCDevice::ThreadsEnded()
{
    const std::lock_guard lock(m_serviceLock);
    return !m_realtime->running() && !m_auxiliary->running() && !m_delayed->running() &&
           !(m_backup && m_backup->WorkerAlive());
}

plist::Value CIOSCDevice::CopyValue(const std::string &domain, const std::string &key, int32_t *error) const
{
    int32_t code = 0;
    plist::Value value = AMDeviceCopyValueWithError(m_handle, domain, key, &code);
    throwIfStopped(code);
    if (error)
        *error = code;
    return value;
}

// A call that its thread's owner stopped ends the work as the stop it is.
void CIOSCDevice::throwIfStopped(int32_t code)
{
    if (code == kAMDStopped)
        throw util::interrupt::thread_interrupted{util::interrupt::stop_requested, 0};
}

// Another thread may hold the lock while it waits for a phone that fell silent.
std::unique_lock<std::timed_mutex> CIOSCDevice::connectionHeld() const
{
    std::unique_lock held(m_connectionLock, std::defer_lock);
    while (!held.try_lock_for(std::chrono::milliseconds(50))) {
        if (IsDetached())
            util::interrupt::throw_interrupted();
        if (transport::stopRequested())
            throwIfStopped(kAMDStopped);
    }
    return held;
}

bool CIOSCDevice::GetBoolValue(const std::string &domain, const std::string &key, int32_t *error) const
{
    const plist::Value value = CopyValue(domain, key, error);
    const bool *flag = boost::any_cast<bool>(&value);
    return flag && *flag;
}

int64_t CIOSCDevice::GetInt64Value(const std::string &domain, const std::string &key, int32_t *error) const
{
    return plist_value::integer(CopyValue(domain, key, error));
}

std::string CIOSCDevice::GetStringValue(const std::string &domain, const std::string &key, int32_t *error) const
{
    return plist_value::text(CopyValue(domain, key, error));
}

// The phone is asked under neither lock: the service clients' makers, which the window's thread reaches, share the
// first, and a caller's stop cannot end a wait for a lock.
std::string CIOSCDevice::UniqueDeviceID()
{
    std::string udid;
    {
        const std::lock_guard lock(m_serviceLock);
        udid = m_udid;
    }
    if (udid.empty()) {
        udid = GetStringValue({}, "UniqueDeviceID");
        const std::lock_guard lock(m_serviceLock);
        if (m_udid.empty())
            m_udid = udid;
    }
    if (udid.empty())
        throw make_general_error(KESTRA_HERE, "Read [UniqueDeviceID] failed.");
    if (!isPlainPathComponent(udid))
        throw make_error(KESTRA_HERE, error_code::protocol_unsupported, "Invalid UniqueDeviceID [%s]", udid.c_str());
    return udid;
}

std::array<int32_t, 4> CIOSCDevice::ProductVersion()
{
    {
        const std::lock_guard lock(m_versionLock);
        if (m_version[0] != 0)
            return m_version;
    }
    const std::string text = GetStringValue({}, "ProductVersion");
    if (text.empty())
        throw make_general_error(KESTRA_HERE, "Unable to get device product version infomation");
    std::array<int32_t, 4> version{};
    size_t start = 0;
    for (size_t part = 0; part < version.size() && start <= text.size(); ++part) {
        const size_t dot = std::min(text.find('.', start), text.size());
        const auto [end, failure] = std::from_chars(text.data() + start, text.data() + dot, version[part]);
        if (failure != std::errc() || end != text.data() + dot)
            throw make_general_error(KESTRA_HERE, "Invalid product version [%s]", text.c_str());
        start = dot + 1;
    }
    const std::lock_guard lock(m_versionLock);
    m_version = version;
    return version;
}

std::string CIOSCDevice::ProductName() const
{
    return product_name(GetStringValue({}, "ProductType"));
}

void CIOSCDevice::throwService(uint32_t code, const char *what, int32_t status, const std::string &name) const
{
    throw make_error(KESTRA_HERE, code, "%s failed, code[%x] server[%s]", what, static_cast<unsigned>(status),
                     name.c_str())
        .SetSubCode(status);
}

uint32_t CIOSCDevice::StartService(const std::string &name, bool unlockEscrowBag)
{
    ConnectInvalidReset();
    uint32_t connection = 0;
    int32_t code = 0;
    bool madeAnew = false;
    for (int attempt = 1;; ++attempt) {
        const auto asked = std::chrono::steady_clock::now();
        code = AMDeviceSecureStartService(HDev(), name, unlockEscrowBag, &connection);
        if (!madeAnew && droppedAtOnce(code, asked)) {
            madeAnew = true;
            ConnectInvalidReset();
            continue;
        }
        if (!transient(code) || attempt == service_attempts)
            break;
        boost::this_thread::sleep_for(boost::chrono::milliseconds(service_retry_pause.count()));
    }
    if (code == kAMDSuccess)
        return connection;
    throwIfStopped(code);
    if (code == kAMDDeviceGone || IsDetached())
        util::interrupt::throw_interrupted();
    // A phone that gave no answer refused nothing, and is not asked whether its screen is locked.
    if (code == kAMDNoAnswer || code == kAMDHungUp || code == kAMDConnectionRefused || code == kAMDDaemonFailed)
        throwService(error_code::receive_failed, "AMDeviceSecureStartService", code, name);
    throwService(IsPasswordProtected() ? error_code::passcode_locked : error_code::secure_start_failed,
                 "AMDeviceSecureStartService", code, name);
}

void CIOSCDevice::InvalidateService(uint32_t connection) const
{
    AMDServiceConnectionInvalidate(connection);
}

std::unique_ptr<message_channel> CIOSCDevice::Channel(uint32_t connection, uint32_t largest)
{
    const std::shared_ptr<ServiceStream> stream = AMDServiceConnectionStream(connection);
    if (!stream)
        throw make_error(KESTRA_HERE, error_code::receive_failed, "An IO error occurred while receiving the data.");
    // The channel keeps the stream alive while it is used.
    struct owning_channel : message_channel {
        owning_channel(std::shared_ptr<ServiceStream> s, std::function<bool()> detached, uint32_t largest)
            : message_channel(*s, std::move(detached), service_timing, largest), stream(std::move(s))
        {
        }
        std::shared_ptr<ServiceStream> stream;
    };
    const std::weak_ptr<CIOSCDevice> self = weak_from_this();
    return std::make_unique<owning_channel>(
        stream,
        [self] {
            const auto device = self.lock();
            return !device || device->IsDetached();
        },
        largest);
}

uint32_t CIOSCDevice::SpringboardConnection()
{
    if (!m_springboard.load()) {
        m_springboard = StartService("com.apple.springboardservices");
        if (!m_springboard.load())
            throw make_general_error(KESTRA_HERE, "Service [com.apple.springboardservices] opening failed, Check if "
                                                  "the computer has access to the device.");
    }
    return m_springboard.load();
}

size_t CIOSCDevice::SendMessage(message_channel &connection, std::string_view payload)
{
    connection.send_message(payload);
    return payload.size();
}

std::string CIOSCDevice::ReceiveMessage(message_channel &connection)
{
    return connection.receive_message();
}

void CIOSCDevice::SendBytes(message_channel &connection, std::string_view bytes)
{
    connection.send_bytes(bytes);
}

std::string CIOSCDevice::ReceiveBytes(message_channel &connection, size_t count)
{
    return connection.receive_bytes(count);
}

void CIOSCDevice::SendPlistDictionary(message_channel &connection, const plist::Dictionary &dictionary)
{
    connection.send_plist_dictionary(dictionary);
}

bool CIOSCDevice::ReceivePlistDictionary(message_channel &connection, plist::Dictionary &dictionary)
{
    return connection.receive_plist_dictionary(dictionary);
}

bool CIOSCDevice::ReceivePlistArray(message_channel &connection, plist::Array &array)
{
    return connection.receive_plist_array(array);
}

// An exchange that ends part-way, also by a stop, leaves the connection out of step with the phone: the next icon
// opens a new one.
std::string CIOSCDevice::GetIconPNGData(const std::string &bundleId, std::function<int32_t()> stop)
{
    const uint32_t springboard = SpringboardConnection();
    std::string bytes;
    try {
        const auto channel = Channel(springboard, largest_icon);
        if (stop)
            channel->set_stop_check(std::move(stop));
        SendPlistDictionary(*channel, {{"command", std::string("getIconPNGData")}, {"bundleId", bundleId}});
        bytes = ReceiveMessage(*channel);
    } catch (...) {
        uint32_t broken = springboard;
        if (m_springboard.compare_exchange_strong(broken, 0))
            InvalidateService(springboard);
        throw;
    }
    const plist::Dictionary answer = plist_data::bytes_to_dictionary(bytes);
    const auto found = answer.find("pngData");
    if (found == answer.end())
        throw make_general_error(KESTRA_HERE, "No pngData fields.");
    const plist::Data &png = boost::any_cast<const plist::Data &>(found->second);
    return std::string(png.begin(), png.end());
}

uint32_t CIOSCDevice::OpenAFC(bool reconnect)
{
    // A phone left without a session by a connection made anew in vain opens no service until it is connected again.
    if (reconnect && GetState() == Disconnected)
        ConnectInvalidReset();
    uint32_t afc = 0;
    const auto asked = std::chrono::steady_clock::now();
    int32_t code = AFCConnectionOpen(HDev(), &afc);
    if (reconnect && droppedAtOnce(code, asked)) {
        ConnectInvalidReset();
        code = AFCConnectionOpen(HDev(), &afc);
    }
    if (code == kAMDSuccess)
        return afc;
    throwIfStopped(code);
    if (IsDetached() || code == kAMDDeviceGone)
        util::interrupt::throw_interrupted();
    if (code == kAMDSecureService)
        throwService(error_code::service_failed, "AMDServiceConnectionGetSecureIOContext", code, "com.apple.afc");
    throwService(code == kAMDPasswordProtected ? error_code::passcode_locked : error_code::service_failed,
                 "AMDeviceSecureStartService", code, "com.apple.afc");
}

uint32_t CIOSCDevice::AFCConnection(bool reconnect)
{
    if (!m_afc.load()) {
        const uint32_t opened = OpenAFC(reconnect);
        if (const uint32_t replaced = m_afc.exchange(opened))
            AFCConnectionClose(replaced);
    }
    if (!m_afc.load())
        throw make_general_error(
            KESTRA_HERE, "Service [com.apple.afc] opening failed, Check if the computer has access to the device.");
    return m_afc.load();
}

uint32_t CIOSCDevice::orOwnAFC(uint32_t afc)
{
    return afc ? afc : AFCConnection();
}

// A file service that drops its connection usually does so because the phone is being unplugged; one that stays
// plugged in gets a new connection at the next use, and this use fails.
void CIOSCDevice::interruptIfGone(uint32_t afc, int32_t code)
{
    // A stop ends the wait as it ends any other; the lost connection is let go all the same.
    bool stopped = false;
    if (code == afc_connection_gone) {
        const auto until = std::chrono::steady_clock::now() + service_timing.detach_grace;
        while (!IsDetached() && std::chrono::steady_clock::now() < until && !AFCConnectionStillPluggedIn(afc) &&
               !(stopped = transport::stopRequested()))
            std::this_thread::sleep_for(service_timing.poll / 4 + std::chrono::milliseconds(1));
    }
    if (IsDetached())
        util::interrupt::throw_interrupted();
    if (code != afc_connection_gone)
        return;
    uint32_t lost = afc;
    if (m_afc.compare_exchange_strong(lost, 0))
        AFCConnectionClose(afc);
    if (stopped)
        throw util::interrupt::thread_interrupted{util::interrupt::stop_requested, 0};
    throw make_error(KESTRA_HERE, error_code::service_failed, "The file service was lost, code[0x%x]",
                     static_cast<unsigned>(code))
        .SetSubCode(code);
}

uint64_t CIOSCDevice::AFCOpenFile(uint32_t afc, const std::string &path, uint64_t mode)
{
    (void)mode; // the transport opens for reading, the only mode there is use for
    uint64_t file = 0;
    afc = orOwnAFC(afc);
    const int32_t code = AFCFileRefOpen(afc, path, &file);
    if (code != afcSuccess) {
        interruptIfGone(afc, code);
        throw make_error(KESTRA_HERE, error_code::service_failed, "AFCFileRefOpen failed, path[%s], code[0x%x]",
                         path.c_str(), static_cast<unsigned>(code))
            .SetSubCode(code);
    }
    return file;
}

bool CIOSCDevice::AFCCloseFile(uint32_t afc, uint64_t file)
{
    return AFCFileRefClose(orOwnAFC(afc), file) == afcSuccess;
}

std::string CIOSCDevice::AFCRead(uint32_t afc, uint64_t file, uint32_t count)
{
    std::string bytes;
    if (count == 0)
        return bytes;
    bytes.resize(count);
    uint32_t length = count;
    afc = orOwnAFC(afc);
    const int32_t code = AFCFileRefRead(afc, file, bytes.data(), &length);
    if (code != afcSuccess) {
        interruptIfGone(afc, code);
        throw make_error(KESTRA_HERE, error_code::service_failed, "AFCFileRefRead failed, code[0x%x]",
                         static_cast<unsigned>(code))
            .SetSubCode(code);
    }
    bytes.resize(std::min(length, count));
    return bytes;
}

IOSFileAttr CIOSCDevice::AFCFileInfo(const std::string &path)
{
    return AFCFileInfo(0, path);
}

// The phone's attribute names and the directory kind are matched without regard to case.
IOSFileAttr CIOSCDevice::AFCFileInfo(uint32_t afc, const std::string &path)
{
    plist::Dictionary info;
    afc = orOwnAFC(afc);
    const int32_t code = AFCFileInfoOpen(afc, path, &info);
    if (code != afcSuccess) {
        interruptIfGone(afc, code);
        return {};
    }
    IOSFileAttr attributes;
    constexpr int64_t nanoseconds = 1000000000;
    for (const auto &[key, value] : info) {
        const std::string text = plist_value::text(value);
        int64_t number = 0;
        std::from_chars(text.data(), text.data() + text.size(), number);
        if (boost::iequals(key, "st_size"))
            attributes.size = number;
        else if (boost::iequals(key, "st_ifmt"))
            attributes.directory = boost::iequals(text, "S_IFDIR");
        else if (boost::iequals(key, "st_mtime"))
            attributes.modified = number / nanoseconds;
        else if (boost::iequals(key, "st_birthtime"))
            attributes.created = number / nanoseconds;
    }
    return attributes;
}

bool CIOSCDevice::ReadRemoteFile(const std::string &path, std::string &out)
{
    return ReadRemoteFile(0, path, out);
}

// Only a file read to its announced size counts: a read that fails or ends part-way leaves nothing.
bool CIOSCDevice::ReadRemoteFile(uint32_t afc, const std::string &path, std::string &out)
{
    if (path.empty())
        throw make_general_error(KESTRA_HERE, "remote path cannot be empty");
    out.clear();
    try {
        // The file's handle belongs to one connection, even should the phone's own be replaced meanwhile.
        afc = orOwnAFC(afc);
        const uint64_t file = AFCOpenFile(afc, path, 1);
        if (!file)
            return false;
        struct closer {
            CIOSCDevice &device;
            uint32_t afc;
            uint64_t file;
            ~closer() { device.AFCCloseFile(afc, file); }
        } const closing{*this, afc, file};
        const int64_t size = AFCFileInfo(afc, path).size;
        if (size > largest_remote_file)
            throw make_error(KESTRA_HERE, error_code::service_failed, "remote file too large, path[%s] size[%lld]",
                             path.c_str(), static_cast<long long>(size));
        while (static_cast<int64_t>(out.size()) < size) {
            const std::string piece = AFCRead(
                afc, file,
                static_cast<uint32_t>(std::min<int64_t>(size - static_cast<int64_t>(out.size()), remoteReadPiece)));
            // A read that brings nothing before the announced size ends the file short of it.
            if (piece.empty())
                throw make_error(KESTRA_HERE, error_code::service_failed, "AFCFileRefRead ended early, path[%s]",
                                 path.c_str());
            out += piece;
        }
    } catch (const CError &error) {
        out.clear();
        // A file that cannot be read is left out; a file service that is lost fails what reads through it.
        if (error.sub_code() == afc_connection_gone)
            throw;
        return false;
    }
    return !out.empty();
}

plist::Dictionary CIOSCDevice::AFCDeviceInfo()
{
    plist::Dictionary info;
    const uint32_t afc = AFCConnection();
    if (const int32_t code = AFCDeviceInfoOpen(afc, &info); code != afcSuccess)
        interruptIfGone(afc, code);
    return info;
}

template <class Client>
static std::shared_ptr<Client> made(std::mutex &lock, std::shared_ptr<Client> &slot, CIOSCDevice &device)
{
    const std::lock_guard guard(lock);
    if (!slot)
        slot = std::make_shared<Client>(device.shared_from_this());
    return slot;
}

std::shared_ptr<CMobileBackup2> CIOSCDevice::MobileBackup2()
{
    return made(m_serviceLock, m_backup, *this);
}

std::shared_ptr<CInstallProxy> CIOSCDevice::InstallProxy()
{
    return made(m_serviceLock, m_installProxy, *this);
}

std::shared_ptr<CMobileActivationd> CIOSCDevice::MobileActivationd()
{
    return made(m_serviceLock, m_activation, *this);
}

void CIOSCDevice::ClearUpTempDir()
{
    static std::once_flag once;
    std::call_once(once, [] {
        KESTRA_LOG(APP, device_log_module).append("clean up temporary directory...");
        util::error_record error;
        util::remove_all(util::join_path(util::temp_directory(), temporaryFolderName), error);
        if (error)
            KESTRA_LOG(WAR, device_log_module)
                .format("failed to clean up the device temporary directory, code[%d], msg[%s]", error.code(),
                        system_error_text(error.code()).c_str());
    });
}
