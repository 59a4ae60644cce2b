#include "platform/device_transport.h"

#include "platform/linux/cut_wait.h"
#include "platform/pairing_certificates.h"

#include <dlfcn.h>
#include <libimobiledevice/afc.h>
#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>
#include <netdb.h>
#include <openssl/crypto.h>
#include <plist/plist.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <usbmuxd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace transport {
class LockdownLink;
}

struct transport::device_record {
    device_record();
    ~device_record();
    device_record(const device_record &) = delete;
    device_record &operator=(const device_record &) = delete;

    std::string udid;
    int32_t interfaceType = transport::interface_usb;
    std::atomic<bool> detached{false};
    std::atomic<bool> pairing{false};
    std::atomic<bool> pairingRefused{false};
    // One lockdown conversation at a time per phone; waited for within the caller's stop (`heldUnlessStopped`).
    std::timed_mutex lock;
    idevice_t device = nullptr;
    // Records live as long as the registry, since handles of them stay in use until the phone is gone.
    std::unique_ptr<transport::LockdownLink> session;
    // The session was ended because an answer did not come whole: the next request starts another.
    bool sessionCut = false;
    // A connection's pair record and validated conversation, kept from its pairing check for the session it starts:
    // a daemon slow to answer costs one record and one connection a connection, not three and two. Dropped as the
    // next connection begins, and with the session.
    std::unique_ptr<transport::LockdownLink> validated;
    std::mutex keptLock;
    std::shared_ptr<void> keptRecord;
};

namespace transport {
namespace {

constexpr const char *label = "Lumeno";
// How often a wait for the phone looks at its thread's stop request.
constexpr auto stopPoll = std::chrono::milliseconds(50);
// How long after a phone's connection closes its unplug may still be announced.
constexpr auto unplugGrace = std::chrono::seconds(1);
// The most room one read of an answer adds: an answer takes memory as its bytes come, whatever length it announced.
constexpr size_t receivePiece = size_t{64} * 1024;
// The most that one send hands over: a socket that polls writable has room for at least a quarter of its buffer, far
// more than this.
constexpr size_t sendPiece = 16384;
// Far above the daemon's list of every phone it carries.
constexpr uint32_t largestListing = 1u << 20;

thread_local std::function<bool()> callStopped;
// What the daemon said to this thread's last request for a connection to a phone's port: the socket, or the negative
// error number of its failure (`usbmuxd_connect` below).
thread_local int lastConnectResult = 0;
// Whether the daemon gave its list to this thread's last lookup of a phone (`usbmuxd_get_device` below).
thread_local bool lastLookupListed = false;
// The pair record that this thread's handshake with a phone is made with, read from the daemon already: the device
// library, which asks the daemon for it again at each handshake, is given it (`usbmuxd_read_pair_record` below).
thread_local const std::string *handshakeRecord = nullptr;
// Set once a lockdown request of the thread went unanswered, while its owner wants the phone waited for once.
thread_local std::shared_ptr<std::atomic<bool>> callSilence;

bool silenceWasMet()
{
    return callSilence && callSilence->load();
}

// A request's result, with the silence it tells noted for the thread's later requests: a request left unanswered
// for a whole reply limit since it was `asked`. One that failed at once, as on a connection the phone dropped, cost
// no wait, and the next request makes the connection anew.
int32_t noted(int32_t code, std::chrono::steady_clock::time_point asked)
{
    if (code == kAMDNoAnswer && callSilence && std::chrono::steady_clock::now() - asked >= lockdownReplyLimit)
        *callSilence = true;
    return code;
}

constexpr auto pairPromptPause = std::chrono::seconds(1);
// The pause past the prompt's window: a phone left at its prompt costs a question every few seconds.
constexpr auto pairPromptLaterPause = std::chrono::seconds(5);

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistNode = std::unique_ptr<void, PlistFree>;

std::string stringIn(plist_t dictionary, const char *key)
{
    const plist_t item = dictionary ? plist_dict_get_item(dictionary, key) : nullptr;
    char *text = nullptr;
    if (item && plist_get_node_type(item) == PLIST_STRING)
        plist_get_string_val(item, &text);
    std::string result = text ? text : "";
    std::free(text);
    return result;
}

// The XML form of a property list; empty where it has none.
std::string xmlOf(plist_t node)
{
    char *xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(node, &xml, &length);
    std::string text = xml ? std::string(xml, length) : std::string();
    plist_to_xml_free(xml);
    return text;
}

bool trueIn(plist_t dictionary, const char *key)
{
    const plist_t item = dictionary ? plist_dict_get_item(dictionary, key) : nullptr;
    uint8_t value = 0;
    if (item && plist_get_node_type(item) == PLIST_BOOLEAN)
        plist_get_bool_val(item, &value);
    return value != 0;
}

// The codes of lockdown's error names, as the device library gives them.
lockdownd_error_t lockdownError(const std::string &name)
{
    static const std::map<std::string, lockdownd_error_t> codes{
        {"InvalidResponse", LOCKDOWN_E_INVALID_RESPONSE},
        {"MissingKey", LOCKDOWN_E_MISSING_KEY},
        {"MissingValue", LOCKDOWN_E_MISSING_VALUE},
        {"GetProhibited", LOCKDOWN_E_GET_PROHIBITED},
        {"SetProhibited", LOCKDOWN_E_SET_PROHIBITED},
        {"RemoveProhibited", LOCKDOWN_E_REMOVE_PROHIBITED},
        {"ImmutableValue", LOCKDOWN_E_IMMUTABLE_VALUE},
        {"PasswordProtected", LOCKDOWN_E_PASSWORD_PROTECTED},
        {"UserDeniedPairing", LOCKDOWN_E_USER_DENIED_PAIRING},
        {"PairingDialogResponsePending", LOCKDOWN_E_PAIRING_DIALOG_RESPONSE_PENDING},
        {"MissingHostID", LOCKDOWN_E_MISSING_HOST_ID},
        {"InvalidHostID", LOCKDOWN_E_INVALID_HOST_ID},
        {"SessionActive", LOCKDOWN_E_SESSION_ACTIVE},
        {"SessionInactive", LOCKDOWN_E_SESSION_INACTIVE},
        {"MissingSessionID", LOCKDOWN_E_MISSING_SESSION_ID},
        {"InvalidSessionID", LOCKDOWN_E_INVALID_SESSION_ID},
        {"MissingService", LOCKDOWN_E_MISSING_SERVICE},
        {"InvalidService", LOCKDOWN_E_INVALID_SERVICE},
        {"ServiceLimit", LOCKDOWN_E_SERVICE_LIMIT},
        {"MissingPairRecord", LOCKDOWN_E_MISSING_PAIR_RECORD},
        {"SavePairRecordFailed", LOCKDOWN_E_SAVE_PAIR_RECORD_FAILED},
        {"InvalidPairRecord", LOCKDOWN_E_INVALID_PAIR_RECORD},
        {"InvalidActivationRecord", LOCKDOWN_E_INVALID_ACTIVATION_RECORD},
        {"MissingActivationRecord", LOCKDOWN_E_MISSING_ACTIVATION_RECORD},
        {"ServiceProhibited", LOCKDOWN_E_SERVICE_PROHIBITED},
        {"EscrowLocked", LOCKDOWN_E_ESCROW_LOCKED},
        {"PairingProhibitedOverThisConnection", LOCKDOWN_E_PAIRING_PROHIBITED_OVER_THIS_CONNECTION},
        {"FMiPProtected", LOCKDOWN_E_FMIP_PROTECTED},
        {"MCProtected", LOCKDOWN_E_MC_PROTECTED},
        {"MCChallengeRequired", LOCKDOWN_E_MC_CHALLENGE_REQUIRED},
    };
    const auto code = codes.find(name);
    return code == codes.end() ? LOCKDOWN_E_UNKNOWN_ERROR : code->second;
}

// The pair record that the daemon keeps for the phone: null when it says it keeps none, nothing when it failed or did
// not answer within its limit, or before the caller's stop, the phone's unplug (`gone`) or the program's end.
std::optional<PlistNode> pairRecord(const std::string &udid, const std::atomic<bool> &gone);
// This computer's identifier as the daemon keeps it; empty when it keeps none, nothing when it did not answer.
std::optional<std::string> systemBuid();
// Whether the daemon saved the pair record; nothing when it did not answer, as above.
std::optional<bool> pairRecordSaved(const std::string &udid, uint32_t deviceId, const std::string &xml,
                                    const std::atomic<bool> &gone);
// The pair record kept for the phone's connection under way, as its own node; null where none is kept.
PlistNode keptPairRecord(device_record &phone)
{
    const std::lock_guard held(phone.keptLock);
    return PlistNode(phone.keptRecord ? plist_copy(phone.keptRecord.get()) : nullptr);
}
// Keeps a copy of the record for the connection under way; null drops the one kept.
void keepPairRecord(device_record &phone, plist_t record)
{
    const std::lock_guard held(phone.keptLock);
    phone.keptRecord = record ? std::shared_ptr<void>(plist_copy(record), plist_free) : nullptr;
}
// A connection to a port of the phone, which the daemon makes: null where it refused it, nothing where it did not
// answer within its limit, or before the caller's stop, the phone's unplug or the program's end.
std::optional<idevice_connection_t> connectionThroughDaemon(const device_record &phone, uint16_t port);

// Whether the daemon still lists the phone; nothing when the daemon has not answered by `until`, the phone's unplug,
// the caller's stop or the program's end.
std::optional<bool> listed(const device_record &device, std::chrono::steady_clock::time_point until);
// A connection of the phone's found closed: where the daemon lists the phone no more, it was unplugged, and its
// unplug is announced at once, however long the daemon takes to announce it; where it lists it, `stillListed` is set.
void lookForUnplug(device_record &device, std::shared_ptr<std::atomic<bool>> stillListed = nullptr);
// Announces the phone gone, on a thread of its own, unless it is gone already.
void announceGone(device_record &device);
// The pair record the phone's session was started with; empty where it has none. Under the phone's lock.
const std::string &sessionRecordOf(const device_record &device);

// Moves the connection into TLS. The device library waits for the phone's handshake without a limit; should the
// phone not have finished it by the moment given, or be unplugged, or the caller's thread be asked to stop, the
// connection's socket is shut, which ends the handshake as failed.
bool handshakeWithin(idevice_connection_t connection, std::chrono::steady_clock::time_point until,
                     const std::atomic<bool> &gone, const std::string &record)
{
    int socket = -1;
    if (idevice_connection_get_fd(connection, &socket) != IDEVICE_E_SUCCESS)
        return false;
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    bool shut = false;
    const std::function<bool()> stopped = callStopped;
    std::thread watch([&] {
        std::unique_lock held(lock);
        while (!ended.wait_for(held, stopPoll, [&] { return done; })) {
            if (std::chrono::steady_clock::now() >= until || gone || (stopped && stopped())) {
                shut = true;
                ::shutdown(socket, SHUT_RDWR);
                return;
            }
        }
    });
    handshakeRecord = record.empty() ? nullptr : &record;
    const bool shaken = idevice_connection_enable_ssl(connection) == IDEVICE_E_SUCCESS;
    handshakeRecord = nullptr;
    {
        const std::lock_guard held(lock);
        done = true;
    }
    ended.notify_all();
    watch.join();
    return shaken && !shut;
}

// The bytes of one started service. A send waits for the phone to take bytes, then hands over no more than the
// connection's buffer has room for then, so that a phone that stops reading never holds the sender.
class ServiceConnection final : public ServiceStream
{
public:
    /// Connects to the service the descriptor names, with TLS when it asks for it; null when that fails, with
    /// `failure` saying how: the connection refused, the daemon that did not make it within its limit, or no answer.
    /// The handshake is the phone's answer to the start: it is held to the same limit, and ends at the unplug.
    static std::shared_ptr<ServiceConnection> open(device_record &device, const lockdownd_service_descriptor &service,
                                                   int32_t &failure)
    {
        const std::optional<idevice_connection_t> made = connectionThroughDaemon(device, service.port);
        failure = !made ? kAMDDaemonFailed : !*made ? kAMDConnectionRefused : kAMDNoAnswer;
        if (!made || !*made)
            return nullptr;
        idevice_connection_t connection = *made;
        auto opened = std::shared_ptr<ServiceConnection>(new ServiceConnection(connection));
        if (service.ssl_enabled && !handshakeWithin(connection, std::chrono::steady_clock::now() + lockdownReplyLimit,
                                                    device.detached, sessionRecordOf(device)))
            return nullptr;
        opened->m_phone = &device;
        opened->m_encrypted = service.ssl_enabled != 0;
        if (idevice_connection_get_fd(connection, &opened->m_socket) != IDEVICE_E_SUCCESS)
            return nullptr;
        return opened;
    }
    /// The plain stream of a connection already made, which it now owns; null when its socket cannot be had.
    static std::unique_ptr<ServiceConnection> taking(idevice_connection_t connection)
    {
        std::unique_ptr<ServiceConnection> taken(new ServiceConnection(connection));
        if (idevice_connection_get_fd(connection, &taken->m_socket) != IDEVICE_E_SUCCESS)
            return nullptr;
        return taken;
    }
    ~ServiceConnection() override { idevice_disconnect(m_connection); }
    ServiceConnection(const ServiceConnection &) = delete;
    ServiceConnection &operator=(const ServiceConnection &) = delete;

