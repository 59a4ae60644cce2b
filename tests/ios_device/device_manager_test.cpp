#include "ios_device/device/ios_device.h"
#include "ios_device/kestra.h"
#include "platform/property_list.h"
#include "tests/support/files.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A usbmuxd daemon that announces phones to whoever listens, and knows of no phone when asked directly.
class FakeMultiplexer
{
public:
    explicit FakeMultiplexer(const std::string &path)
    {
        m_listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 8) != 0)
            throw std::runtime_error("cannot listen");
        m_thread = std::thread([this] { serve(); });
    }
    ~FakeMultiplexer()
    {
        m_stop = true;
        m_thread.join();
        for (const int client : m_clients)
            ::close(client);
        ::close(m_listener);
    }

    void attach(int id, const std::string &udid)
    {
        const plist::Dictionary properties{{"DeviceID", int64_t{id}},
                                           {"SerialNumber", udid},
                                           {"ConnectionType", std::string("USB")},
                                           {"ProductID", int64_t{0x12a8}},
                                           {"LocationID", int64_t{0}}};
        announce({{"MessageType", std::string("Attached")}, {"DeviceID", int64_t{id}}, {"Properties", properties}});
    }
    void detach(int id) { announce({{"MessageType", std::string("Detached")}, {"DeviceID", int64_t{id}}}); }

    void waitForListener()
    {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [&] { return m_listenerClient >= 0; });
    }

private:
    static void send(int client, const plist::Dictionary &message, uint32_t tag)
    {
        const std::string body = plist::writeXml(message);
        const uint32_t header[4] = {static_cast<uint32_t>(body.size() + 16), 1, 8, tag};
        std::string bytes(reinterpret_cast<const char *>(header), sizeof header);
        bytes += body;
        (void)!::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }

    void announce(const plist::Dictionary &message)
    {
        waitForListener();
        const std::lock_guard lock(m_lock);
        send(m_listenerClient, message, 0);
    }

    void answer(int client)
    {
        uint32_t header[4];
        if (::recv(client, header, sizeof header, MSG_WAITALL) != sizeof header || header[0] < 16) {
            ::close(client);
            std::erase(m_clients, client);
            return;
        }
        std::string body(header[0] - 16, '\0');
        (void)!::recv(client, body.data(), body.size(), MSG_WAITALL);
        const auto request = boost::any_cast<plist::Dictionary>(plist::read(body));
        const std::string type = boost::any_cast<std::string>(request.at("MessageType"));
        const std::lock_guard lock(m_lock);
        if (type == "ListDevices") {
            send(client, {{"DeviceList", plist::Array{}}}, header[3]);
            return;
        }
        send(client, {{"MessageType", std::string("Result")}, {"Number", int64_t{type == "Listen" ? 0 : 2}}},
             header[3]);
        if (type == "Listen") {
            m_listenerClient = client;
            m_changed.notify_all();
        }
    }

    void serve()
    {
        while (!m_stop) {
            std::vector<pollfd> ready{{m_listener, POLLIN, 0}};
            for (const int client : m_clients)
                ready.push_back({client, POLLIN, 0});
            if (::poll(ready.data(), ready.size(), 20) <= 0)
                continue;
            if (ready[0].revents & POLLIN)
                m_clients.push_back(::accept(m_listener, nullptr, nullptr));
            for (size_t i = 1; i < ready.size(); ++i)
                if (ready[i].revents & (POLLIN | POLLHUP))
                    answer(ready[i].fd);
        }
    }

    int m_listener = -1;
    std::vector<int> m_clients;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_listenerClient = -1;
};

struct Event {
    void *handle;
    int event;
};

std::mutex eventLock;
std::condition_variable eventArrived;
std::vector<Event> events;

void record(void *handle, int event)
{
    const std::lock_guard lock(eventLock);
    events.push_back({handle, event});
    eventArrived.notify_all();
}

Event waitForEvent(size_t index)
{
    std::unique_lock lock(eventLock);
    eventArrived.wait(lock, [&] { return events.size() > index; });
    return events[index];
}

} // namespace

