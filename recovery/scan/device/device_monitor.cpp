#include "recovery/scan/device/device_monitor.h"

#include "ios_device/kestra.h"
#include "platform/device_transport.h"
#include "recovery/scan/device/device_property_blob.h"

#include <algorithm>

namespace {

/// The monitor that the device library's notifications reach.
std::atomic<DeviceMonitor *> processMonitor = nullptr;

constexpr int attachedEvent = 1;
constexpr int detachedEvent = 2;
constexpr int monitorDeviceFlag = 1;

} // namespace

DeviceMonitor::DeviceMonitor()
{
    processMonitor = this;
}

DeviceMonitor::~DeviceMonitor()
{
    DeviceMonitor *self = this;
    processMonitor.compare_exchange_strong(self, nullptr);
    finishAttaches();
    const std::lock_guard lock(m_mutex);
    for (AppleDevice *device : m_devices)
        device->decRef();
    m_devices.clear();
}

bool DeviceMonitor::subscribe()
{
    // Set first: phones that are plugged in already are announced while the subscription is made.
    m_subscribed = true;
    m_subscribed = ios_device_subscribe(&DeviceMonitor::onDeviceNotify);
    return m_subscribed;
}

void DeviceMonitor::unsubscribe()
{
    if (m_subscribed.exchange(false))
        ios_device_unsubscribe();
    finishAttaches();
}

void DeviceMonitor::finishAttaches()
{
    std::vector<std::thread> attachers;
    {
        const std::lock_guard lock(m_mutex);
        attachers.swap(m_attachers);
        m_endedAttachers.clear();
        m_finishing = true;
    }
    m_endingChanged.notify_all();
    for (std::thread &attacher : attachers)
        if (attacher.joinable())
            attacher.join();
    const std::lock_guard lock(m_mutex);
    m_finishing = false;
}

void DeviceMonitor::onDeviceNotify(void *handle, int event)
{
    DeviceMonitor *monitor = processMonitor;
    if (!monitor || !monitor->m_subscribed)
        return;
    if (event == attachedEvent)
        monitor->onDeviceAttached(handle);
    else if (event == detachedEvent)
        monitor->onDeviceDetached(handle);
}

void DeviceMonitor::onDeviceAttached(void *handle)
{
    const std::lock_guard lock(m_mutex);
    m_attaching.emplace_back(handle, false);
    m_attachers.emplace_back([this, handle] {
        attach(handle);
        // The threads that ended before this one are let go here, so that many plug-ins hold only those at work.
        std::vector<std::thread> ended;
        {
            const std::lock_guard ending(m_mutex);
            ended = takeEndedAttachers();
            m_endedAttachers.push_back(std::this_thread::get_id());
        }
        for (std::thread &attacher : ended)
            attacher.join();
    });
}

std::vector<std::thread> DeviceMonitor::takeEndedAttachers()
{
    std::vector<std::thread> ended;
    for (const std::thread::id id : m_endedAttachers) {
        const auto found = std::ranges::find(m_attachers, id, &std::thread::get_id);
        if (found != m_attachers.end()) {
            ended.push_back(std::move(*found));
            m_attachers.erase(found);
        }
    }
    m_endedAttachers.clear();
    return ended;
}

void DeviceMonitor::attach(void *handle)
{
    // The monitor's end, with or without an unsubscription, waits for no phone: a connection under way stops then.
    const transport::StopCheck ending([this] { return m_finishing.load(); });
    auto *device = new AppleDevice(handle, monitorDeviceFlag);
    device->connect(this);
    const std::string udid = device->info().get("Device UUID");

    AppleDevice *replaced = nullptr;
    RefPtr<AppleDevice> unread;
    {
        const std::lock_guard lock(m_mutex);
        const auto pending = std::ranges::find(m_attaching, handle, &std::pair<void *, bool>::first);
        const bool removed = pending != m_attaching.end() && pending->second;
        if (pending != m_attaching.end())
            m_attaching.erase(pending);
        if (removed || !m_subscribed) {
            device->decRef();
            return;
        }
        if (!udid.empty()) {
            const auto old = std::ranges::find_if(
                m_devices, [&](const AppleDevice *listed) { return listed->info().get("Device UUID") == udid; });
            if (old != m_devices.end()) {
                replaced = *old;
                m_devices.erase(old);
            }
        }
        m_devices.push_back(device);
        // A phone locked by its passcode is connected once its person unlocks it, with no replug.
        if ((device->connectState() == ConnectFailed && udid.empty()) || device->connectState() == PasscodeLocked)
            unread = RefPtr<AppleDevice>(device);
    }
    if (replaced && m_callbacks.onDeviceRemoved)
        m_callbacks.onDeviceRemoved(replaced);
    else if (replaced)
        replaced->decRef(); // nobody takes the reference that the list held
    if (m_callbacks.onDeviceAdded)
        m_callbacks.onDeviceAdded(device);
    if (unread)
        readWhenItAnswers(unread.get());
}

