#include "ios_device/device/device_manager.h"

#include "ios_device/util/c_error.h"
#include "ios_device/util/log_line.h"
#include "ios_device/util/thread_support.h"

using namespace transport;

namespace {

constexpr auto cleanerPause = std::chrono::milliseconds(100);
// A removed phone's threads end at their next interruption point; one stuck for longer is left to the cleaner.
constexpr auto shutdownLimit = std::chrono::seconds(10);

void onNotify(am_device_notification_callback_info *info, void *context)
{
    static_cast<CIOSCDeviceMgr *>(context)->OnDeviceNotify(info);
}

} // namespace

CIOSCDeviceMgr *CIOSCDeviceMgr::GetInstance()
{
    static CIOSCDeviceMgr *instance = [] {
        auto *manager = new CIOSCDeviceMgr;
        CIOSCDevice::ClearUpTempDir();
        return manager;
    }();
    return instance;
}

CIOSCDeviceMgr::CIOSCDeviceMgr()
{
    KESTRA_LOG(APP, device_log_module).append(std::string(35, '-'));
    KESTRA_LOG(APP, device_log_module).append("ios device manager instantiation...");
    m_cleaner = std::thread([this] { CleanerThread(); });
    m_cleaner.detach();
}

// The manager lives as long as the process.
void CIOSCDeviceMgr::CleanerThread()
{
    util::set_thread_name("devives_claner");
    for (;;) {
        std::this_thread::sleep_for(cleanerPause);
        try {
            ReleaseFinishedDevices();
        } catch (...) {
        }
    }
}

AppleComponentFlag CIOSCDeviceMgr::CheckEnvironment(const std::string &) const
{
    return multiplexerAvailable() ? 0 : apple_mobile_device_service;
}

void CIOSCDeviceMgr::LoadLibraries(const std::string &folder)
{
    if (const AppleComponentFlag need = CheckEnvironment(folder)) {
        KESTRA_LOG(ERR, device_log_module).append("iTunes environment checked falied!");
        throw make_error(KESTRA_HERE, error_code::components_missing,
                         "iTunes environment checked falied. Env[0x%08x] Need[0x%08x]", 0u, need)
            .SetSubCode(static_cast<int32_t>(need));
    }
}

bool CIOSCDeviceMgr::Subscribe(DeviceEventCallback subscriber)
{
    {
        const std::lock_guard lock(m_deviceLock);
        m_subscriber = std::move(subscriber);
    }
    return AMDeviceNotificationSubscribe(onNotify, 0, 0, this, &m_subscription) == kAMDSuccess;
}

bool CIOSCDeviceMgr::Unsubscribe()
{
    if (!m_subscription)
        return false;
    const int32_t result = AMDeviceNotificationUnsubscribe(m_subscription);
    m_subscription = nullptr;
    const std::lock_guard lock(m_deviceLock);
    m_subscriber = nullptr;
    return result == kAMDSuccess;
}

std::shared_ptr<CIOSCDevice> CIOSCDeviceMgr::FindDevice(am_device handle)
{
    const std::lock_guard lock(m_deviceLock);
    const auto found = m_devices.find(handle);
    if (found == m_devices.end())
        throw make_error(KESTRA_HERE, error_code::no_such_device, "no find match device");
    return found->second;
}

// Nothing may leave this function into the transport's thread.
void CIOSCDeviceMgr::OnDeviceNotify(am_device_notification_callback_info *info)
{
    try {
        const int32_t type = AMDeviceGetInterfaceType(info->device);
        KESTRA_LOG(APP, device_log_module)
            .format("ios device manager detected a change in device status, deviceId[0x%x], state[0x%x], type[0x%x]",
                    static_cast<unsigned>(reinterpret_cast<uintptr_t>(info->device)), info->message,
                    static_cast<unsigned>(type));
        if (info->message == message_detached) {
            OnDeviceRemoved(info->device, 2);
            return;
        }
        if (info->message == message_subscription_ended) {
            RemoveAll();
            return;
        }
        if (info->message != message_attached || type == interface_network || Listed(info->device))
            return;
        auto device = std::make_shared<CIOSCDevice>(info->device);
        device->Init();
        {
            const std::lock_guard lock(m_deviceLock);
            if (!m_devices.emplace(info->device, device).second)
                return;
        }
        Tell(device, 1);
    } catch (const std::exception &error) {
        KESTRA_LOG(ERR, device_log_module).format("device notification failed: %s", error.what());
    } catch (...) {
        KESTRA_LOG(ERR, device_log_module).append("device notification failed");
    }
}

bool CIOSCDeviceMgr::OnDeviceRemoved(am_device handle, int event)
{
    std::shared_ptr<CIOSCDevice> device;
    {
        const std::lock_guard lock(m_deviceLock);
        const auto found = m_devices.find(handle);
        if (found == m_devices.end())
            return false;
        device = found->second;
        device->SetState(CIOSCDevice::Detached);
        m_devices.erase(found);
    }
    QueueForRelease(device);
    Tell(device, event);
    device->DisconnectedEvent();
    return true;
}

bool CIOSCDeviceMgr::Listed(am_device handle)
{
    const std::lock_guard lock(m_deviceLock);
    return m_devices.contains(handle);
}

// The subscriber talks to phones: the map's lock is not held meanwhile, so that no call for another phone waits
// on this one.
void CIOSCDeviceMgr::Tell(std::shared_ptr<CIOSCDevice> &device, int event)
{
    DeviceEventCallback subscriber;
    {
        const std::lock_guard lock(m_deviceLock);
        subscriber = m_subscriber;
    }
    if (subscriber)
        subscriber(device, event);
}

void CIOSCDeviceMgr::QueueForRelease(const std::shared_ptr<CIOSCDevice> &device)
{
    const std::lock_guard queue(m_releaseLock);
    m_released.push_back(device);
}

bool CIOSCDeviceMgr::ReleaseFinishedDevices()
{
    std::list<std::shared_ptr<CIOSCDevice>> finished;
    {
        const std::lock_guard lock(m_releaseLock);
        for (auto it = m_released.begin(); it != m_released.end();)
            if ((*it)->ThreadsEnded())
                finished.splice(finished.end(), m_released, it++);
            else
                ++it;
    }
    // Freed outside the lock: a phone's destructor joins what is left of its threads.
    finished.clear();
    const std::lock_guard lock(m_releaseLock);
    return m_released.empty();
}

void CIOSCDeviceMgr::RemoveAll()
{
    for (;;) {
        am_device first = nullptr;
        {
            const std::lock_guard lock(m_deviceLock);
            if (m_devices.empty())
                return;
            first = m_devices.begin()->first;
        }
        OnDeviceRemoved(first, 2);
    }
}

bool CIOSCDeviceMgr::Shutdown()
{
    RemoveAll();
    // The transport goes away with the process, so no phone may be freed after this returns.
    const auto until = std::chrono::steady_clock::now() + shutdownLimit;
    while (!ReleaseFinishedDevices()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(cleanerPause / 10);
    }
    return true;
}