TEST(DeviceManager, APhoneComesFailsToConnectAndGoes)
{
    const TempFolder folder;
    const std::string socket = folder.path("usbmuxd");
    ::setenv("USBMUXD_SOCKET_ADDRESS", ("UNIX:" + socket).c_str(), 1);
    FakeMultiplexer multiplexer(socket);
    ASSERT_TRUE(ios_device_subscribe(record));
    multiplexer.attach(8, "usb-phone");

    const Event attached = waitForEvent(0);
    EXPECT_EQ(attached.event, 1);
    int state = 0;
    EXPECT_EQ(ios_device_get_state(attached.handle, &state), 0);
    EXPECT_EQ(state, 1);
    // The connection fails: this daemon knows no phone to connect to. Asked again for a while, the phone is told as
    // one that could not be reached, not as one that does not trust this computer.
    const auto usualWindow = CIOSCDevice::connect_retry_window;
    CIOSCDevice::connect_retry_window = std::chrono::seconds(1);
    EXPECT_EQ(ios_device_connect(attached.handle), 1);
    CIOSCDevice::connect_retry_window = usualWindow;
    EXPECT_EQ(ios_device_get_state(attached.handle, &state), 0);
    EXPECT_EQ(state, CIOSCDevice::Disconnected);

    multiplexer.detach(8);
    const Event removed = waitForEvent(1);
    EXPECT_EQ(removed.handle, attached.handle);
    EXPECT_EQ(removed.event, 2);
    EXPECT_EQ(ios_device_get_state(attached.handle, &state), 10);
    EXPECT_TRUE(ios_device_unsubscribe());
    // The phone's threads end, and then it is freed.
    while (!ios_device_shutdown())
        std::this_thread::yield();
    const std::lock_guard lock(eventLock);
    EXPECT_EQ(events.size(), 2u);
}

namespace {

/// Holds the announcement of one phone until the test lets it go, as a subscriber that talks to that phone does.
struct HeldAnnouncement {
    std::mutex lock;
    std::condition_variable changed;
    int attaches = 0;
    void *held = nullptr;
    bool released = false;
} holding;

void holdSecondPhone(void *handle, int event)
{
    record(handle, event);
    std::unique_lock lock(holding.lock);
    if (event != 1 || ++holding.attaches != 2)
        return;
    holding.held = handle;
    holding.changed.notify_all();
    holding.changed.wait(lock, [] { return holding.released; });
}

} // namespace

// A phone whose announcement takes its time must not hold up the calls for another one.
TEST(DeviceManager, APhoneBeingAnnouncedLeavesTheOthersFreeToUse)
{
    const TempFolder folder;
    const std::string socket = folder.path("usbmuxd");
    ::setenv("USBMUXD_SOCKET_ADDRESS", ("UNIX:" + socket).c_str(), 1);
    FakeMultiplexer multiplexer(socket);
    size_t earlier = 0;
    {
        const std::lock_guard lock(eventLock);
        earlier = events.size();
    }
    ASSERT_TRUE(ios_device_subscribe(holdSecondPhone));
    multiplexer.attach(8, "first-phone");
    const Event first = waitForEvent(earlier);
    multiplexer.attach(9, "second-phone");
    {
        std::unique_lock lock(holding.lock);
        ASSERT_TRUE(holding.changed.wait_for(lock, std::chrono::seconds(30), [] { return holding.held; }));
    }
    auto state = std::async(std::launch::async, [&] {
        int value = 0;
        return std::pair{ios_device_get_state(first.handle, &value), value};
    });
    const bool answered = state.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    {
        const std::lock_guard lock(holding.lock);
        holding.released = true;
    }
    holding.changed.notify_all();
    EXPECT_TRUE(answered);
    EXPECT_EQ(state.get(), (std::pair{0, 1}));
    EXPECT_TRUE(ios_device_unsubscribe());
    while (!ios_device_shutdown())
        std::this_thread::yield();
}