    long sendSome(const char *bytes, size_t length, std::chrono::milliseconds wait) override
    {
        return seen(sendOnce(bytes, length, wait));
    }

    [[nodiscard]] bool bytesBegun() const override { return m_recordBegun; }

    [[nodiscard]] bool stillPluggedIn() const override { return *m_stillListed; }

    long receiveSome(char *buffer, size_t capacity, std::chrono::milliseconds wait) override
    {
        return seen(receiveOnce(buffer, capacity, wait));
    }

private:
    explicit ServiceConnection(idevice_connection_t connection) : m_connection(connection) {}

    // A connection found closed looks once whether its phone was unplugged.
    long seen(long result)
    {
        if (result == closed && m_phone && !m_closedSeen) {
            m_closedSeen = true;
            lookForUnplug(*m_phone, m_stillListed);
        }
        return result;
    }

    long sendOnce(const char *bytes, size_t length, std::chrono::milliseconds wait)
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

    long receiveOnce(char *buffer, size_t capacity, std::chrono::milliseconds wait)
    {
        uint32_t received = 0;
        const auto room = static_cast<uint32_t>(std::min<size_t>(capacity, 1u << 30));
        if (m_encrypted)
            return receiveDecrypted(buffer, capacity, wait);
        const idevice_error_t result = idevice_connection_receive_timeout(m_connection, buffer, room, &received,
                                                                          static_cast<unsigned>(wait.count()));
        if (received > 0)
            return received;
        return result == IDEVICE_E_SUCCESS || result == IDEVICE_E_TIMEOUT ? nothingYet : closed;
    }

    // The device library drops what it decrypted for a read whose short wait ends before all that it asked for came,
    // and its read without a wait fails alike on a record only begun and on a TLS that the phone has closed.
    // Encrypted, a read waits for the socket, then asks for one byte with a short wait, which a record only begun
    // keeps waiting and a closed TLS fails at once; then it takes the rest of the record, so that nothing decrypted
    // stays behind where a wait for the socket cannot see it. What the caller has no room for waits here for its next
    // read.
    long receiveDecrypted(char *buffer, size_t capacity, std::chrono::milliseconds wait)
    {
        if (m_decrypted.empty()) {
            if (m_tlsEnded)
                return closed;
            pollfd ready{m_socket, POLLIN, 0};
            const int count = TEMP_FAILURE_RETRY(::poll(&ready, 1, static_cast<int>(wait.count())));
            if (count < 0 || (ready.revents & (POLLERR | POLLNVAL)))
                return closed;
            if (count == 0)
                return nothingYet;
            const bool dataBegun = aDataRecordBegins();
            const long taken = takeRecord();
            m_recordBegun = taken == nothingYet ? m_recordBegun || dataBegun : false;
            if (taken != 1)
                return taken;
        }
        const size_t count = std::min(capacity, m_decrypted.size() - m_taken);
        std::memcpy(buffer, m_decrypted.data() + m_taken, count);
        m_taken += count;
        if (m_taken == m_decrypted.size())
            m_decrypted.clear();
        return static_cast<long>(count);
    }

    // A record's first byte, with a short wait, then the rest of the record into `m_decrypted`: 1 when it came,
    // else nothing yet or closed.
    long takeRecord()
    {
        char first = 0;
        uint32_t got = 0;
        const idevice_error_t result =
            idevice_connection_receive_timeout(m_connection, &first, 1, &got, firstByteWaitMs);
        if (got == 0)
            return result == IDEVICE_E_SUCCESS || result == IDEVICE_E_TIMEOUT ? nothingYet : closed;
        m_decrypted.resize(decryptedPiece);
        m_decrypted[0] = first;
        // A record of one byte leaves nothing more to take, and TLS then reads on into the next record, which is no
        // failure. When that next record had come whole and gave nothing, it was the phone's close notice (or an
        // alert), gone from the socket where no later wait can see it: the connection ends once this record is taken.
        const bool wholeRecordWaiting = aWholeRecordWaits();
        uint32_t rest = 0;
        (void)idevice_connection_receive(m_connection, m_decrypted.data() + 1, decryptedPiece - 1, &rest);
        m_tlsEnded = rest == 0 && wholeRecordWaiting && !aWholeRecordWaits();
        m_decrypted.resize(1 + rest);
        m_taken = 0;
        return 1;
    }

    // Whether the socket's next bytes begin a record of the phone's data that has not come whole.
    [[nodiscard]] bool aDataRecordBegins() const
    {
        unsigned char type = 0;
        return TEMP_FAILURE_RETRY(::recv(m_socket, &type, 1, MSG_PEEK | MSG_DONTWAIT)) == 1 &&
               type == applicationData && !aWholeRecordWaits();
    }

    // Whether the socket holds at least one whole TLS record: its header (a type, a version, a 16-bit length) and
    // as many bytes as that length says.
    [[nodiscard]] bool aWholeRecordWaits() const
    {
        std::array<unsigned char, recordHeader> header{};
        if (TEMP_FAILURE_RETRY(::recv(m_socket, header.data(), header.size(), MSG_PEEK | MSG_DONTWAIT)) !=
            static_cast<ssize_t>(header.size()))
            return false;
        int waiting = 0;
        return ::ioctl(m_socket, FIONREAD, &waiting) == 0 &&
               static_cast<size_t>(waiting) >= recordHeader + ((size_t{header[3]} << 8) | header[4]);
    }

    // Larger than the most that one TLS record holds.
    static constexpr uint32_t decryptedPiece = 64u * 1024;
    // The wait of a record's first byte once the socket has bytes: a record whose bytes have come is read at once.
    static constexpr unsigned firstByteWaitMs = 1;
    static constexpr size_t recordHeader = 5;
    static constexpr unsigned char applicationData = 23;
    idevice_connection_t m_connection;
    int m_socket = -1;
    // The phone of a service's connection; lockdown's own looks for the unplug where it reads.
    device_record *m_phone = nullptr;
    bool m_closedSeen = false;
    // The daemon listed the phone once the connection was found closed; set on the thread that asked.
    std::shared_ptr<std::atomic<bool>> m_stillListed = std::make_shared<std::atomic<bool>>(false);
    bool m_encrypted = false;
    std::string m_decrypted;
    size_t m_taken = 0;
    // TLS read the phone's close behind the last record taken.
    bool m_tlsEnded = false;
    // TLS holds the beginning of a data record whose rest has not come.
    bool m_recordBegun = false;
};

// Whether a wait for the phone is over: its moment has come, the phone is gone, or the caller's thread is asked to
// stop.
bool waitOver(std::chrono::steady_clock::time_point now, std::chrono::steady_clock::time_point until,
              const std::atomic<bool> &gone)
{
    return now >= until || gone || (callStopped && callStopped());
}

// Hands all the bytes over as the phone takes them, until the wait is over: looked at before every wait, whatever
// the last one took. `handedOver`, when given, tells whether the phone took any of them.
SendEnd sendWithin(ServiceStream &stream, std::string_view bytes, std::chrono::steady_clock::time_point until,
                   const std::atomic<bool> &gone, bool *handedOver = nullptr)
{
    const auto nextWait = [&](std::optional<long> taken) -> std::optional<std::chrono::milliseconds> {
        if (handedOver && taken > 0)
            *handedOver = true;
        const auto now = std::chrono::steady_clock::now();
        if (waitOver(now, until, gone))
            return std::nullopt;
        return std::min<std::chrono::milliseconds>(stopPoll, std::chrono::ceil<std::chrono::milliseconds>(until - now));
    };
    return sendWhole(stream, bytes, nextWait);
}

// Reads exactly `count` bytes as they come, until the moment given or until `over` tells.
bool receiveWhole(ServiceStream &stream, std::string &bytes, size_t count, std::chrono::steady_clock::time_point until,
                  const std::function<bool()> &over)
{
    const size_t start = bytes.size();
    for (size_t have = 0; have < count;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until || over())
            return false;
        const auto wait =
            std::min<std::chrono::milliseconds>(stopPoll, std::chrono::ceil<std::chrono::milliseconds>(until - now));
        // The room grows with what came, not on the length the phone announced.
        const size_t room = std::min(count - have, receivePiece);
        bytes.resize(start + have + room);
        const long got = stream.receiveSome(bytes.data() + start + have, room, wait);
        have += static_cast<size_t>(std::max(got, 0L));
        bytes.resize(start + have);
        if (got == ServiceStream::closed)
            return false;
    }
    return true;
}

// The daemon closes a phone's connections before it announces the phone gone, at times seconds before: a connection
// found closed asks the daemon's listing, which leaves an unplugged phone out at once, and the unplug is announced
// then. A phone still listed is plugged in and hung up itself. Only where the daemon does not answer does the
// connection wait a moment for the announcement, so that a phone pulled out is told as one.
void awaitUnplug(device_record &device)
{
    if (device.detached)
        return;
    const auto until = std::chrono::steady_clock::now() + unplugGrace;
    const std::optional<bool> stillListed = listed(device, until);
    if (stillListed == true)
        return;
    if (stillListed == false)
        announceGone(device);
    while (!waitOver(std::chrono::steady_clock::now(), until, device.detached))
        std::this_thread::sleep_for(stopPoll / 5);
}

} // namespace

// A conversation with the phone's lockdown service. Its messages, a 4-byte big-endian length and an XML property
// list, are framed here and read as their bytes come, in pieces as small as the phone sends them. Pairing is spoken
// here too, with certificates made on this computer. The device library connects, and encrypts a session with the
// pair record that the daemon keeps.
class LockdownLink
{
public:
    /// A conversation with the phone's lockdown, whose waits for the phone end once it is gone: a phone announced
    /// unplugged answers no more, though the daemon may leave its connection open for a while.
    static lockdownd_error_t open(idevice_t device, std::unique_ptr<LockdownLink> &link, device_record &phone)
    {
        if (!device)
            return LOCKDOWN_E_UNKNOWN_ERROR;
        const std::optional<idevice_connection_t> made = connectionThroughDaemon(phone, lockdownPort);
        if (!made)
            return daemonSilent;
        // The daemon refuses a connection to a phone it has let go of.
        if (!*made) {
            awaitUnplug(phone);
            return refused;
        }
        idevice_connection_t connection = *made;
        std::unique_ptr<ServiceConnection> stream = ServiceConnection::taking(connection);
        if (!stream)
            return LOCKDOWN_E_UNKNOWN_ERROR;
        link.reset(new LockdownLink(std::move(stream), connection, phone));
        idevice_get_handle(device, &link->m_deviceId);
        return LOCKDOWN_E_SUCCESS;
    }

