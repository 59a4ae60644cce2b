#include "tools/fake_phone/usbmux_daemon.h"

#include "tools/fake_phone/byte_order.h"
#include "tools/fake_phone/random_text.h"
#include "tools/fake_phone/socket_channel.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <csignal>
#include <cstring>
#include <iostream>
#include <system_error>
#include <thread>

namespace fake_phone {
namespace {

const std::string channelName = "usbmuxd";
constexpr size_t headerSize = 16;
constexpr uint32_t largestMessage = 1u << 20;
// An answer that a host waits for byte by byte: the device library gives up at once on a length beyond its own limit.
constexpr uint32_t dripLength = 4096;
constexpr uint32_t binaryVersion = 0;
constexpr uint32_t plistVersion = 1;
constexpr uint32_t resultMessage = 1;
constexpr uint32_t plistMessage = 8;
constexpr int listenBacklog = 64;
constexpr uint32_t usbProductId = 0x12a8;
constexpr uint64_t usbSpeed = 480'000'000;

enum Result : int64_t { ok = 0, badCommand = 1, badDevice = 2, connectionRefused = 3, badVersion = 6 };

std::string packet(uint32_t version, uint32_t type, uint32_t tag, std::string_view payload)
{
    return littleEndian<uint32_t>(static_cast<uint32_t>(headerSize + payload.size()))
        .append(littleEndian<uint32_t>(version))
        .append(littleEndian<uint32_t>(type))
        .append(littleEndian<uint32_t>(tag))
        .append(payload);
}

Plist result(int64_t number)
{
    return Plist::dictionary().set("MessageType", "Result").set("Number", Plist::integer(number));
}

/// The address of a phone on the network, as the daemon reports it: a socket address with its length first.
std::string loopbackAddress()
{
    std::string address(sizeof(sockaddr_in), '\0');
    address[0] = static_cast<char>(sizeof(sockaddr_in));
    address[1] = AF_INET;
    const uint32_t loopback = htonl(INADDR_LOOPBACK);
    std::memcpy(address.data() + 4, &loopback, sizeof loopback);
    return address;
}

/// A write to a host that has gone must fail, not end the process: TLS writes through the socket without
/// MSG_NOSIGNAL, so the daemon's threads keep the signal blocked, where it is dropped.
void ignoreBrokenPipes()
{
    sigset_t brokenPipe;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
}

} // namespace

struct UsbmuxDaemon::Client {
    explicit Client(FileDescriptor socket) : channel(std::move(socket)) {}

    bool send(uint32_t tag, const Plist &message)
    {
        const std::lock_guard lock(writing);
        return channel.writeAll(packet(plistVersion, plistMessage, tag, message.toXml()));
    }

    SocketChannel channel;
    std::mutex writing;
    std::atomic<bool> listening = false;
    std::atomic<int> deviceId = 0;
    std::atomic<bool> finished = false;
};

UsbmuxDaemon::UsbmuxDaemon(std::string socketPath) : m_socketPath(std::move(socketPath)), m_systemBuid(randomUuid()) {}

UsbmuxDaemon::~UsbmuxDaemon()
{
    stop();
}

void UsbmuxDaemon::start()
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (m_socketPath.size() >= sizeof address.sun_path)
        throw std::system_error(std::make_error_code(std::errc::filename_too_long), m_socketPath);
    std::memcpy(address.sun_path, m_socketPath.c_str(), m_socketPath.size() + 1);
    FileDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener)
        throw std::system_error(lastSystemError(), "socket");
    ::unlink(m_socketPath.c_str());
    if (::bind(listener.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), listenBacklog) != 0)
        throw std::system_error(lastSystemError(), m_socketPath);
    const std::lock_guard lock(m_mutex);
    for (const auto &[id, device] : m_devices)
        device.phone->plugged();
    m_listener = std::make_unique<FileDescriptor>(std::move(listener));
    m_acceptThread = std::thread(&UsbmuxDaemon::acceptConnections, this, m_listener->get());
}

