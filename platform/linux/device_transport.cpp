#include "platform/device_transport.h"

#include <libimobiledevice/afc.h>
#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>
#include <plist/plist.h>
#include <poll.h>
#include <sys/stat.h>
#include <usbmuxd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

struct transport::device_record {
    std::string udid;
    int32_t interfaceType = transport::interface_usb;
    std::atomic<bool> detached{false};
    std::atomic<bool> pairing{false};
    // One lockdown conversation at a time per phone.
    std::mutex lock;
    idevice_t device = nullptr;
    lockdownd_client_t session = nullptr;

    // Records live as long as the registry, since handles of them stay in use until the phone is gone.
    ~device_record()
    {
        if (session)
            lockdownd_client_free(session);
        if (device)
            idevice_free(device);
    }
};

namespace transport {
namespace {

constexpr const char *label = "Lumeno";
// How often a wait for the phone looks at its thread's stop request.
constexpr auto stopPoll = std::chrono::milliseconds(50);

thread_local std::function<bool()> callStopped;
constexpr auto pairPromptPause = std::chrono::seconds(1);
constexpr auto pairPromptLimit = std::chrono::minutes(5);

// The bytes of one started service. A send waits for the phone to take bytes, then hands over no more than the
// connection's buffer has room for then, so that a phone that stops reading never holds the sender.
class ServiceConnection final : public ServiceStream
{
public:
    /// Connects to the service the descriptor names, with TLS when it asks for it; null when that fails.
    static std::shared_ptr<ServiceConnection> open(idevice_t device, const lockdownd_service_descriptor &service)
    {
        idevice_connection_t connection = nullptr;
        if (idevice_connect(device, service.port, &connection) != IDEVICE_E_SUCCESS)
            return nullptr;
        auto opened = std::shared_ptr<ServiceConnection>(new ServiceConnection(connection));
        if (service.ssl_enabled && idevice_connection_enable_ssl(connection) != IDEVICE_E_SUCCESS)
            return nullptr;
        if (idevice_connection_get_fd(connection, &opened->m_socket) != IDEVICE_E_SUCCESS)
            return nullptr;
        return opened;
    }
    ~ServiceConnection() override { idevice_disconnect(m_connection); }
    ServiceConnection(const ServiceConnection &) = delete;
    ServiceConnection &operator=(const ServiceConnection &) = delete;

