#pragma once

// The process's one device manager: follows phones as they are attached and detached, tells the one subscriber,
// finds a phone by its handle, and frees unplugged phones once their threads have ended.

#include "ios_device/device/ios_device.h"
#include "ios_device/util/device_log_setup.h"

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

/// The bits that name the phone's support components; the same bits tell what is present and what is missing.
using AppleComponentFlag = uint32_t;

class CIOSCDeviceMgr
{
public:
    /// Event 1: the phone was added; 2: it was removed.
    using DeviceEventCallback = std::function<void(std::shared_ptr<CIOSCDevice> &, int)>;

    static CIOSCDeviceMgr *GetInstance();

    /// 0 when the environment is complete, else the mask of what is missing.
    [[nodiscard]] AppleComponentFlag CheckEnvironment(const std::string &folder) const;
    /// Throws 0xE4000001 when the transport's daemon is neither installed nor reachable.
    void LoadLibraries(const std::string &folder);

    bool Subscribe(DeviceEventCallback subscriber);
    bool Unsubscribe();
    /// Throws 0xE4000005 for a handle that is not attached.
    [[nodiscard]] std::shared_ptr<CIOSCDevice> FindDevice(transport::am_device handle);
    /// Detaches every phone, waits a while for their threads and frees them. False when some still run.
    bool Shutdown();

    void OnDeviceNotify(transport::am_device_notification_callback_info *info);
    bool OnDeviceRemoved(transport::am_device handle, int event);
    /// One pass of the cleaner: true when no unplugged phone waits any more.
    bool ReleaseFinishedDevices();

private:
    CIOSCDeviceMgr();
    void CleanerThread();
    [[nodiscard]] bool Listed(transport::am_device handle);
    /// Removes every phone of the map, telling the subscriber of each.
    void RemoveAll();
    /// Calls the subscriber without the map's lock.
    void Tell(std::shared_ptr<CIOSCDevice> &device, int event);
    /// The cleaner frees it once its threads have ended.
    void QueueForRelease(const std::shared_ptr<CIOSCDevice> &device);

    ios_device_log_mgr m_logs;
    /// Guards the map and the subscriber only: never held while a phone is talked to.
    std::recursive_mutex m_deviceLock;
    std::map<transport::am_device, std::shared_ptr<CIOSCDevice>> m_devices;
    std::mutex m_releaseLock;
    std::list<std::shared_ptr<CIOSCDevice>> m_released;
    transport::am_device_notification *m_subscription = nullptr;
    DeviceEventCallback m_subscriber;
    std::thread m_cleaner;
};

/// The mask bit of the transport's daemon, under the name of the service it stands for.
inline constexpr AppleComponentFlag apple_mobile_device_service = 128;