void UsbmuxDaemon::stop()
{
    std::thread acceptThread;
    {
        const std::lock_guard lock(m_mutex);
        if (!m_listener)
            return;
        ::shutdown(m_listener->get(), SHUT_RDWR);
        acceptThread = std::move(m_acceptThread);
    }
    acceptThread.join();
    decltype(m_clients) clients;
    {
        const std::lock_guard lock(m_mutex);
        m_listener.reset();
        ::unlink(m_socketPath.c_str());
        clients = std::move(m_clients);
        for (auto &[client, thread] : clients)
            client->channel.close();
        // Phones stop waiting for hosts that can no longer reach them.
        for (const auto &[id, device] : m_devices)
            device.phone->unplugged();
    }
    for (auto &[client, thread] : clients)
        thread.join();
}

void UsbmuxDaemon::acceptConnections(int listener)
{
    ignoreBrokenPipes();
    for (;;) {
        FileDescriptor socket(TEMP_FAILURE_RETRY(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)));
        if (!socket)
            return;
        auto client = std::make_shared<Client>(std::move(socket));
        const std::lock_guard lock(m_mutex);
        std::erase_if(m_clients, [](auto &entry) {
            if (!entry.first->finished)
                return false;
            entry.second.join();
            return true;
        });
        m_clients.emplace_back(client, std::thread(&UsbmuxDaemon::serve, this, client));
    }
}

void UsbmuxDaemon::serve(const std::shared_ptr<Client> &client)
{
    ignoreBrokenPipes();
    try {
        converse(client);
    } catch (const std::exception &error) {
        // Such as a served folder that has gone: the host sees its connection end.
        std::cerr << "fake-phone: " << error.what() << '\n';
    }
    client->channel.close();
    client->finished = true;
}

void UsbmuxDaemon::converse(const std::shared_ptr<Client> &client)
{
    for (;;) {
        const auto header = client->channel.readExact(headerSize);
        if (!header)
            return;
        const uint32_t length = readLittleEndian<uint32_t>(*header);
        const uint32_t version = readLittleEndian<uint32_t>(std::string_view(*header).substr(4));
        const uint32_t tag = readLittleEndian<uint32_t>(std::string_view(*header).substr(12));
        if (length < headerSize || length > largestMessage)
            return;
        const auto payload = client->channel.readExact(length - headerSize);
        if (!payload)
            return;
        if (version == binaryVersion) {
            // Only the property-list protocol is spoken; the host then retries with it.
            const std::lock_guard lock(client->writing);
            if (!client->channel.writeAll(packet(binaryVersion, resultMessage, tag,
                                                 littleEndian<uint32_t>(static_cast<uint32_t>(badVersion)))))
                break;
            continue;
        }
        const auto message = Plist::parse(*payload);
        if (!message || !handle(client, tag, *message))
            return;
    }
}