    long sendSome(const char *bytes, size_t length, std::chrono::milliseconds wait) override
    {
        pollfd ready{m_socket, POLLOUT, 0};
        const int count = TEMP_FAILURE_RETRY(::poll(&ready, 1, static_cast<int>(wait.count())));
        if (count < 0 || (ready.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return closed;
        if (count == 0)
            return nothingYet;
        uint32_t sent = 0;
        const auto piece = static_cast<uint32_t>(std::min(length, sendPiece));
        if (idevice_connection_send(m_connection, bytes, piece, &sent) != IDEVICE_E_SUCCESS || sent == 0)
            return closed;
        return sent;
    }

    long receiveSome(char *buffer, size_t capacity, std::chrono::milliseconds wait) override
    {
        uint32_t received = 0;
        const auto room = static_cast<uint32_t>(std::min<size_t>(capacity, 1u << 30));
        const idevice_error_t result = idevice_connection_receive_timeout(m_connection, buffer, room, &received,
                                                                          static_cast<unsigned>(wait.count()));
        if (received > 0)
            return received;
        return result == IDEVICE_E_SUCCESS || result == IDEVICE_E_TIMEOUT ? nothingYet : closed;
    }

private:
    explicit ServiceConnection(idevice_connection_t connection) : m_connection(connection) {}

    // A socket that polls writable has room for at least a quarter of its buffer, far more than this.
    static constexpr size_t sendPiece = 16384;
    idevice_connection_t m_connection;
    int m_socket = -1;
};

struct AfcConnection {
    ~AfcConnection() { afc_client_free(client); }
    afc_client_t client = nullptr;
};

struct Registry {
    std::mutex lock;
    std::vector<std::unique_ptr<device_record>> devices;
    std::map<uint32_t, std::shared_ptr<ServiceStream>> connections;
    std::map<uint32_t, std::shared_ptr<AfcConnection>> afcs;
    uint32_t nextHandle = 1;
    // Notifications are delivered one at a time, from the daemon's thread and from pairing.
    std::mutex notifying;
    am_device_notification_callback callback = nullptr;
    void *context = nullptr;
    std::vector<std::thread> pairings;
    std::atomic<bool> closing{false};

    ~Registry()
    {
        closing = true;
        for (std::thread &pairing : pairings)
            if (pairing.joinable())
                pairing.join();
    }
};

Registry &registry()
{
    static Registry instance;
    return instance;
}

void notify(device_record *device, uint32_t message)
{
    Registry &r = registry();
    const std::lock_guard lock(r.notifying);
    if (!r.callback)
        return;
    am_device_notification_callback_info info{device, message};
    r.callback(&info, r.context);
}

device_record *attachedRecord(const std::string &udid, int32_t interfaceType)
{
    Registry &r = registry();
    const std::lock_guard lock(r.lock);
    for (const auto &device : r.devices)
        if (device->udid == udid && device->interfaceType == interfaceType && !device->detached)
            return device.get();
    return nullptr;
}

device_record *newRecord(const std::string &udid, int32_t interfaceType)
{
    Registry &r = registry();
    auto device = std::make_unique<device_record>();
    device->udid = udid;
    device->interfaceType = interfaceType;
    const std::lock_guard lock(r.lock);
    r.devices.push_back(std::move(device));
    return r.devices.back().get();
}

// The phone's handle stays: the connections of its services refer to it.
void endSession(device_record &device)
{
    if (device.session)
        lockdownd_client_free(std::exchange(device.session, nullptr));
}

// A phone that is gone keeps its record, whose handle callers may still hold, but not its lockdown session's socket.
void markDetached(device_record &device)
{
    device.detached = true;
    const std::lock_guard lock(device.lock);
    endSession(device);
}

void onEvent(const idevice_event_t *event, void *)
{
    if (!event || !event->udid)
        return;
    const int32_t type = event->conn_type == CONNECTION_NETWORK ? interface_network : interface_usb;
    if (event->event == IDEVICE_DEVICE_ADD && !attachedRecord(event->udid, type)) {
        notify(newRecord(event->udid, type), message_attached);
    } else if (event->event == IDEVICE_DEVICE_REMOVE) {
        if (device_record *device = attachedRecord(event->udid, type)) {
            markDetached(*device);
            notify(device, message_detached);
        }
    }
}

int32_t deviceGoneOr(const device_record &device, int32_t code)
{
    return device.detached ? kAMDDeviceGone : code;
}

// Waits for the person's answer on the phone, then announces the phone anew, since a trusted phone is another one
// to the device library. Until the phone gives an answer, whatever failed is tried again: a phone that could not be
// reached, or was locked, a moment ago may answer now.
void pairInBackground(device_record *device)
{
    lockdownd_error_t result = LOCKDOWN_E_UNKNOWN_ERROR;
    const auto until = std::chrono::steady_clock::now() + pairPromptLimit;
    while (!device->detached && !registry().closing && std::chrono::steady_clock::now() < until) {
        result = LOCKDOWN_E_UNKNOWN_ERROR;
        {
            const std::lock_guard lock(device->lock);
            idevice_t phone = nullptr;
            lockdownd_client_t client = nullptr;
            // A phone that trusts this computer already is only announced anew, so that it is connected again.
            if (idevice_new_with_options(&phone, device->udid.c_str(), IDEVICE_LOOKUP_USBMUX) == IDEVICE_E_SUCCESS &&
                lockdownd_client_new(phone, &client, label) == LOCKDOWN_E_SUCCESS)
                result = lockdownd_validate_pair(client, nullptr) == LOCKDOWN_E_SUCCESS
                             ? LOCKDOWN_E_SUCCESS
                             : lockdownd_pair(client, nullptr);
            if (client)
                lockdownd_client_free(client);
            if (phone)
                idevice_free(phone);
        }
        if (result == LOCKDOWN_E_SUCCESS || result == LOCKDOWN_E_USER_DENIED_PAIRING)
            break;
        std::this_thread::sleep_for(pairPromptPause);
    }
    device->pairing = false;
    if (result != LOCKDOWN_E_SUCCESS || device->detached.exchange(true))
        return;
    notify(device, message_detached);
    notify(newRecord(device->udid, device->interfaceType), message_attached);
}

template <class Map>
auto found(Map &map, uint32_t handle) -> typename Map::mapped_type
{
    Registry &r = registry();
    const std::lock_guard lock(r.lock);
    const auto entry = map.find(handle);
    return entry == map.end() ? nullptr : entry->second;
}

template <class Map>
uint32_t stored(Map &map, typename Map::mapped_type value)
{
    Registry &r = registry();
    const std::lock_guard lock(r.lock);
    const uint32_t handle = r.nextHandle++;
    map.emplace(handle, std::move(value));
    return handle;
}

int32_t afcCode(afc_error_t error)
{
    switch (error) {
    case AFC_E_SUCCESS: return 0;
    // A connection that answered what no packet looks like is out of step with the phone: as good as gone.
    case AFC_E_OP_HEADER_INVALID:
    case AFC_E_UNKNOWN_PACKET_TYPE:
    case AFC_E_MUX_ERROR:
    case AFC_E_NOT_ENOUGH_DATA:
    case AFC_E_SERVICE_NOT_CONNECTED: return afc_connection_gone;
    default: return error;
    }
}

plist::Dictionary pairs(char **list)
{
    plist::Dictionary result;
    for (size_t i = 0; list && list[i] && list[i + 1]; i += 2)
        result[list[i]] = std::string(list[i + 1]);
    if (list)
        afc_dictionary_free(list);
    return result;
}

// A lockdown call waits for the phone as long as the library does. On a thread whose owner may ask it to stop, it
// runs on a thread of its own that the caller leaves once asked; the call then ends on its own, and `release` gives
// back what it made for nobody.
template <class Result>
int32_t stoppable(std::function<int32_t(Result &)> call, Result &result,
                  std::function<void(Result &)> release = nullptr)
{
    if (!callStopped)
        return call(result);
    struct Shared {
        std::mutex lock;
        std::condition_variable answered;
        std::optional<std::pair<int32_t, Result>> answer;
        bool left = false;
    };
    const auto shared = std::make_shared<Shared>();
    std::thread([shared, call = std::move(call), release = std::move(release)] {
        Result value{};
        const int32_t code = call(value);
        const std::lock_guard lock(shared->lock);
        if (shared->left) {
            if (release)
                release(value);
            return;
        }
        shared->answer.emplace(code, std::move(value));
        shared->answered.notify_all();
    }).detach();
    std::unique_lock lock(shared->lock);
    while (!shared->answered.wait_for(lock, stopPoll, [&] { return shared->answer.has_value(); }))
        if (callStopped()) {
            shared->left = true;
            return kAMDStopped;
        }
    result = std::move(shared->answer->second);
    return shared->answer->first;
}

int32_t startService(device_record &device, const std::string &service, bool unlockEscrowBag,
                     lockdownd_service_descriptor_t *descriptor)
{
    if (device.detached)
        return kAMDDeviceGone;
    if (!device.session)
        return kAMDNotConnected;
    const lockdownd_error_t result =
        unlockEscrowBag ? lockdownd_start_service_with_escrow_bag(device.session, service.c_str(), descriptor)
                        : lockdownd_start_service(device.session, service.c_str(), descriptor);
    switch (result) {
    case LOCKDOWN_E_SUCCESS: return kAMDSuccess;
    case LOCKDOWN_E_PASSWORD_PROTECTED: return kAMDPasswordProtected;
    case LOCKDOWN_E_INVALID_SERVICE: return kAMDInvalidService;
    case LOCKDOWN_E_SERVICE_LIMIT: return kAMDBusy;
    case LOCKDOWN_E_MUX_ERROR:
    case LOCKDOWN_E_RECEIVE_TIMEOUT: return deviceGoneOr(device, kAMDNotConnected);
    default: return deviceGoneOr(device, kAMDUndefinedError);
    }
}

// The daemon's event stream does not always come back when usbmuxd restarts, which desktops do at the first
// plug-in after the last unplug. While subscribed, the transport looks every little while whether the daemon lists
// a phone that the stream has not announced, and then subscribes anew, which announces every phone again.
class MultiplexerWatch
{
public:
    MultiplexerWatch() = default;
    MultiplexerWatch(const MultiplexerWatch &) = delete;
    MultiplexerWatch &operator=(const MultiplexerWatch &) = delete;
    ~MultiplexerWatch() { stop(); }

    void start()
    {
        stop();
        m_stopping = false;
        m_thread = std::thread([this] { run(); });
    }

    void stop()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    static constexpr std::chrono::milliseconds lookPause{500};

    static bool listsAnUnannouncedPhone()
    {
        usbmuxd_device_info_t *list = nullptr;
        const int count = usbmuxd_get_device_list(&list);
        bool unannounced = false;
        for (int index = 0; index < count && list; ++index) {
            const int32_t type = list[index].conn_type == CONNECTION_TYPE_NETWORK ? interface_network : interface_usb;
            if (!attachedRecord(list[index].udid, type))
                unannounced = true;
        }
        if (list)
            usbmuxd_device_list_free(&list);
        return unannounced;
    }

    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_wake.wait_for(lock, lookPause, [this] { return m_stopping; })) {
            lock.unlock();
            // A phone that was just plugged in may be listed a moment before its announcement: a second look
            // tells.
            if (listsAnUnannouncedPhone()) {
                m_unannouncedLooks++;
                if (m_unannouncedLooks > 1) {
                    idevice_event_unsubscribe();
                    idevice_event_subscribe(onEvent, nullptr);
                    m_unannouncedLooks = 0;
                }
            } else {
                m_unannouncedLooks = 0;
            }
            lock.lock();
        }
    }

