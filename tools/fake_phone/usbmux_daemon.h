#pragma once

#include "platform/linux/file_descriptor.h"
#include "tools/fake_phone/fake_phone.h"
#include "tools/fake_phone/request_log.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fake_phone {

class SocketChannel;

/// How a phone is attached; the host ignores phones on the network.
enum class Link { Usb, Network };

/// How the daemon answers a host's request: as it should, not at all, one byte at a time, with a header that asks for
/// more than any message, by closing the connection, as it should but `lateAnswer` late, or with a refusal.
enum class DaemonFault { None, Silent, Drip, Garbage, HangUp, Late, Refuses };
/// How late a late answer of the daemon comes.
inline constexpr std::chrono::seconds lateAnswer{3};

/// The usbmuxd daemon that hosts find through USBMUXD_SOCKET_ADDRESS=UNIX:path: it announces attached phones to
/// listeners, lists them, keeps the hosts' pair records, and turns a connection into a tunnel to a phone's port.
/// Stopping it is a lost daemon: every connection ends, the phones stay attached for a restart.
/// Start it before a host subscribes to device events: libusbmuxd gives up on a socket that is not listening then,
/// and after a lost daemon the host has to subscribe again.
class UsbmuxDaemon
{
public:
    explicit UsbmuxDaemon(std::string socketPath);
    ~UsbmuxDaemon();
    UsbmuxDaemon(const UsbmuxDaemon &) = delete;
    UsbmuxDaemon &operator=(const UsbmuxDaemon &) = delete;

    /// Listens on the socket; throws std::system_error when it cannot.
    void start();
    void stop();

    /// Plugs a phone in and returns its device number. A phone that trusts computers from the start gets a pair
    /// record here unless the daemon keeps one for it.
    int attach(std::shared_ptr<FakePhone> phone, Link link = Link::Usb);
    /// Unplugs the phone. With `closeConnections` false the host hears of the unplug while the phone's connections
    /// stay open, as they may for a while on a daemon that closes them later. The unplug is announced `announcedAfter`
    /// the connections closed, as a daemon may take a moment to announce it.
    void detach(int deviceId, bool closeConnections = true,
                std::chrono::milliseconds announcedAfter = std::chrono::milliseconds(0));

    /// From now on the list of phones is answered so.
    void setListingFault(DaemonFault fault) { setFault("ListDevices", fault); }
    /// From now on requests of that message type ("ReadPairRecord", "SavePairRecord", "ReadBUID", "Connect" ...) are
    /// answered so.
    void setFault(const std::string &messageType, DaemonFault fault);
    /// The pause between two bytes of a dripped answer.
    void setDripPause(std::chrono::milliseconds pause) { m_dripPause = pause; }

    /// Whether the phone of that device number is plugged in, as the daemon's list says.
    [[nodiscard]] bool lists(int deviceId) const;
    [[nodiscard]] std::optional<PairRecord> pairRecord(const std::string &udid) const;
    void removePairRecord(const std::string &udid);
    [[nodiscard]] const std::string &systemBuid() const { return m_systemBuid; }
    [[nodiscard]] RequestLog &requests() { return m_requests; }

private:
    struct Device {
        std::shared_ptr<FakePhone> phone;
        Link link = Link::Usb;
    };
    struct Client;
    struct Header;

    void acceptConnections(int listener);
    void serve(const std::shared_ptr<Client> &client);
    void converse(const std::shared_ptr<Client> &client);
    /// Says whether the connection stays a control connection.
    [[nodiscard]] bool handle(const std::shared_ptr<Client> &client, uint32_t tag, const Plist &message);
    [[nodiscard]] bool connect(const std::shared_ptr<Client> &client, uint32_t tag, plist_t message);
    /// Answers a request of that type as its fault says; nothing when it has none. Says whether the connection stays.
    [[nodiscard]] std::optional<bool> answerFaultily(const std::shared_ptr<Client> &client, uint32_t tag,
                                                     const std::string &messageType);
    [[nodiscard]] Plist deviceRecord(int deviceId, const Device &device) const;
    void broadcast(const Plist &event);

    const std::string m_socketPath;
    const std::string m_systemBuid;
    RequestLog m_requests;
    mutable std::mutex m_mutex;
    std::map<int, Device> m_devices;
    std::map<std::string, std::string> m_pairRecords;
    int m_nextDeviceId = 1;
    std::map<std::string, DaemonFault> m_faults;
    std::atomic<std::chrono::milliseconds> m_dripPause{std::chrono::milliseconds(200)};
    std::vector<std::pair<std::shared_ptr<Client>, std::thread>> m_clients;
    std::unique_ptr<FileDescriptor> m_listener;
    std::thread m_acceptThread;
};

} // namespace fake_phone