bool UsbmuxDaemon::handle(const std::shared_ptr<Client> &client, uint32_t tag, const Plist &message)
{
    const std::string type = stringAt(message.get(), "MessageType").value_or("");
    m_requests.add(channelName, type, message);
    if (const std::optional<bool> stays = answerFaultily(client, tag, type))
        return *stays;
    if (type == "Listen") {
        if (!client->send(tag, result(ok)))
            return false;
        const std::lock_guard lock(m_mutex);
        for (const auto &[id, device] : m_devices) {
            if (!client->send(0, deviceRecord(id, device)))
                return false;
        }
        client->listening = true;
        return true;
    }
    if (type == "ListDevices") {
        Plist list = Plist::array();
        {
            const std::lock_guard lock(m_mutex);
            for (const auto &[id, device] : m_devices)
                list.append(deviceRecord(id, device));
        }
        return client->send(tag, Plist::dictionary().set("DeviceList", std::move(list)));
    }
    if (type == "Connect")
        return connect(client, tag, message.get());
    if (type == "ReadBUID")
        return client->send(tag, Plist::dictionary().set("BUID", m_systemBuid));
    const std::string udid = stringAt(message.get(), "PairRecordID").value_or("");
    if (type == "ReadPairRecord") {
        const std::lock_guard lock(m_mutex);
        const auto record = m_pairRecords.find(udid);
        if (record == m_pairRecords.end())
            return client->send(tag, result(badDevice));
        return client->send(tag, Plist::dictionary().set("PairRecordData", Plist::data(record->second)));
    }
    if (type == "SavePairRecord") {
        const auto data = dataOf(item(message.get(), "PairRecordData"));
        if (udid.empty() || !data || !Plist::parse(*data))
            return client->send(tag, result(badCommand));
        int pairedDevice = 0;
        {
            const std::lock_guard lock(m_mutex);
            m_pairRecords[udid] = *data;
            for (const auto &[id, device] : m_devices) {
                if (device.phone->udid() == udid)
                    pairedDevice = id;
            }
        }
        if (!client->send(tag, result(ok)))
            return false;
        if (pairedDevice)
            broadcast(Plist::dictionary().set("MessageType", "Paired").set("DeviceID", Plist::integer(pairedDevice)));
        return true;
    }
    if (type == "DeletePairRecord") {
        removePairRecord(udid);
        return client->send(tag, result(ok));
    }
    return client->send(tag, result(badCommand));
}

void UsbmuxDaemon::setFault(const std::string &messageType, DaemonFault fault)
{
    const std::lock_guard lock(m_mutex);
    m_faults[messageType] = fault;
}

std::optional<bool> UsbmuxDaemon::answerFaultily(const std::shared_ptr<Client> &client, uint32_t tag,
                                                 const std::string &messageType)
{
    DaemonFault fault = DaemonFault::None;
    {
        const std::lock_guard lock(m_mutex);
        if (const auto found = m_faults.find(messageType); found != m_faults.end())
            fault = found->second;
    }
    switch (fault) {
    case DaemonFault::None: return std::nullopt;
    case DaemonFault::Silent: return true;
    case DaemonFault::Late: std::this_thread::sleep_for(lateAnswer); return std::nullopt;
    case DaemonFault::HangUp: return false;
    case DaemonFault::Refuses: (void)client->send(tag, result(connectionRefused)); return false;
    case DaemonFault::Garbage: {
        const std::lock_guard lock(client->writing);
        return client->channel.writeAll(littleEndian<uint32_t>(0x7fffffff).append(headerSize - 4, '\x01'));
    }
    case DaemonFault::Drip: {
        // Until the host hangs up or the daemon stops.
        const std::lock_guard lock(client->writing);
        const std::string header = littleEndian<uint32_t>(static_cast<uint32_t>(headerSize) + dripLength)
                                       .append(littleEndian<uint32_t>(plistVersion))
                                       .append(littleEndian<uint32_t>(plistMessage))
                                       .append(littleEndian<uint32_t>(tag));
        if (!client->channel.writeAll(header))
            return false;
        while (client->channel.writeAll(" "))
            std::this_thread::sleep_for(m_dripPause.load());
        return false;
    }
    }
    return std::nullopt;
}

bool UsbmuxDaemon::connect(const std::shared_ptr<Client> &client, uint32_t tag, plist_t message)
{
    const int deviceId = static_cast<int>(integerOf(item(message, "DeviceID")).value_or(0));
    // The port travels in network byte order.
    const auto port = ntohs(static_cast<uint16_t>(integerOf(item(message, "PortNumber")).value_or(0)));
    std::shared_ptr<FakePhone> phone;
    {
        const std::lock_guard lock(m_mutex);
        const auto device = m_devices.find(deviceId);
        if (device != m_devices.end() && device->second.phone->accepts(port)) {
            phone = device->second.phone;
            client->deviceId = deviceId;
        }
    }
    if (!phone) {
        (void)client->send(tag, result(connectionRefused));
        return false;
    }
    if (client->send(tag, result(ok)))
        phone->serve(port, client->channel);
    return false;
}