    /// What `open` gives where the connection to lockdown was refused, and where the daemon did not make it in time.
    static constexpr lockdownd_error_t refused = LOCKDOWN_E_MUX_ERROR;
    static constexpr lockdownd_error_t daemonSilent = LOCKDOWN_E_RECEIVE_TIMEOUT;

    ~LockdownLink() = default;
    LockdownLink(const LockdownLink &) = delete;
    LockdownLink &operator=(const LockdownLink &) = delete;

    // An answer did not come whole: whatever is read next may be the rest of it.
    [[nodiscard]] bool lost() const { return m_lost; }
    // The pair record the session was started with, as the daemon keeps it: the phone's services are encrypted with
    // it too.
    [[nodiscard]] const std::string &record() const { return m_record; }
    // What the phone did instead of answering: it closed the connection, or it let the limit pass or said nothing
    // that answers.
    [[nodiscard]] int32_t unanswered() const { return m_hungUp ? kAMDHungUp : kAMDNoAnswer; }
    // The last request could not be made, or its end not kept, because the daemon did not answer ours: the phone was
    // asked nothing, and told nothing of its trust.
    [[nodiscard]] bool daemonFailed() const { return m_daemonFailed; }

    // A request that begins with this computer's label; the caller adds the rest in the order the phone is used to.
    static PlistNode request()
    {
        PlistNode message(plist_new_dict());
        plist_dict_set_item(message.get(), "Label", plist_new_string(label));
        return message;
    }

    // Sends the request and reads its answer whole; an answer that names an error gives that error's code. An answer
    // to another request (the phone names the request it answers) is not this one's: the conversation is out of step.
    lockdownd_error_t ask(const PlistNode &message, PlistNode &answer)
    {
        answer.reset();
        m_daemonFailed = false;
        if (m_lost)
            return LOCKDOWN_E_MUX_ERROR;
        const std::string xml = xmlOf(message.get());
        std::string frame = bigEndianLength(static_cast<uint32_t>(xml.size()));
        frame.append(xml);
        const auto until = std::min(std::chrono::steady_clock::now() + lockdownReplyLimit, m_deadline);
        // A phone that stops reading holds the request only until the moment given, its unplug or the caller's stop.
        // A request of which the phone took nothing, as one whose caller stopped while it waited for the phone,
        // leaves the conversation in step for the next one.
        bool handedOver = false;
        if (const SendEnd sent = sendWithin(*m_stream, frame, until, m_gone, &handedOver); sent != SendEnd::whole) {
            m_lost = sent == SendEnd::closed || handedOver;
            if (sent == SendEnd::closed) {
                m_hungUp = true;
                awaitUnplug(m_phone);
            }
            return LOCKDOWN_E_MUX_ERROR;
        }
        std::string bytes;
        if (lockdownd_error_t error = receive(bytes, 4, until))
            return error;
        const uint32_t size = bigEndianLength(bytes);
        if (size == 0 || size > largestAnswer) {
            m_lost = true;
            return LOCKDOWN_E_PLIST_ERROR;
        }
        bytes.clear();
        if (lockdownd_error_t error = receive(bytes, size, until))
            return error;
        plist_t parsed = nullptr;
        plist_from_memory(bytes.data(), size, &parsed);
        answer.reset(parsed);
        // Bytes that mean nothing are no answer, and leave no telling where the next one begins.
        if (!parsed || plist_get_node_type(parsed) != PLIST_DICT) {
            m_lost = true;
            return LOCKDOWN_E_PLIST_ERROR;
        }
        if (stringIn(parsed, "Request") != stringIn(message.get(), "Request"))
            return outOfStep();
        if (plist_dict_get_item(parsed, "Error"))
            return lockdownError(stringIn(parsed, "Error"));
        return LOCKDOWN_E_SUCCESS;
    }

    // Asks the phone what it is, then opens an encrypted session with this computer's pair record. Its three requests
    // and the handshake are held to one reply limit in all, so that a phone that drips through each of them holds the
    // phone's lock no longer than one request does.
    lockdownd_error_t startSession(const std::string &udid)
    {
        m_deadline = std::chrono::steady_clock::now() + lockdownReplyLimit;
        const lockdownd_error_t result = sessionStart(udid);
        m_deadline = std::chrono::steady_clock::time_point::max();
        return result;
    }

    // Asks the phone what it is: an answer that names lockdown is the phone's.
    lockdownd_error_t queryType()
    {
        PlistNode answer;
        PlistNode query = request();
        plist_dict_set_item(query.get(), "Request", plist_new_string("QueryType"));
        if (lockdownd_error_t error = ask(query, answer))
            return error;
        return stringIn(answer.get(), "Type") == "com.apple.mobile.lockdown" ? LOCKDOWN_E_SUCCESS
                                                                             : LOCKDOWN_E_INVALID_SERVICE;
    }

    lockdownd_error_t sessionStart(const std::string &udid)
    {
        if (lockdownd_error_t error = queryType())
            return error;
        PlistNode answer;
        PlistNode version = request();
        plist_dict_set_item(version.get(), "Key", plist_new_string("ProductVersion"));
        plist_dict_set_item(version.get(), "Request", plist_new_string("GetValue"));
        if (lockdownd_error_t error = ask(version, answer))
            return error;
        const std::optional<PlistNode> record = pairRecordNoted(udid);
        if (!record)
            return LOCKDOWN_E_MUX_ERROR;
        if (!*record)
            return LOCKDOWN_E_INVALID_CONF;
        m_record = xmlOf(record->get());
        PlistNode start = request();
        plist_dict_set_item(start.get(), "Request", plist_new_string("StartSession"));
        plist_dict_set_item(start.get(), "HostID", plist_new_string(stringIn(record->get(), "HostID").c_str()));
        plist_dict_set_item(start.get(), "SystemBUID", plist_new_string(stringIn(record->get(), "SystemBUID").c_str()));
        if (lockdownd_error_t error = ask(start, answer))
            return error;
        if (trueIn(answer.get(), "EnableSessionSSL")) {
            // A handshake that did not end is no answer of the phone's, and leaves the connection in no known state.
            if (!handshakeWithin(m_connection, m_deadline, m_gone, m_record)) {
                m_lost = true;
                return LOCKDOWN_E_SSL_ERROR;
            }
            m_encrypted = true;
        }
        return LOCKDOWN_E_SUCCESS;
    }

    // Shows the phone this computer's pair record, without its private keys.
    lockdownd_error_t validatePair(const std::string &udid)
    {
        const std::optional<PlistNode> record = pairRecordNoted(udid);
        if (!record)
            return LOCKDOWN_E_MUX_ERROR;
        if (!*record)
            return LOCKDOWN_E_INVALID_CONF;
        PlistNode message = request();
        plist_dict_set_item(message.get(), "PairRecord", withoutPrivateKeys(record->get()));
        plist_dict_set_item(message.get(), "Request", plist_new_string("ValidatePair"));
        plist_dict_set_item(message.get(), "ProtocolVersion", plist_new_string("2"));
        PlistNode answer;
        return ask(message, answer);
    }

    // What a new pair record needs of the phone: its public key, and its Wi-Fi address when it has one.
    lockdownd_error_t pairingValues(std::string &publicKeyPem, PlistNode &wifi)
    {
        PlistNode key;
        if (lockdownd_error_t error = value({}, "DevicePublicKey", key))
            return error;
        if (lockdownd_error_t error = value({}, "WiFiAddress", wifi); error && error != LOCKDOWN_E_MISSING_VALUE)
            return error;
        char *bytes = nullptr;
        uint64_t length = 0;
        if (key && plist_get_node_type(key.get()) == PLIST_DATA)
            plist_get_data_val(key.get(), &bytes, &length);
        publicKeyPem = bytes ? std::string(bytes, length) : std::string();
        std::free(bytes);
        return publicKeyPem.empty() ? LOCKDOWN_E_INVALID_RESPONSE : LOCKDOWN_E_SUCCESS;
    }

    // A pair record made anew for the phone of that public key: the certificates, this computer's identifiers and
    // the phone's Wi-Fi address, as the daemon keeps them once the phone has said yes. Null when the key cannot be
    // read or the daemon names no system identifier.
    static PlistNode newPairRecord(const std::string &publicKeyPem, const PlistNode &wifi)
    {
        const std::string buid = systemBuid().value_or("");
        const bool hasBuid = !buid.empty();
        const std::optional<PairingCertificates> made = makePairingCertificates(publicKeyPem);
        const std::string hostId = newPairingHostId();
        if (!made || !hasBuid || hostId.empty())
            return nullptr;
        PlistNode record(plist_new_dict());
        const std::pair<const char *, const std::string *> pems[] = {
            {"DeviceCertificate", &made->deviceCertificate}, {"HostCertificate", &made->hostCertificate},
            {"HostPrivateKey", &made->hostPrivateKey},       {"RootCertificate", &made->rootCertificate},
            {"RootPrivateKey", &made->rootPrivateKey},
        };
        for (const auto &[name, pem] : pems)
            plist_dict_set_item(record.get(), name, plist_new_data(pem->data(), pem->size()));
        plist_dict_set_item(record.get(), "HostID", plist_new_string(hostId.c_str()));
        plist_dict_set_item(record.get(), "SystemBUID", plist_new_string(buid.c_str()));
        if (wifi && plist_get_node_type(wifi.get()) == PLIST_STRING)
            plist_dict_set_item(record.get(), "WiFiMACAddress", plist_copy(wifi.get()));
        return record;
    }

    // Asks the phone to trust this computer with the record made for it. Once it says yes, the record with the
    // phone's escrow bag is the daemon's to keep, where every later connection reads it; the daemon learns that the
    // phone it carries is paired now.
    lockdownd_error_t pair(const std::string &udid, const PlistNode &record)
    {
        PlistNode message = request();
        plist_dict_set_item(message.get(), "PairRecord", withoutPrivateKeys(record.get()));
        plist_t options = plist_new_dict();
        plist_dict_set_item(options, "ExtendedPairingErrors", plist_new_bool(1));
        plist_dict_set_item(message.get(), "PairingOptions", options);
        plist_dict_set_item(message.get(), "ProtocolVersion", plist_new_string("2"));
        plist_dict_set_item(message.get(), "Request", plist_new_string("Pair"));
        PlistNode answer;
        if (lockdownd_error_t error = ask(message, answer))
            return error;
        const PlistNode kept(plist_copy(record.get()));
        if (const plist_t bag = plist_dict_get_item(answer.get(), "EscrowBag");
            bag && plist_get_node_type(bag) == PLIST_DATA)
            plist_dict_set_item(kept.get(), "EscrowBag", plist_copy(bag));
        const std::string bytes = xmlOf(kept.get());
        const std::optional<bool> saved = bytes.empty() ? false : pairRecordSaved(udid, m_deviceId, bytes, m_gone);
        m_daemonFailed = !saved;
        keepPairRecord(m_phone, nullptr);
        return saved == true ? LOCKDOWN_E_SUCCESS : LOCKDOWN_E_SAVE_PAIR_RECORD_FAILED;
    }