// A phone listed before it gave any of its values is asked again at a pause, each time within the attach's limit,
// until it answers, goes, is read by its scan, or the monitor ends: then it shows what it tells. It is connected
// only once it has answered.
void DeviceMonitor::readWhenItAnswers(AppleDevice *device)
{
    void *handle = device->handle();
    const auto ending = [this] { return m_finishing || !m_subscribed; };
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_endingChanged.wait_for(lock, unreadPause, ending);
            if (ending() || std::ranges::find(m_devices, device) == m_devices.end())
                return;
        }
        if (device->connectState() == Connected)
            return;
        const auto until = std::chrono::steady_clock::now() + AppleDevice::attachLimit;
        const transport::StopCheck bounded(
            [&ending, until] { return ending() || std::chrono::steady_clock::now() >= until; });
        // A phone that is still silent is waited for under none of its locks, so that its scan never waits on this.
        if (ios_device_answers(handle) != 0)
            continue;
        // One that a scan's checks connected meanwhile is only read: connected again, it would have its file
        // service replaced under the scan.
        const int connected = device->connectedInTheLibrary() ? 0 : ios_device_connect(handle);
        // One that no longer trusts this computer asks its person again: it is shown at its prompt, and the answer
        // announces it anew.
        if (connected == AppleDevice::notTrustedResult) {
            announcedAgain(device, [device] { device->awaitsTrust(); });
            return;
        }
        if (connected != 0)
            continue;
        DeviceInfo info = AppleDevice::readInfo(handle);
        if (!info.get("Device UUID").empty()) {
            connectedLater(device, std::move(info));
            return;
        }
    }
}

void DeviceMonitor::onDeviceDetached(void *handle)
{
    AppleDevice *removed = nullptr;
    {
        const std::lock_guard lock(m_mutex);
        if (const auto pending = std::ranges::find(m_attaching, handle, &std::pair<void *, bool>::first);
            pending != m_attaching.end()) {
            pending->second = true;
            return;
        }
        const auto found = std::ranges::find(m_devices, handle, &AppleDevice::handle);
        if (found == m_devices.end())
            return;
        removed = *found;
        m_devices.erase(found);
    }
    if (m_callbacks.onDeviceRemoved)
        m_callbacks.onDeviceRemoved(removed);
    else
        removed->decRef();
}

void DeviceMonitor::connectedLater(AppleDevice *device, DeviceInfo info)
{
    announcedAgain(device, [device, &info] { device->connectedWith(std::move(info)); });
}

void DeviceMonitor::announcedAgain(AppleDevice *device, const std::function<void()> &change)
{
    {
        const std::lock_guard lock(m_mutex);
        if (std::ranges::find(m_devices, device) == m_devices.end())
            return;
        change();
    }
    if (m_callbacks.onDeviceAdded)
        m_callbacks.onDeviceAdded(device);
}

char *DeviceMonitor::serializeDeviceProperties(const AppleDevice *device)
{
    if (!device || device->reserved != 0)
        return nullptr;
    const std::lock_guard lock(m_mutex);
    if (std::ranges::find(m_devices, device) == m_devices.end())
        return nullptr;
    return writePropertyBlob(device->info().properties());
}

size_t DeviceMonitor::attachThreads()
{
    const std::lock_guard lock(m_mutex);
    return m_attachers.size();
}

std::vector<RefPtr<AppleDevice>> DeviceMonitor::devices()
{
    const std::lock_guard lock(m_mutex);
    std::vector<RefPtr<AppleDevice>> listed;
    for (AppleDevice *device : m_devices)
        listed.emplace_back(device);
    return listed;
}