Plist UsbmuxDaemon::deviceRecord(int deviceId, const Device &device) const
{
    const std::string udid = device.phone->udid();
    Plist properties = Plist::dictionary();
    properties.set("DeviceID", Plist::integer(deviceId)).set("SerialNumber", udid);
    if (device.link == Link::Usb) {
        properties.set("ConnectionType", "USB")
            .set("ConnectionSpeed", Plist::integer(usbSpeed))
            .set("LocationID", Plist::integer(deviceId))
            .set("ProductID", Plist::integer(usbProductId))
            .set("USBSerialNumber", udid);
    } else {
        properties.set("ConnectionType", "Network").set("NetworkAddress", Plist::data(loopbackAddress()));
    }
    return Plist::dictionary()
        .set("MessageType", "Attached")
        .set("DeviceID", Plist::integer(deviceId))
        .set("Properties", std::move(properties));
}

void UsbmuxDaemon::broadcast(const Plist &event)
{
    const std::lock_guard lock(m_mutex);
    for (const auto &[client, thread] : m_clients) {
        if (client->listening && !client->send(0, event))
            client->channel.close();
    }
}

int UsbmuxDaemon::attach(std::shared_ptr<FakePhone> phone, Link link)
{
    const std::string udid = phone->udid();
    const bool trusted = phone->settings().trusted;
    std::optional<std::string> record;
    if (trusted && !pairRecord(udid))
        record = phone->trustComputer(m_systemBuid).toPlist().toXml();
    phone->plugged();
    int deviceId = 0;
    Plist event;
    {
        const std::lock_guard lock(m_mutex);
        if (record)
            m_pairRecords[udid] = *record;
        deviceId = m_nextDeviceId++;
        m_devices[deviceId] = {phone, link};
        event = deviceRecord(deviceId, m_devices.at(deviceId));
    }
    phone->setUnplug([this, deviceId] { detach(deviceId); });
    broadcast(event);
    return deviceId;
}

void UsbmuxDaemon::detach(int deviceId, bool closeConnections, std::chrono::milliseconds announcedAfter)
{
    std::shared_ptr<FakePhone> phone;
    {
        const std::lock_guard lock(m_mutex);
        const auto device = m_devices.find(deviceId);
        if (device == m_devices.end())
            return;
        phone = device->second.phone;
        m_devices.erase(device);
    }
    // The phone knows it is gone before a host sees its connections end.
    phone->unplugged();
    if (closeConnections) {
        const std::lock_guard lock(m_mutex);
        for (const auto &[client, thread] : m_clients) {
            if (client->deviceId == deviceId)
                client->channel.close();
        }
    }
    std::this_thread::sleep_for(announcedAfter);
    broadcast(Plist::dictionary().set("MessageType", "Detached").set("DeviceID", Plist::integer(deviceId)));
}

bool UsbmuxDaemon::lists(int deviceId) const
{
    const std::lock_guard lock(m_mutex);
    return m_devices.contains(deviceId);
}

std::optional<PairRecord> UsbmuxDaemon::pairRecord(const std::string &udid) const
{
    const std::lock_guard lock(m_mutex);
    const auto record = m_pairRecords.find(udid);
    if (record == m_pairRecords.end())
        return std::nullopt;
    const auto parsed = Plist::parse(record->second);
    return parsed ? PairRecord::fromPlist(parsed->get()) : std::nullopt;
}

void UsbmuxDaemon::removePairRecord(const std::string &udid)
{
    const std::lock_guard lock(m_mutex);
    m_pairRecords.erase(udid);
}

} // namespace fake_phone