    lockdownd_error_t getValue(const std::string &domain, const std::string &key, plist::Value &read)
    {
        PlistNode found;
        const lockdownd_error_t error = value(domain, key, found);
        read = plist::fromLibplist(found.get());
        return error;
    }

    // Starts a service; `escrowBag` sends the pair record's, which a locked phone's backup service needs.
    lockdownd_error_t startService(const std::string &udid, const std::string &service, bool escrowBag,
                                   lockdownd_service_descriptor &started)
    {
        PlistNode message = request();
        plist_dict_set_item(message.get(), "Request", plist_new_string("StartService"));
        plist_dict_set_item(message.get(), "Service", plist_new_string(service.c_str()));
        if (escrowBag) {
            const std::optional<PlistNode> record = pairRecordNoted(udid);
            if (!record)
                return LOCKDOWN_E_MUX_ERROR;
            const plist_t bag = *record ? plist_dict_get_item(record->get(), "EscrowBag") : nullptr;
            if (!bag)
                return LOCKDOWN_E_INVALID_CONF;
            plist_dict_set_item(message.get(), "EscrowBag", plist_copy(bag));
        }
        PlistNode answer;
        if (lockdownd_error_t error = ask(message, answer))
            return error;
        // The phone names the service it started: a port of another one's is no way to this one.
        if (plist_dict_get_item(answer.get(), "Service") && stringIn(answer.get(), "Service") != service)
            return outOfStep();
        const plist_t port = plist_dict_get_item(answer.get(), "Port");
        uint64_t number = 0;
        if (port && plist_get_node_type(port) == PLIST_UINT)
            plist_get_uint_val(port, &number);
        if (number == 0 || number > 0xFFFF)
            return LOCKDOWN_E_INVALID_RESPONSE;
        started.port = static_cast<uint16_t>(number);
        started.ssl_enabled = trueIn(answer.get(), "EnableServiceSSL") ? 1 : 0;
        started.identifier = nullptr;
        return LOCKDOWN_E_SUCCESS;
    }

private:
    static constexpr uint16_t lockdownPort = 62078;
    // Far above any answer of lockdown, the whole of its values included.
    static constexpr uint32_t largestAnswer = 16u << 20;

    LockdownLink(std::unique_ptr<ServiceConnection> stream, idevice_connection_t connection, device_record &phone)
        : m_stream(std::move(stream)), m_connection(connection), m_phone(phone), m_gone(phone.detached)
    {
    }

    // The daemon's pair record of the phone, noting where the daemon failed or did not answer; the one kept for the
    // connection under way where there is one.
    std::optional<PlistNode> pairRecordNoted(const std::string &udid)
    {
        if (PlistNode kept = keptPairRecord(m_phone)) {
            m_daemonFailed = false;
            return kept;
        }
        std::optional<PlistNode> record = pairRecord(udid, m_gone);
        m_daemonFailed = !record;
        return record;
    }

    // The value lockdown answers, as its own node; null when it has none.
    lockdownd_error_t value(const std::string &domain, const std::string &key, PlistNode &found)
    {
        found.reset();
        PlistNode message = request();
        if (!domain.empty())
            plist_dict_set_item(message.get(), "Domain", plist_new_string(domain.c_str()));
        if (!key.empty())
            plist_dict_set_item(message.get(), "Key", plist_new_string(key.c_str()));
        plist_dict_set_item(message.get(), "Request", plist_new_string("GetValue"));
        PlistNode answer;
        lockdownd_error_t error = ask(message, answer);
        // The phone names the key whose value it gives, and the domain it looked in.
        const auto names = [&answer](const char *field, const std::string &asked) {
            return !plist_dict_get_item(answer.get(), field) || stringIn(answer.get(), field) == asked;
        };
        if (!error && !(names("Key", key) && names("Domain", domain)))
            error = outOfStep();
        const plist_t item = error ? nullptr : plist_dict_get_item(answer.get(), "Value");
        if (item)
            found.reset(plist_copy(item));
        return error;
    }

    // What the phone is shown of a pair record: all but this computer's private keys.
    static plist_t withoutPrivateKeys(plist_t record)
    {
        plist_t shown = plist_copy(record);
        for (const char *key : {"HostPrivateKey", "RootPrivateKey"})
            if (plist_dict_get_item(shown, key))
                plist_dict_remove_item(shown, key);
        return shown;
    }

    // What comes next may be the answer to another request, or what is left of one.
    lockdownd_error_t outOfStep()
    {
        m_lost = true;
        return LOCKDOWN_E_INVALID_RESPONSE;
    }

    // Reads `count` bytes until the moment given or until the caller's thread is asked to stop. A read that did not
    // end whole leaves the rest of the answer on its way, and the conversation out of step with the phone for good.
    lockdownd_error_t receive(std::string &bytes, size_t count, std::chrono::steady_clock::time_point until)
    {
        bytes.clear();
        while (bytes.size() < count) {
            const size_t have = bytes.size();
            const auto now = std::chrono::steady_clock::now();
            if (now >= until || m_gone || (callStopped && callStopped())) {
                m_lost = true;
                return LOCKDOWN_E_RECEIVE_TIMEOUT;
            }
            const auto wait = std::min<std::chrono::milliseconds>(
                stopPoll, std::chrono::ceil<std::chrono::milliseconds>(until - now));
            // The device library drops what it decrypted for a read of several bytes whose wait ends before all of
            // them came: encrypted, a read asks for one byte, which it has or has not.
            // The room grows with what came, not on the length the phone announced.
            const auto wanted = static_cast<uint32_t>(m_encrypted ? 1 : std::min(count - have, receivePiece));
            bytes.resize(have + wanted);
            uint32_t got = 0;
            const idevice_error_t result = idevice_connection_receive_timeout(
                m_connection, bytes.data() + have, wanted, &got, static_cast<unsigned>(wait.count()));
            bytes.resize(have + got);
            if (got == 0 && result != IDEVICE_E_SUCCESS && result != IDEVICE_E_TIMEOUT) {
                m_lost = true;
                m_hungUp = true;
                awaitUnplug(m_phone);
                return LOCKDOWN_E_MUX_ERROR;
            }
        }
        return LOCKDOWN_E_SUCCESS;
    }

    // Owns the connection, and sends on it whether or not the session is encrypted.
    std::unique_ptr<ServiceConnection> m_stream;
    idevice_connection_t m_connection;
    device_record &m_phone;
    const std::atomic<bool> &m_gone;
    // The daemon's number of the phone.
    uint32_t m_deviceId = 0;
    bool m_encrypted = false;
    bool m_lost = false;
    bool m_hungUp = false;
    bool m_daemonFailed = false;
    std::string m_record;
    // The moment by which the requests under way must be answered, whatever each one's own limit.
    std::chrono::steady_clock::time_point m_deadline = std::chrono::steady_clock::time_point::max();
};

device_record::device_record() = default;

namespace {
const std::string &sessionRecordOf(const device_record &device)
{
    static const std::string none;
    return device.session ? device.session->record() : none;
}
} // namespace

device_record::~device_record()
{
    session.reset();
    validated.reset();
    if (device)
        idevice_free(device);
}