    int m_unannouncedLooks = 0;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
};

MultiplexerWatch &multiplexerWatch()
{
    static MultiplexerWatch watch;
    return watch;
}

} // namespace

int32_t AMDeviceNotificationSubscribe(am_device_notification_callback callback, uint32_t, uint32_t, void *context,
                                      am_device_notification **subscription)
{
    // A phone that hangs up must not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    Registry &r = registry();
    {
        const std::lock_guard lock(r.notifying);
        r.callback = callback;
        r.context = context;
    }
    if (idevice_event_subscribe(onEvent, nullptr) != IDEVICE_E_SUCCESS)
        return kAMDUndefinedError;
    multiplexerWatch().start();
    static int token;
    *subscription = reinterpret_cast<am_device_notification *>(&token);
    return kAMDSuccess;
}

int32_t AMDeviceNotificationUnsubscribe(am_device_notification *)
{
    multiplexerWatch().stop();
    idevice_event_unsubscribe();
    Registry &r = registry();
    const std::lock_guard lock(r.notifying);
    r.callback = nullptr;
    r.context = nullptr;
    return kAMDSuccess;
}

int32_t AMDeviceGetInterfaceType(am_device device)
{
    return device ? device->interfaceType : 0;
}

int32_t AMDeviceConnect(am_device device)
{
    const std::lock_guard lock(device->lock);
    if (device->detached)
        return kAMDDeviceGone;
    if (device->device)
        return kAMDSuccess;
    return idevice_new_with_options(&device->device, device->udid.c_str(), IDEVICE_LOOKUP_USBMUX) == IDEVICE_E_SUCCESS
               ? kAMDSuccess
               : deviceGoneOr(*device, kAMDNotConnected);
}

int32_t AMDeviceDisconnect(am_device device)
{
    const std::lock_guard lock(device->lock);
    endSession(*device);
    return kAMDSuccess;
}

int32_t AMDeviceIsPaired(am_device device)
{
    char *record = nullptr;
    uint32_t length = 0;
    const bool paired = usbmuxd_read_pair_record(device->udid.c_str(), &record, &length) == 0 && record && length;
    std::free(record);
    return paired ? 1 : 0;
}

int32_t AMDeviceValidatePairing(am_device device)
{
    const std::lock_guard lock(device->lock);
    if (!device->device)
        return kAMDNotConnected;
    lockdownd_client_t client = nullptr;
    lockdownd_error_t result = lockdownd_client_new(device->device, &client, label);
    if (result == LOCKDOWN_E_SUCCESS)
        result = lockdownd_validate_pair(client, nullptr);
    if (client)
        lockdownd_client_free(client);
    return result == LOCKDOWN_E_SUCCESS ? kAMDSuccess : deviceGoneOr(*device, result);
}

int32_t AMDevicePair(am_device device)
{
    if (device->detached || device->pairing.exchange(true))
        return kAMDSuccess;
    Registry &r = registry();
    const std::lock_guard lock(r.lock);
    r.pairings.emplace_back(pairInBackground, device);
    return kAMDSuccess;
}

int32_t AMDeviceStartSession(am_device device)
{
    const std::lock_guard lock(device->lock);
    if (device->session)
        return kAMDSessionActive;
    if (!device->device)
        return kAMDNotConnected;
    const lockdownd_error_t result = lockdownd_client_new_with_handshake(device->device, &device->session, label);
    if (result == LOCKDOWN_E_SUCCESS)
        return kAMDSuccess;
    device->session = nullptr;
    return deviceGoneOr(*device, result);
}

int32_t AMDeviceStopSession(am_device device)
{
    const std::lock_guard lock(device->lock);
    endSession(*device);
    return kAMDSuccess;
}

plist::Value AMDeviceCopyValueWithError(am_device device, const std::string &domain, const std::string &key,
                                        int32_t *error)
{
    plist::Value value;
    const int32_t code = stoppable<plist::Value>(
        [device, domain, key](plist::Value &read) {
            const std::lock_guard lock(device->lock);
            int32_t result = kAMDNotConnected;
            lockdownd_client_t client = device->session;
            if (!client && device->device && lockdownd_client_new(device->device, &client, label) != LOCKDOWN_E_SUCCESS)
                client = nullptr;
            if (client) {
                plist_t node = nullptr;
                const lockdownd_error_t got =
                    lockdownd_get_value(client, domain.empty() ? nullptr : domain.c_str(), key.c_str(), &node);
                result = got == LOCKDOWN_E_SUCCESS ? kAMDSuccess : got;
                read = plist::fromLibplist(node);
                if (node)
                    plist_free(node);
                if (client != device->session)
                    lockdownd_client_free(client);
            }
            return result ? deviceGoneOr(*device, result) : result;
        },
        value);
    if (error)
        *error = code;
    return value;
}

int32_t AMDeviceSecureStartService(am_device device, const std::string &service, bool unlockEscrowBag,
                                   uint32_t *connection)
{
    *connection = 0;
    return stoppable<uint32_t>(
        [device, service, unlockEscrowBag](uint32_t &started) {
            const std::lock_guard lock(device->lock);
            lockdownd_service_descriptor_t descriptor = nullptr;
            if (const int32_t code = startService(*device, service, unlockEscrowBag, &descriptor))
                return code;
            std::shared_ptr<ServiceConnection> opened = ServiceConnection::open(device->device, *descriptor);
            lockdownd_service_descriptor_free(descriptor);
            if (!opened)
                return deviceGoneOr(*device, kAMDNotConnected);
            started = stored(registry().connections, std::move(opened));
            return kAMDSuccess;
        },
        *connection, [](uint32_t &started) { AMDServiceConnectionInvalidate(started); });
}

std::shared_ptr<ServiceStream> AMDServiceConnectionStream(uint32_t connection)
{
    return found(registry().connections, connection);
}

int32_t AMDServiceConnectionInvalidate(uint32_t connection)
{
    Registry &r = registry();
    const std::lock_guard lock(r.lock);
    r.connections.erase(connection);
    return kAMDSuccess;
}

int32_t AFCConnectionOpen(am_device device, uint32_t *afc)
{
    *afc = 0;
    return stoppable<uint32_t>(
        [device](uint32_t &opened) {
            const std::lock_guard lock(device->lock);
            lockdownd_service_descriptor_t descriptor = nullptr;
            if (const int32_t code = startService(*device, "com.apple.afc", false, &descriptor))
                return code;
            auto connection = std::make_shared<AfcConnection>();
            const afc_error_t result = afc_client_new(device->device, descriptor, &connection->client);
            lockdownd_service_descriptor_free(descriptor);
            if (result != AFC_E_SUCCESS)
                return afcCode(result);
            opened = stored(registry().afcs, std::move(connection));
            return kAMDSuccess;
        },
        *afc, [](uint32_t &opened) { AFCConnectionClose(opened); });
}

int32_t AFCConnectionClose(uint32_t afc)
{
    Registry &r = registry();
    const std::lock_guard lock(r.lock);
    r.afcs.erase(afc);
    return kAMDSuccess;
}

// The file service's calls wait for the phone's answer without a limit of their own. Each runs on a thread of its
// own with buffers of its own, and a caller that has waited the limit, or whose thread is asked to stop, gives the
// connection up as lost; the thread ends once the connection does.
template <class Result>
int32_t answeredInTime(uint32_t afc, std::function<afc_error_t(afc_client_t, Result &)> call, Result &result)
{
    const auto connection = found(registry().afcs, afc);
    if (!connection)
        return afc_connection_gone;
    auto task =
        std::make_shared<std::packaged_task<std::pair<afc_error_t, Result>()>>([connection, call = std::move(call)] {
            Result answer{};
            const afc_error_t error = call(connection->client, answer);
            return std::pair{error, std::move(answer)};
        });
    auto answer = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    const auto until = std::chrono::steady_clock::now() + afcReplyLimit;
    while (answer.wait_for(stopPoll) != std::future_status::ready)
        if (std::chrono::steady_clock::now() >= until || (callStopped && callStopped()))
            return afc_connection_gone;
    auto [error, value] = answer.get();
    result = std::move(value);
    return afcCode(error);
}

StopCheck::StopCheck(std::function<bool()> stopped) : m_outer(std::exchange(callStopped, std::move(stopped))) {}

StopCheck::~StopCheck()
{
    callStopped = std::move(m_outer);
}

int32_t AFCFileRefOpen(uint32_t afc, const std::string &path, uint64_t *file)
{
    return answeredInTime<uint64_t>(
        afc,
        [path](afc_client_t client, uint64_t &opened) {
            return afc_file_open(client, path.c_str(), AFC_FOPEN_RDONLY, &opened);
        },
        *file);
}

int32_t AFCFileRefRead(uint32_t afc, uint64_t file, char *buffer, uint32_t *length)
{
    std::string bytes;
    const int32_t code = answeredInTime<std::string>(
        afc,
        [file, wanted = *length](afc_client_t client, std::string &read) {
            read.resize(wanted);
            uint32_t count = 0;
            const afc_error_t error = afc_file_read(client, file, read.data(), wanted, &count);
            read.resize(std::min(count, wanted));
            return error;
        },
        bytes);
    std::copy(bytes.begin(), bytes.end(), buffer);
    *length = static_cast<uint32_t>(bytes.size());
    return code;
}

int32_t AFCFileRefClose(uint32_t afc, uint64_t file)
{
    int unused = 0;
    return answeredInTime<int>(
        afc, [file](afc_client_t client, int &) { return afc_file_close(client, file); }, unused);
}

int32_t AFCFileInfoOpen(uint32_t afc, const std::string &path, plist::Dictionary *info)
{
    return answeredInTime<plist::Dictionary>(
        afc,
        [path](afc_client_t client, plist::Dictionary &values) {
            char **list = nullptr;
            const afc_error_t error = afc_get_file_info(client, path.c_str(), &list);
            values = pairs(list);
            return error;
        },
        *info);
}

int32_t AFCDeviceInfoOpen(uint32_t afc, plist::Dictionary *info)
{
    return answeredInTime<plist::Dictionary>(
        afc,
        [](afc_client_t client, plist::Dictionary &values) {
            char **list = nullptr;
            const afc_error_t error = afc_get_device_info(client, &list);
            values = pairs(list);
            return error;
        },
        *info);
}

std::vector<std::string> &multiplexerFiles()
{
    static std::vector<std::string> files{"/var/run/usbmuxd", "/usr/sbin/usbmuxd"};
    return files;
}

bool multiplexerAvailable()
{
    if (std::getenv("USBMUXD_SOCKET_ADDRESS"))
        return true;
    return std::ranges::any_of(multiplexerFiles(), [](const std::string &file) {
        struct stat status {
        };
        return ::stat(file.c_str(), &status) == 0;
    });
}

void setMultiplexerFiles(std::vector<std::string> files)
{
    multiplexerFiles() = std::move(files);
}

} // namespace transport