namespace {

// The file service's packets: a header of five little-endian words (the magic, the packet's whole length, the
// length of the header and its arguments, the packet's number, the operation), then the arguments and any data.
namespace afc {
constexpr std::string_view magic = "CFA6LPAA";
constexpr size_t headerSize = 40;
constexpr size_t wordSize = 8;
constexpr uint64_t readOnly = 1;
// Far above what an answer other than a file's bytes holds.
constexpr uint64_t largestAnswer = 1u << 20;

enum Operation : uint64_t {
    status = 0x01,
    data = 0x02,
    fileInfo = 0x0A,
    deviceInfo = 0x0B,
    fileOpen = 0x0D,
    fileOpenResult = 0x0E,
    fileRead = 0x0F,
    fileClose = 0x14,
};

std::string word(uint64_t value)
{
    std::string bytes(wordSize, '\0');
    for (size_t i = 0; i < wordSize; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

uint64_t wordAt(std::string_view bytes, size_t offset)
{
    uint64_t value = 0;
    for (size_t i = 0; i < wordSize; ++i)
        value |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
    return value;
}

std::string path(const std::string &path)
{
    return path + '\0';
}
} // namespace afc

// One file-service connection, spoken packet by packet over the service's stream, which is read as the bytes
// come. One request at a time; a connection whose answer did not come whole is out of step with the phone and
// stays lost.
struct AfcConnection {
    std::shared_ptr<ServiceStream> stream;
    // The phone's unplug, which ends every wait for it: the daemon may leave the connection open for a while.
    const std::atomic<bool> *gone = nullptr;
    std::mutex lock;
    uint64_t lastPacket = 0;
    bool lost = false;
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
    // Each pairing, and each call that its caller may leave, runs on a thread of its own that no one joins, so that
    // one that has ended leaves nothing behind. A pairing ends once its phone answers or is gone, or the prompt's
    // limit has passed; a call left behind at its next look at the stop. The registry, whose phones they read,
    // outlives them.
    std::mutex threadsLock;
    std::condition_variable threadEnded;
    size_t threadsRunning = 0;
    std::atomic<bool> closing{false};

    ~Registry()
    {
        closing = true;
        std::unique_lock lock(threadsLock);
        threadEnded.wait(lock, [this] { return threadsRunning == 0; });
    }

    // Counts a thread of its own among those the registry outlives, until it ends.
    void threadBegins()
    {
        const std::lock_guard lock(threadsLock);
        ++threadsRunning;
    }
    void threadEnds()
    {
        // What OpenSSL keeps for this thread is freed now, not by the thread's end, which may come after the
        // process has ended once the registry is told.
        OPENSSL_thread_stop();
        const std::lock_guard lock(threadsLock);
        --threadsRunning;
        threadEnded.notify_all();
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
    device.session.reset();
    device.validated.reset();
    device.sessionCut = false;
}

// A session whose answer did not come whole is out of step for good: what the phone sends next may be the rest of
// that answer. It is ended at once, so that the phone's late bytes reach nobody. Under the phone's lock.
void endIfOutOfStep(device_record &device)
{
    if (device.session && device.session->lost()) {
        device.session.reset();
        device.sessionCut = true;
    }
}

// Why a conversation that could not begin, or whose answer did not come whole, heard no answer of the phone: its
// connection was refused, the daemon failed us, or the phone hung up or stayed silent. One that did hear the phone
// gives its answer.
int32_t answerOf(const std::unique_ptr<LockdownLink> &link, lockdownd_error_t result)
{
    if (!link)
        return result == LockdownLink::refused        ? kAMDConnectionRefused
               : result == LockdownLink::daemonSilent ? kAMDDaemonFailed
                                                      : kAMDNoAnswer;
    if (link->daemonFailed())
        return kAMDDaemonFailed;
    if (link->lost())
        return link->unanswered();
    return result;
}

// The session for a request, under the phone's lock: where the last one was ended out of step, another is started,
// once for this request. Where that start fails, this request asks the phone nothing more and the next one starts a
// session again; what the phone did is told as what it was, a refusal of the start itself as no answer.
int32_t sessionInStep(device_record &device)
{
    endIfOutOfStep(device);
    if (!device.sessionCut)
        return kAMDSuccess;
    if (device.detached || !device.device)
        return kAMDNoAnswer;
    std::unique_ptr<LockdownLink> link;
    lockdownd_error_t result = LockdownLink::open(device.device, link, device);
    if (result == LOCKDOWN_E_SUCCESS)
        result = link->startSession(device.udid);
    if (result != LOCKDOWN_E_SUCCESS) {
        const int32_t code = answerOf(link, result);
        return code == kAMDHungUp || code == kAMDConnectionRefused || code == kAMDDaemonFailed ? code : kAMDNoAnswer;
    }
    device.session = std::move(link);
    device.sessionCut = false;
    return kAMDSuccess;
}

// A phone that is gone keeps its record, whose handle callers may still hold, but not its lockdown session's socket.
// False when it was marked gone already: the daemon's announcement may meet the transport's own, and only the one
// that marked it tells of it.
[[nodiscard]] bool markDetached(device_record &device)
{
    if (device.detached.exchange(true))
        return false;
    const std::lock_guard lock(device.lock);
    endSession(device);
    return true;
}

// Phones are followed only while someone is subscribed: once the subscription ends, each counts as gone, so that a
// later subscription announces anew those plugged in then. A session that a call holds ends with the process.
void letGoOfPhones()
{
    std::vector<device_record *> followed;
    {
        Registry &r = registry();
        const std::lock_guard lock(r.lock);
        for (const auto &device : r.devices)
            if (!device->detached)
                followed.push_back(device.get());
    }
    for (device_record *device : followed) {
        device->detached = true;
        if (const std::unique_lock lock(device->lock, std::try_to_lock); lock.owns_lock())
            endSession(*device);
    }
}

void onEvent(const idevice_event_t *event, void *)
{
    if (!event || !event->udid)
        return;
    const int32_t type = event->conn_type == CONNECTION_NETWORK ? interface_network : interface_usb;
    if (event->event == IDEVICE_DEVICE_ADD && !attachedRecord(event->udid, type)) {
        notify(newRecord(event->udid, type), message_attached);
    } else if (event->event == IDEVICE_DEVICE_REMOVE) {
        if (device_record *device = attachedRecord(event->udid, type); device && markDetached(*device))
            notify(device, message_detached);
    }
}

// The device library waits for the daemon's answers for as long as their bytes come. A request to the daemon is
// asked on a thread of its own, which holds nothing of the transport's, and callers of the same request meanwhile
// share its asking. One still unanswered once `overdue` has passed is let go, and the next caller asks anew, but no
// more than `mostAskedAtOnce` of one request are on their way: a daemon that never ends its answers keeps a couple of
// threads, not one for each caller. An asking that nobody waits for past its limit is cut there, and its thread ends,
// so that a daemon that answers again is asked again.
template <class Answer>
class DaemonRequests
{
public:
    using Ask = std::function<Answer()>;

    /// The daemon's answer; nothing where it has not answered by `until` or before `over` tells. A caller that shared
    /// an asking which went overdue, or was cut, before its own limit asks anew: each caller's limit is its own.
    std::optional<Answer> answer(const std::string &request, const Ask &ask, std::chrono::milliseconds overdue,
                                 std::chrono::steady_clock::time_point until, const std::function<bool()> &over)
    {
        const auto callerDone = [&] { return std::chrono::steady_clock::now() >= until || over(); };
        while (!callerDone()) {
            const std::shared_ptr<Asking> asking = asked(request, ask, overdue);
            // Each of that request on its way is overdue and being cut: one more may be asked once one has ended.
            if (!asking) {
                std::this_thread::sleep_for(stopPoll / 5);
                continue;
            }
            std::unique_lock held(asking->lock);
            while (!asking->done && std::chrono::steady_clock::now() - asking->asked < overdue && !callerDone())
                asking->answered.wait_for(held, stopPoll / 5);
            if (asking->done && asking->answer)
                return asking->answer;
            // Nobody waits for it past its limit.
            cutWaitsAt(asking->waits, asking->asked + overdue);
        }
        return std::nullopt;
    }

private:
    struct Asking {
        std::mutex lock;
        std::condition_variable answered;
        bool done = false;
        // Nothing where the asking was cut.
        std::optional<Answer> answer;
        std::shared_ptr<CuttableWait::Handle> waits;
        std::chrono::steady_clock::time_point asked = std::chrono::steady_clock::now();
    };
    static constexpr size_t mostAskedAtOnce = 2;

    // The asking that the caller waits for: the latest on its way where it is not overdue, else a new one; null where
    // the most of that request are on their way and all are overdue.
    std::shared_ptr<Asking> asked(const std::string &request, const Ask &ask, std::chrono::milliseconds overdue)
    {
        const std::lock_guard held(m_lock);
        std::vector<std::shared_ptr<Asking>> &pending = m_pending[request];
        std::erase_if(pending, [](const std::shared_ptr<Asking> &asking) {
            const std::lock_guard answered(asking->lock);
            return asking->done;
        });
        // One overdue has been cut already: its first caller, whose limit ends no later, cut it at that moment as it
        // left.
        if (!pending.empty() && std::chrono::steady_clock::now() - pending.back()->asked < overdue)
            return pending.back();
        if (pending.size() >= mostAskedAtOnce)
            return nullptr;
        auto asking = std::make_shared<Asking>();
        std::thread([asking, ask] {
            const CuttableWait waits;
            {
                const std::lock_guard held(asking->lock);
                asking->waits = waits.handle();
            }
            asking->answered.notify_all();
            Answer answer = ask();
            const std::lock_guard held(asking->lock);
            if (!waits.cut())
                asking->answer = std::move(answer);
            asking->done = true;
            asking->answered.notify_all();
        }).detach();
        // Its waits can be cut from the moment it is asked.
        {
            std::unique_lock begun(asking->lock);
            asking->answered.wait(begun, [&asking] { return asking->waits != nullptr; });
        }
        pending.push_back(asking);
        return asking;
    }

    std::mutex m_lock;
    std::map<std::string, std::vector<std::shared_ptr<Asking>>> m_pending;
};

// Each phone the daemon lists: its identifier, its interface, the daemon's number of it, its product and, for one on
// the network, its address.
struct ListedPhone {
    std::string udid;
    int32_t interfaceType = interface_usb;
    uint32_t deviceId = 0;
    uint32_t productId = 0;
    std::string address;
};
// Nothing when the daemon failed.
using PhoneList = std::optional<std::vector<ListedPhone>>;

// A connection of our own to the daemon, where its address names it (a socket file, or a host and port), else at its
// usual socket; -1 where none was made by `until`.
int daemonSocket(std::chrono::steady_clock::time_point until)
{
    const char *named = std::getenv("USBMUXD_SOCKET_ADDRESS");
    const std::string address = named ? named : "UNIX:/var/run/usbmuxd";
    addrinfo *found = nullptr;
    sockaddr_un local{};
    const sockaddr *target = nullptr;
    socklen_t length = 0;
    if (address.starts_with("UNIX:")) {
        const std::string path = address.substr(5);
        if (path.size() >= sizeof local.sun_path)
            return -1;
        local.sun_family = AF_UNIX;
        std::memcpy(local.sun_path, path.c_str(), path.size() + 1);
        target = reinterpret_cast<const sockaddr *>(&local);
        length = sizeof local;
    } else {
        const size_t colon = address.rfind(':');
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        if (colon == std::string::npos ||
            ::getaddrinfo(address.substr(0, colon).c_str(), address.substr(colon + 1).c_str(), &hints, &found) != 0)
            return -1;
        target = found->ai_addr;
        length = found->ai_addrlen;
    }
    const int socket = ::socket(target->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    bool connected = socket >= 0 && ::connect(socket, target, length) == 0;
    if (socket >= 0 && !connected && errno == EINPROGRESS) {
        pollfd ready{socket, POLLOUT, 0};
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        int failure = 0;
        socklen_t size = sizeof failure;
        connected = wait.count() > 0 && TEMP_FAILURE_RETRY(::poll(&ready, 1, static_cast<int>(wait.count()))) == 1 &&
                    ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &failure, &size) == 0 && failure == 0;
    }
    if (found)
        ::freeaddrinfo(found);
    if (!connected && socket >= 0)
        ::close(socket);
    return connected ? socket : -1;
}

// The phones of the daemon's answer to a listing; nothing where it is no list.
PhoneList phonesIn(plist_t answer)
{
    const plist_t list = answer ? plist_dict_get_item(answer, "DeviceList") : nullptr;
    if (!list || plist_get_node_type(list) != PLIST_ARRAY)
        return std::nullopt;
    std::vector<ListedPhone> phones;
    for (uint32_t index = 0; index < plist_array_get_size(list); ++index) {
        const plist_t properties = plist_dict_get_item(plist_array_get_item(list, index), "Properties");
        const auto number = [properties](const char *key) {
            const plist_t item = properties ? plist_dict_get_item(properties, key) : nullptr;
            uint64_t value = 0;
            if (item && plist_get_node_type(item) == PLIST_UINT)
                plist_get_uint_val(item, &value);
            return static_cast<uint32_t>(value);
        };
        ListedPhone phone;
        phone.udid = stringIn(properties, "SerialNumber");
        phone.interfaceType = stringIn(properties, "ConnectionType") == "Network" ? interface_network : interface_usb;
        phone.deviceId = number("DeviceID");
        phone.productId = number("ProductID");
        if (const plist_t address = properties ? plist_dict_get_item(properties, "NetworkAddress") : nullptr;
            address && plist_get_node_type(address) == PLIST_DATA) {
            char *bytes = nullptr;
            uint64_t size = 0;
            plist_get_data_val(address, &bytes, &size);
            phone.address.assign(bytes ? bytes : "", bytes ? size : 0);
            std::free(bytes);
        }
        if (!phone.udid.empty())
            phones.push_back(std::move(phone));
    }
    return phones;
}

// The phones the daemon lists, asked on a connection of our own and on the caller's thread: nothing where it failed,
// hung up, answered what is no list, or did not answer by `until` or before `over` tells. The device library's own
// listing is not used: once one was cut, it lists in another way for the rest of the process.
PhoneList phonesListed(std::chrono::steady_clock::time_point until, const std::function<bool()> &over)
{
    const int socket = daemonSocket(until);
    if (socket < 0)
        return std::nullopt;
    const std::unique_ptr<ServiceStream> stream = makeSocketStream(socket);
    PlistNode message(plist_new_dict());
    plist_dict_set_item(message.get(), "MessageType", plist_new_string("ListDevices"));
    plist_dict_set_item(message.get(), "ClientVersionString", plist_new_string(label));
    plist_dict_set_item(message.get(), "ProgName", plist_new_string(label));
    plist_dict_set_item(message.get(), "kLibUSBMuxVersion", plist_new_uint(3));
    const std::string xml = xmlOf(message.get());
    // A header of four little-endian words: the whole length, the protocol of property lists, its message type, a tag.
    constexpr uint32_t headerSize = 16;
    std::string packet;
    for (const uint32_t word : {headerSize + static_cast<uint32_t>(xml.size()), 1u, 8u, 1u})
        for (int shift = 0; shift < 32; shift += 8)
            packet.push_back(static_cast<char>((word >> shift) & 0xFF));
    packet.append(xml);
    const std::atomic<bool> never{false};
    std::string header;
    if (sendWithin(*stream, packet, until, never) != SendEnd::whole ||
        !receiveWhole(*stream, header, headerSize, until, over))
        return std::nullopt;
    uint32_t whole = 0;
    for (int index = 3; index >= 0; --index)
        whole = (whole << 8) | static_cast<unsigned char>(header[static_cast<size_t>(index)]);
    std::string payload;
    if (whole <= headerSize || whole - headerSize > largestListing ||
        !receiveWhole(*stream, payload, whole - headerSize, until, over))
        return std::nullopt;
    plist_t answer = nullptr;
    plist_from_memory(payload.data(), static_cast<uint32_t>(payload.size()), &answer);
    const PlistNode held(answer);
    return phonesIn(answer);
}

// Whether a wait of this thread for the daemon is over: its owner wants its work to end. The threads that the
// program's end waits for see that end through their stop.
bool daemonWaitOver()
{
    return callStopped && callStopped();
}

// The daemon's answer to a request of ours, within its limit, the caller's stop and the end, and for a request about
// one phone, its unplug (`gone`); `request` names what callers may share.
template <class Answer>
std::optional<Answer> daemonAnswer(const std::string &request, const std::function<Answer()> &ask,
                                   const std::atomic<bool> *gone = nullptr)
{
    static DaemonRequests<Answer> requests;
    return requests.answer(request, ask, daemonReplyLimit, std::chrono::steady_clock::now() + daemonReplyLimit,
                           [gone] { return daemonWaitOver() || (gone && *gone); });
}

// The most of what the device library makes through the daemon that may be on their way at once.
constexpr int mostMadeAtOnce = 8;
std::atomic<int> madeOnTheirWay{0};

// What the device library makes through the daemon (a phone's handle, a connection) waits for the daemon's answer
// for as long as its bytes come, and cannot be asked to stop. It is made on a thread of its own and waited for within
// the daemon's limit, the caller's stop, the phone's unplug or the program's end; what comes after its caller left is
// let go there. Beyond `mostMadeAtOnce` on their way, the daemon counts as not answering: one that never ends its
// answers keeps a few threads, not one for each caller. What its caller left is cut at once, and our own waits of it
// end then.
template <class Made>
std::optional<Made> madeThroughDaemon(const device_record &phone, std::function<Made()> make,
                                      std::function<void(Made)> letGo)
{
    struct Making {
        std::mutex lock;
        std::condition_variable made;
        bool done = false;
        std::atomic<bool> left{false};
        Made result{};
        std::shared_ptr<CuttableWait::Handle> waits;
    };
    if (madeOnTheirWay.fetch_add(1) >= mostMadeAtOnce) {
        --madeOnTheirWay;
        return std::nullopt;
    }
    const auto making = std::make_shared<Making>();
    std::thread([making, make = std::move(make), letGo = std::move(letGo)] {
        const CuttableWait waits;
        {
            const std::lock_guard held(making->lock);
            making->waits = waits.handle();
        }
        making->made.notify_all();
        callStopped = [making] { return making->left.load(); };
        Made result = make();
        bool left = false;
        {
            const std::lock_guard held(making->lock);
            left = making->left;
            if (!left) {
                making->result = std::move(result);
                making->done = true;
                making->made.notify_all();
            }
        }
        if (left)
            letGo(std::move(result));
        --madeOnTheirWay;
    }).detach();
    const auto until = std::chrono::steady_clock::now() + daemonReplyLimit;
    std::unique_lock held(making->lock);
    making->made.wait(held, [&making] { return making->waits != nullptr; });
    while (!making->done) {
        if (std::chrono::steady_clock::now() >= until || daemonWaitOver() || phone.detached) {
            making->left = true;
            // Nothing waits for what it makes now.
            cutWaitsAt(making->waits, std::chrono::steady_clock::now());
            return std::nullopt;
        }
        making->made.wait_for(held, stopPoll / 5);
    }
    return std::move(making->result);
}

// What the device library makes through the daemon, as `madeThroughDaemon` waits for it: null where the daemon
// answered that there is none (`make` sets `answered`), nothing where it failed, hung up, answered what is no answer,
// or did not answer in time.
template <class Handle>
std::optional<Handle> madeUnlessDaemonFailed(const device_record &phone, std::function<Handle(bool &answered)> make,
                                             std::function<void(Handle)> letGo)
{
    struct Made {
        Handle made = nullptr;
        bool answered = false;
    };
    const std::optional<Made> result = madeThroughDaemon<Made>(
        phone,
        [make = std::move(make)] {
            Made result;
            result.made = make(result.answered);
            return result;
        },
        [letGo = std::move(letGo)](Made result) {
            if (result.made)
                letGo(result.made);
        });
    if (!result || (!result->made && !result->answered))
        return std::nullopt;
    return result->made;
}

std::optional<idevice_connection_t> connectionThroughDaemon(const device_record &phone, uint16_t port)
{
    idevice_t device = phone.device;
    return madeUnlessDaemonFailed<idevice_connection_t>(
        phone,
        [device, port](bool &refused) {
            lastConnectResult = 0;
            idevice_connection_t connection = nullptr;
            if (idevice_connect(device, port, &connection) == IDEVICE_E_SUCCESS)
                return connection;
            // The device library's code tells no refusal from a daemon that hung up or let its limit pass.
            refused = lastConnectResult == -ECONNREFUSED;
            return static_cast<idevice_connection_t>(nullptr);
        },
        idevice_disconnect);
}

// The device library's handle of the phone, which the daemon's list gives: null where it lists no such phone,
// nothing where it failed or did not answer within its limit, or before the caller's stop, the phone's unplug or the
// end.
std::optional<idevice_t> phoneLookedUp(const device_record &phone)
{
    return madeUnlessDaemonFailed<idevice_t>(
        phone,
        [udid = phone.udid](bool &listed) {
            lastLookupListed = false;
            idevice_t device = nullptr;
            if (idevice_new_with_options(&device, udid.c_str(), IDEVICE_LOOKUP_USBMUX) == IDEVICE_E_SUCCESS)
                return device;
            listed = lastLookupListed;
            return static_cast<idevice_t>(nullptr);
        },
        idevice_free);
}

std::optional<PlistNode> pairRecord(const std::string &udid, const std::atomic<bool> &gone)
{
    // The daemon's code and the record's bytes.
    using Read = std::pair<int, std::string>;
    const std::optional<Read> read = daemonAnswer<Read>(
        "ReadPairRecord " + udid,
        [udid] {
            char *bytes = nullptr;
            uint32_t length = 0;
            const int code = usbmuxd_read_pair_record(udid.c_str(), &bytes, &length);
            Read result{code, bytes && code == 0 ? std::string(bytes, length) : std::string()};
            std::free(bytes);
            return result;
        },
        &gone);
    // The daemon says so where it keeps no record; any other failure tells nothing of one.
    if (!read || (read->first != 0 && read->first != -ENOENT))
        return std::nullopt;
    plist_t record = nullptr;
    if (!read->second.empty())
        plist_from_memory(read->second.data(), static_cast<uint32_t>(read->second.size()), &record);
    if (record && plist_get_node_type(record) != PLIST_DICT) {
        plist_free(record);
        record = nullptr;
    }
    return PlistNode(record);
}

std::optional<std::string> systemBuid()
{
    return daemonAnswer<std::string>("ReadBUID", [] {
        char *buid = nullptr;
        std::string result = usbmuxd_read_buid(&buid) == 0 && buid ? buid : "";
        std::free(buid);
        return result;
    });
}

std::optional<bool> pairRecordSaved(const std::string &udid, uint32_t deviceId, const std::string &xml,
                                    const std::atomic<bool> &gone)
{
    return daemonAnswer<bool>(
        "SavePairRecord " + udid,
        [udid, deviceId, xml] {
            return usbmuxd_save_pair_record_with_device_id(udid.c_str(), deviceId, xml.data(),
                                                           static_cast<uint32_t>(xml.size())) == 0;
        },
        &gone);
}

std::optional<bool> listed(const device_record &device, std::chrono::steady_clock::time_point until)
{
    const auto phones = phonesListed(
        until, [&device] { return device.detached || (callStopped && callStopped()) || registry().closing; });
    if (!phones)
        return std::nullopt;
    return std::ranges::any_of(*phones, [&device](const auto &phone) {
        return phone.udid == device.udid && phone.interfaceType == device.interfaceType;
    });
}

void announceGone(device_record &device)
{
    registry().threadBegins();
    std::thread([&device] {
        if (!device.detached.exchange(true)) {
            notify(&device, message_detached);
            const std::lock_guard lock(device.lock);
            endSession(device);
        }
        registry().threadEnds();
    }).detach();
}

// On a thread of its own: the caller may hold the phone's lock, which the subscriber's calls take, and goes on to
// wait for the unplug itself. The daemon's own announcement later finds the phone gone already.
void lookForUnplug(device_record &device, std::shared_ptr<std::atomic<bool>> stillListed)
{
    if (device.detached)
        return;
    registry().threadBegins();
    std::thread([&device, stillListed = std::move(stillListed)] {
        const std::optional<bool> plugged = listed(device, std::chrono::steady_clock::now() + unplugGrace);
        if (plugged == false)
            announceGone(device);
        else if (plugged == true && stillListed)
            *stillListed = true;
        registry().threadEnds();
    }).detach();
}

int32_t deviceGoneOr(const device_record &device, int32_t code)
{
    return device.detached ? kAMDDeviceGone : code;
}

// A lockdown call that failed on the caller's own thread, which may have been asked to stop.
int32_t stoppedOr(const device_record &device, int32_t code)
{
    return !device.detached && callStopped && callStopped() ? kAMDStopped : deviceGoneOr(device, code);
}

// The phone's lock, waited for only until the caller's thread is asked to stop: another thread may hold it while
// it waits for a phone that fell silent. Not held where the wait ended so.
std::unique_lock<std::timed_mutex> heldUnlessStopped(device_record &device)
{
    std::unique_lock held(device.lock, std::defer_lock);
    while (!held.try_lock_for(stopPoll))
        if (callStopped && callStopped())
            break;
    return held;
}

// Under the phone's lock: the phone's handle, looked up where it has none yet.
int32_t lookedUp(device_record &device)
{
    if (device.device)
        return kAMDSuccess;
    const std::optional<idevice_t> found = phoneLookedUp(device);
    if (!found)
        return stoppedOr(device, kAMDDaemonFailed);
    device.device = *found;
    return device.device ? kAMDSuccess : deviceGoneOr(device, kAMDNotConnected);
}

// Whether the phone has its handle, looked up under its lock where it had none: the handle, once set, stays for
// the record's life, and is used with no lock.
bool phoneHandleKnown(device_record &device)
{
    const auto lock = heldUnlessStopped(device);
    return lock && lookedUp(device) == kAMDSuccess;
}

// Rests for that long before the phone is asked again, or less once it is gone or the program ends.
void restUnlessGone(const device_record &device, std::chrono::milliseconds pause)
{
    const auto until = std::chrono::steady_clock::now() + pause;
    while (!device.detached && !registry().closing && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(stopPoll);
}

// Waits for the person's answer on the phone, then announces the phone anew, since a trusted phone is another one
// to the device library. Until the phone gives an answer, whatever failed is tried again: a phone that could not be
// reached, or was locked, a moment ago may answer now.
void pairInBackground(device_record *device)
{
    // Neither the program's end nor the phone's unplug waits for the phone's answer.
    callStopped = [device] { return registry().closing.load() || device->detached.load(); };
    lockdownd_error_t result = LOCKDOWN_E_UNKNOWN_ERROR;
    // Its person may take their time over the prompt, or unlock the phone only later: past the prompt's first
    // minutes the phone is asked at a longer pause, for as long as it is plugged in.
    const auto promptUntil = std::chrono::steady_clock::now() + pairingPromptWindow;
    // Made once for all the requests of this wait.
    PlistNode record;
    while (!device->detached && !registry().closing) {
        result = LOCKDOWN_E_UNKNOWN_ERROR;
        std::string publicKey;
        PlistNode wifi;
        if (phoneHandleKnown(*device)) {
            // A phone that trusts this computer already is only announced anew, so that it is connected again.
            // A conversation whose answer did not come whole is out of step: the next round opens another. It is a
            // connection of its own, so that the phone's other calls wait for none of its answers.
            std::unique_ptr<LockdownLink> link;
            if (LockdownLink::open(device->device, link, *device) == LOCKDOWN_E_SUCCESS) {
                result = link->validatePair(device->udid);
                // Where the daemon did not give its record, nothing is known of the phone's trust.
                if (result != LOCKDOWN_E_SUCCESS && !link->lost() && !link->daemonFailed())
                    result = record ? link->pair(device->udid, record) : link->pairingValues(publicKey, wifi);
            }
        }
        if (!record && !publicKey.empty()) {
            // Its keys take a while to make: the phone is not held meanwhile, and is asked at once once they are.
            record = LockdownLink::newPairRecord(publicKey, wifi);
            if (record)
                continue;
            result = LOCKDOWN_E_INVALID_CONF;
        }
        if (result == LOCKDOWN_E_SUCCESS || result == LOCKDOWN_E_USER_DENIED_PAIRING)
            break;
        restUnlessGone(*device,
                       std::chrono::steady_clock::now() < promptUntil ? pairPromptPause : pairPromptLaterPause);
    }
    device->pairingRefused = result == LOCKDOWN_E_USER_DENIED_PAIRING;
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

// The code of the phone's status answer, as callers tell them apart.
int32_t afcCode(uint64_t status)
{
    switch (status) {
    case AFC_E_SUCCESS: return 0;
    // The phone found our packet malformed: the connection is out of step with it, as good as gone.
    case AFC_E_OP_HEADER_INVALID:
    case AFC_E_UNKNOWN_PACKET_TYPE:
    case AFC_E_SERVICE_NOT_CONNECTED: return afc_connection_gone;
    default:
        return status > static_cast<uint64_t>(INT32_MAX) ? static_cast<int32_t>(AFC_E_UNKNOWN_ERROR)
                                                         : static_cast<int32_t>(status);
    }
}

// The pairs of an answer that lists keys and values, each ended by a NUL.
plist::Dictionary pairs(std::string_view list)
{
    std::vector<std::string> texts;
    while (!list.empty()) {
        const size_t end = list.find('\0');
        texts.emplace_back(list.substr(0, end));
        list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
    }
    plist::Dictionary result;
    for (size_t i = 0; i + 1 < texts.size(); i += 2)
        result[texts[i]] = texts[i + 1];
    return result;
}

// A lockdown call waits for each answer up to its reply limit. On a thread whose owner may ask it to stop, it
// runs on a thread of its own that the caller leaves once asked; the call then ends at its next look at the stop,
// and `release` gives back what it made for nobody.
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
        std::atomic<bool> left{false};
    };
    const auto shared = std::make_shared<Shared>();
    registry().threadBegins();
    std::thread([shared, call = std::move(call), release = std::move(release), silence = callSilence] {
        callSilence = silence;
        // Nobody waits for a call that its caller left: its waits for the phone end then, and a call that was still
        // waiting for the phone's lock speaks to the phone no more, so that calls left one after another do not
        // hold the phone for a reply limit each. Nor does the end of the program wait for the phone.
        callStopped = [shared] { return shared->left.load() || registry().closing.load(); };
        Result value{};
        const int32_t code = call(value);
        {
            const std::lock_guard lock(shared->lock);
            if (shared->left) {
                if (release)
                    release(value);
            } else {
                shared->answer.emplace(code, std::move(value));
                shared->answered.notify_all();
            }
        }
        registry().threadEnds();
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
                     lockdownd_service_descriptor &descriptor)
{
    if (device.detached)
        return kAMDDeviceGone;
    if (const int32_t restarted = sessionInStep(device))
        return stoppedOr(device, restarted);
    if (!device.session)
        return kAMDNotConnected;
    const lockdownd_error_t result = device.session->startService(device.udid, service, unlockEscrowBag, descriptor);
    if (result != LOCKDOWN_E_SUCCESS && device.session->daemonFailed())
        return stoppedOr(device, kAMDDaemonFailed);
    if (result != LOCKDOWN_E_SUCCESS && device.session->lost()) {
        const int32_t unanswered = device.session->unanswered();
        endIfOutOfStep(device);
        return deviceGoneOr(device, unanswered);
    }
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

// Connects to a service that lockdown started, with TLS when the phone asks for it.
std::shared_ptr<ServiceStream> connectedService(device_record &device, lockdownd_service_descriptor &descriptor,
                                                int32_t &failure)
{
    return ServiceConnection::open(device, descriptor, failure);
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
    static constexpr std::chrono::seconds listingLimit{10};

    // The daemon's list is waited for no longer than it takes to answer a phone's plug-in, nor past the stop.
    [[nodiscard]] bool listsAnUnannouncedPhone() const
    {
        const auto phones =
            phonesListed(std::chrono::steady_clock::now() + listingLimit, [this] { return m_stopping.load(); });
        return phones && std::ranges::any_of(*phones, [](const auto &phone) {
                   return !attachedRecord(phone.udid, phone.interfaceType);
               });
    }

    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_wake.wait_for(lock, lookPause, [this] { return m_stopping.load(); })) {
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
    std::atomic<bool> m_stopping = false;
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
    // The subscriber hears that its phones are gone once the transport has let them go.
    letGoOfPhones();
    notify(nullptr, message_subscription_ended);
    Registry &r = registry();
    {
        const std::lock_guard lock(r.notifying);
        r.callback = nullptr;
        r.context = nullptr;
    }
    return kAMDSuccess;
}

int32_t AMDeviceGetInterfaceType(am_device device)
{
    return device ? device->interfaceType : 0;
}

int32_t AMDeviceConnect(am_device device)
{
    const auto lock = heldUnlessStopped(*device);
    if (!lock)
        return stoppedOr(*device, kAMDStopped);
    if (device->detached)
        return kAMDDeviceGone;
    // A connection begins: nothing is kept of an earlier one's pairing check.
    device->validated.reset();
    keepPairRecord(*device, nullptr);
    return lookedUp(*device);
}

int32_t AMDeviceDisconnect(am_device device)
{
    const auto lock = heldUnlessStopped(*device);
    if (!lock)
        return stoppedOr(*device, kAMDStopped);
    endSession(*device);
    return kAMDSuccess;
}

int32_t AMDeviceIsPaired(am_device device)
{
    const std::optional<PlistNode> record = pairRecord(device->udid, device->detached);
    if (!record)
        return stoppedOr(*device, kAMDDaemonFailed);
    keepPairRecord(*device, record->get());
    return *record ? 1 : 0;
}

int32_t AMDeviceValidatePairing(am_device device)
{
    if (silenceWasMet())
        return kAMDNoAnswer;
    const auto asked = std::chrono::steady_clock::now();
    const auto lock = heldUnlessStopped(*device);
    if (!lock)
        return stoppedOr(*device, kAMDStopped);
    if (!device->device)
        return kAMDNotConnected;
    std::unique_ptr<LockdownLink> link;
    lockdownd_error_t result = LockdownLink::open(device->device, link, *device);
    if (result == LOCKDOWN_E_SUCCESS)
        result = link->validatePair(device->udid);
    if (result != LOCKDOWN_E_SUCCESS)
        return noted(stoppedOr(*device, answerOf(link, result)), asked);
    // The session is started on the same conversation.
    device->validated = std::move(link);
    return kAMDSuccess;
}

int32_t AMDevicePair(am_device device)
{
    if (device->detached || device->pairing.exchange(true))
        return kAMDSuccess;
    registry().threadBegins();
    std::thread([device] {
        // Named, so that a phone's wait for trust can be told among the threads.
        pthread_setname_np(pthread_self(), "phone_pairing");
        pairInBackground(device);
        registry().threadEnds();
    }).detach();
    return kAMDSuccess;
}

bool AMDevicePairingRefused(am_device device)
{
    return device && device->pairingRefused;
}

// On a connection of its own, talking under none of the phone's locks: the calls that connect or read the phone
// meanwhile do not wait for it.
int32_t AMDeviceAnswers(am_device device)
{
    if (device->detached)
        return kAMDDeviceGone;
    // The connection is made with the phone's own handle, which the daemon may not have given at its plug-in.
    if (!phoneHandleKnown(*device))
        return stoppedOr(*device, kAMDNotConnected);
    std::unique_ptr<LockdownLink> link;
    lockdownd_error_t result = LockdownLink::open(device->device, link, *device);
    if (result == LOCKDOWN_E_SUCCESS)
        result = link->queryType();
    return result == LOCKDOWN_E_SUCCESS ? kAMDSuccess : stoppedOr(*device, answerOf(link, result));
}

int32_t AMDeviceStartSession(am_device device)
{
    const auto asked = std::chrono::steady_clock::now();
    const auto lock = heldUnlessStopped(*device);
    if (!lock)
        return stoppedOr(*device, kAMDStopped);
    // A session whose conversation is out of step is no session: another is started.
    if (device->session && !device->session->lost())
        return kAMDSessionActive;
    std::unique_ptr<LockdownLink> link = std::move(device->validated);
    endSession(*device);
    if (!device->device)
        return kAMDNotConnected;
    lockdownd_error_t result = link ? LOCKDOWN_E_SUCCESS : LockdownLink::open(device->device, link, *device);
    if (result == LOCKDOWN_E_SUCCESS)
        result = link->startSession(device->udid);
    keepPairRecord(*device, nullptr);
    if (result != LOCKDOWN_E_SUCCESS)
        return noted(stoppedOr(*device, answerOf(link, result)), asked);
    device->session = std::move(link);
    return kAMDSuccess;
}

int32_t AMDeviceStopSession(am_device device)
{
    const auto lock = heldUnlessStopped(*device);
    if (!lock)
        return stoppedOr(*device, kAMDStopped);
    endSession(*device);
    return kAMDSuccess;
}

plist::Value AMDeviceCopyValueWithError(am_device device, const std::string &domain, const std::string &key,
                                        int32_t *error)
{
    plist::Value value;
    const auto asked = std::chrono::steady_clock::now();
    const int32_t code = stoppable<plist::Value>(
        [device, domain, key](plist::Value &read) {
            if (silenceWasMet())
                return kAMDNoAnswer;
            // A call its caller left while it waited for the lock asks the phone nothing.
            const auto lock = heldUnlessStopped(*device);
            if (!lock)
                return kAMDStopped;
            if (const int32_t restarted = sessionInStep(*device))
                return stoppedOr(*device, restarted);
            int32_t result = kAMDNotConnected;
            std::unique_ptr<LockdownLink> plain;
            LockdownLink *link = device->session.get();
            if (!link && device->device) {
                const lockdownd_error_t opened = LockdownLink::open(device->device, plain, *device);
                if (opened == LOCKDOWN_E_SUCCESS)
                    link = plain.get();
                // The daemon did not make the connection: the phone was not asked.
                else if (opened == LockdownLink::daemonSilent)
                    result = stoppedOr(*device, kAMDDaemonFailed);
            }
            if (link)
                result = link->getValue(domain, key, read);
            // A value whose answer did not come whole was not refused: the phone did not answer.
            const int32_t cut = link && link->lost() ? link->unanswered() : 0;
            endIfOutOfStep(*device);
            return result ? deviceGoneOr(*device, cut ? cut : result) : result;
        },
        value);
    if (error)
        *error = noted(code, asked);
    else
        noted(code, asked);
    return value;
}

int32_t AMDeviceSecureStartService(am_device device, const std::string &service, bool unlockEscrowBag,
                                   uint32_t *connection)
{
    *connection = 0;
    const auto asked = std::chrono::steady_clock::now();
    const int32_t result = stoppable<uint32_t>(
        [device, service, unlockEscrowBag](uint32_t &started) {
            const auto lock = heldUnlessStopped(*device);
            if (!lock)
                return kAMDStopped;
            lockdownd_service_descriptor descriptor{};
            if (const int32_t code = startService(*device, service, unlockEscrowBag, descriptor))
                return code;
            int32_t failure = kAMDNoAnswer;
            auto stream = connectedService(*device, descriptor, failure);
            // The phone started the service but did not take the connection, or did not finish its handshake: no
            // refusal of the service, but no answer; or the daemon did not make the connection at all.
            if (!stream)
                return deviceGoneOr(*device, failure);
            started = stored(registry().connections, std::move(stream));
            return kAMDSuccess;
        },
        *connection, [](uint32_t &started) { AMDServiceConnectionInvalidate(started); });
    return noted(result, asked);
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
            const auto lock = heldUnlessStopped(*device);
            if (!lock)
                return kAMDStopped;
            lockdownd_service_descriptor descriptor{};
            if (const int32_t code = startService(*device, "com.apple.afc", false, descriptor))
                return code;
            if (descriptor.ssl_enabled)
                return kAMDSecureService;
            auto connection = std::make_shared<AfcConnection>();
            int32_t failure = kAMDNotConnected;
            connection->stream = connectedService(*device, descriptor, failure);
            connection->gone = &device->detached;
            // As for every service: a connection the daemon did not make is its failure, not the phone's.
            if (!connection->stream)
                return deviceGoneOr(*device, failure == kAMDDaemonFailed ? kAMDDaemonFailed : kAMDNotConnected);
            opened = stored(registry().afcs, std::move(connection));
            return kAMDSuccess;
        },
        *afc, [](uint32_t &opened) { AFCConnectionClose(opened); });
}

bool AFCConnectionStillPluggedIn(uint32_t afc)
{
    const auto connection = found(registry().afcs, afc);
    return connection && connection->stream && connection->stream->stillPluggedIn();
}

int32_t AFCConnectionClose(uint32_t afc)
{
    Registry &r = registry();
    const std::lock_guard lock(r.lock);
    r.afcs.erase(afc);
    return kAMDSuccess;
}

StopCheck::StopCheck(std::function<bool()> stopped) : m_outer(callStopped)
{
    // A check within another adds its stop to the outer one's, which still holds.
    if (m_outer)
        callStopped = [outer = m_outer, stopped = std::move(stopped)] { return stopped() || outer(); };
    else
        callStopped = std::move(stopped);
}

StopCheck::~StopCheck()
{
    callStopped = std::move(m_outer);
}

bool stopRequested()
{
    return callStopped && callStopped();
}

OneWaitForSilence::OneWaitForSilence() : m_outer(callSilence)
{
    // A silence met within an inner one is met for the outer too: both share the flag.
    if (!callSilence)
        callSilence = std::make_shared<std::atomic<bool>>(false);
}

OneWaitForSilence::~OneWaitForSilence()
{
    callSilence = std::move(m_outer);
}

bool silenceMet()
{
    return silenceWasMet();
}

namespace {

// Sends one request and reads its answer whole: the status code of a status answer, or else the payload (its
// arguments and data) of an answer of the operation `answer`, at most `largestPayload` bytes. An answer is awaited for
// the reply limit at most, whatever pace its bytes keep, and the wait ends when the caller's thread is asked to stop;
// the connection is then lost. So it is when the answer is not one to this request: another packet's number, another
// operation, lengths that disagree, or more bytes than were asked for.
int32_t afcExchange(uint32_t handle, afc::Operation operation, const std::string &arguments, std::string &payload,
                    afc::Operation answer = afc::status, uint64_t largestPayload = afc::largestAnswer)
{
    payload.clear();
    const auto connection = found(registry().afcs, handle);
    if (!connection)
        return afc_connection_gone;
    const std::lock_guard lock(connection->lock);
    if (connection->lost)
        return afc_connection_gone;
    const uint64_t number = ++connection->lastPacket;
    const uint64_t length = afc::headerSize + arguments.size();
    std::string request(afc::magic);
    request += afc::word(length) + afc::word(length) + afc::word(number) + afc::word(operation) + arguments;
    const auto until = std::chrono::steady_clock::now() + afcReplyLimit;
    std::string header;
    const std::atomic<bool> &gone = *connection->gone;
    // A request of which the phone took nothing leaves the connection in step, as lockdown's does.
    bool handedOver = false;
    if (const SendEnd sent = sendWithin(*connection->stream, request, until, gone, &handedOver);
        sent != SendEnd::whole) {
        connection->lost = sent == SendEnd::closed || handedOver;
        return afc_connection_gone;
    }
    const auto over = [&gone] { return gone || (callStopped && callStopped()); };
    if (!receiveWhole(*connection->stream, header, afc::headerSize, until, over) ||
        std::string_view(header).substr(0, afc::magic.size()) != afc::magic) {
        connection->lost = true;
        return afc_connection_gone;
    }
    const uint64_t whole = afc::wordAt(header, 8);
    const uint64_t headerPart = afc::wordAt(header, 16);
    const uint64_t answered = afc::wordAt(header, 24);
    const uint64_t kind = afc::wordAt(header, 32);
    const uint64_t largest = kind == afc::status ? afc::largestAnswer : largestPayload;
    if (whole < afc::headerSize || headerPart < afc::headerSize || headerPart > whole || answered != number ||
        (kind != afc::status && kind != answer) || whole - afc::headerSize > largest ||
        !receiveWhole(*connection->stream, payload, whole - afc::headerSize, until, over)) {
        connection->lost = true;
        return afc_connection_gone;
    }
    if (kind != afc::status)
        return 0;
    if (payload.size() < afc::wordSize) {
        connection->lost = true;
        return afc_connection_gone;
    }
    const int32_t code = afcCode(afc::wordAt(payload, 0));
    payload.clear();
    return code;
}

} // namespace

int32_t AFCFileRefOpen(uint32_t afc, const std::string &path, uint64_t *file)
{
    std::string answer;
    const int32_t code =
        afcExchange(afc, afc::fileOpen, afc::word(afc::readOnly) + afc::path(path), answer, afc::fileOpenResult);
    if (code)
        return code;
    if (answer.size() < afc::wordSize)
        return afc_connection_gone;
    *file = afc::wordAt(answer, 0);
    return 0;
}

int32_t AFCFileRefRead(uint32_t afc, uint64_t file, char *buffer, uint32_t *length)
{
    std::string bytes;
    const uint32_t wanted = *length;
    const int32_t code = afcExchange(afc, afc::fileRead, afc::word(file) + afc::word(wanted), bytes, afc::data, wanted);
    const size_t count = std::min<size_t>(bytes.size(), wanted);
    std::copy_n(bytes.begin(), count, buffer);
    *length = static_cast<uint32_t>(count);
    return code;
}

int32_t AFCFileRefClose(uint32_t afc, uint64_t file)
{
    std::string unused;
    return afcExchange(afc, afc::fileClose, afc::word(file), unused);
}

int32_t AFCFileInfoOpen(uint32_t afc, const std::string &path, plist::Dictionary *info)
{
    std::string answer;
    const int32_t code = afcExchange(afc, afc::fileInfo, afc::path(path), answer, afc::data);
    *info = pairs(answer);
    return code;
}

int32_t AFCDeviceInfoOpen(uint32_t afc, plist::Dictionary *info)
{
    std::string answer;
    const int32_t code = afcExchange(afc, afc::deviceInfo, {}, answer, afc::data);
    *info = pairs(answer);
    return code;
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

// The device library makes its connections to the phones through the daemon with this call, and gives each failure of
// it the one code: the daemon's refusal, a hang-up, an answer that is none and the library's own limit passing alike.
// The call is met here on its way, so that what the daemon did is known to the thread that asked.
extern "C" int usbmuxd_connect(const uint32_t handle, const unsigned short tcp_port)
{
    using Connect = int (*)(uint32_t, unsigned short);
    static const auto daemonsConnect = reinterpret_cast<Connect>(dlsym(RTLD_NEXT, "usbmuxd_connect"));
    transport::lastConnectResult = daemonsConnect ? daemonsConnect(handle, tcp_port) : -ENOSYS;
    return transport::lastConnectResult;
}

namespace {

// A phone identifier as the daemon may list it: the device library writes a dash into some that the daemon lists
// without it.
std::string withoutDashes(std::string identifier)
{
    std::erase(identifier, '-');
    return identifier;
}

// Whether two phone identifiers are one, however each is written.
bool sameIdentifier(const std::string &listed, const std::string &asked)
{
    return withoutDashes(listed) == withoutDashes(asked);
}

} // namespace

// The device library looks a phone up in the daemon's list with this call. Once a list it asked for was cut, it lists
// in another way for the rest of the process, where the daemon's faults no longer reach: the list is asked here, as
// every other listing is, within the daemon's limit and the caller's stop.
extern "C" int usbmuxd_get_device(const char *udid, usbmuxd_device_info_t *device, enum usbmux_lookup_options options)
{
    using namespace transport;
    const PhoneList phones = phonesListed(std::chrono::steady_clock::now() + daemonReplyLimit, daemonWaitOver);
    lastLookupListed = phones.has_value();
    if (!phones)
        return -ETIMEDOUT;
    const bool onNetwork = (options & DEVICE_LOOKUP_NETWORK) != 0;
    const bool onUsb = (options & DEVICE_LOOKUP_USBMUX) != 0 || !onNetwork;
    // A phone on both links is taken on USB unless the network is preferred.
    const bool networkFirst = (options & DEVICE_LOOKUP_PREFER_NETWORK) != 0;
    for (const int32_t interfaceType :
         {networkFirst ? interface_network : interface_usb, networkFirst ? interface_usb : interface_network}) {
        if (!(interfaceType == interface_network ? onNetwork : onUsb))
            continue;
        for (const ListedPhone &phone : *phones) {
            if (phone.interfaceType != interfaceType || (udid && !sameIdentifier(phone.udid, udid)) ||
                phone.udid.size() >= sizeof device->udid)
                continue;
            if (device) {
                *device = {};
                device->handle = phone.deviceId;
                device->product_id = phone.productId;
                std::memcpy(device->udid, phone.udid.c_str(), phone.udid.size() + 1);
                device->conn_type = interfaceType == interface_network ? CONNECTION_TYPE_NETWORK : CONNECTION_TYPE_USB;
                std::memcpy(device->conn_data, phone.address.data(),
                            std::min(phone.address.size(), sizeof device->conn_data));
            }
            return 1;
        }
    }
    return 0;
}

// The device library reads the phone's pair record from the daemon at every handshake with the phone, once more after
// the session's start read it. Where the handshake is made with a record read already, the library is given that one,
// and the daemon is asked once.
extern "C" int usbmuxd_read_pair_record(const char *record_id, char **record_data, uint32_t *record_size)
{
    if (const std::string *record = transport::handshakeRecord; record && record_data && record_size) {
        *record_data = static_cast<char *>(std::malloc(record->size()));
        if (!*record_data)
            return -ENOMEM;
        std::memcpy(*record_data, record->data(), record->size());
        *record_size = static_cast<uint32_t>(record->size());
        return 0;
    }
    using Read = int (*)(const char *, char **, uint32_t *);
    static const auto daemonsRead = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "usbmuxd_read_pair_record"));
    if (!daemonsRead)
        return -ENOSYS;
    const int code = daemonsRead(record_id, record_data, record_size);
    // The daemon may keep the record under the identifier as it lists it, without the dash that the library wrote.
    if (code == 0 || !record_id || !std::strchr(record_id, '-'))
        return code;
    return daemonsRead(withoutDashes(record_id).c_str(), record_data, record_size);
}
