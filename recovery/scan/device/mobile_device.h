#pragma once

// The application's objects for attached phones.

#include "common/ref_base.h"
#include "recovery/scan/device/device_info.h"

#include <atomic>
#include <chrono>

class DeviceMonitor;

/// A phone as the application sees it. Freed with its last reference.
class MobileDevice : public RefBase
{
public:
    /// The device library's handle of the phone.
    [[nodiscard]] virtual void *handle() const = 0;

    [[nodiscard]] const DeviceInfo &info() const { return m_info; }

    /// Not 0 for a device without a property blob; the monitor's devices have 0.
    int reserved = 0;
    /// The history index of the scan that backs the phone up; -1 while none is chosen.
    std::atomic<int> historyIndex = -1;

protected:
    DeviceInfo m_info;
};

/// How far connecting to a phone got.
enum DeviceConnectState {
    NotConnected = 0,
    ConnectFailed = 1,
    Connecting = 2,
    PasscodeLocked = 3,
    NotTrusted = 4,
    Connected = 5,
};

/// A phone seen through the device library.
class AppleDevice : public MobileDevice
{
public:
    AppleDevice(void *handle, int flag);

    [[nodiscard]] void *handle() const override { return m_handle; }

    /// Connects and reads the phone's properties, whether or not the connection succeeded. True when connected.
    /// No read begins once `attachLimit` has passed since the connection began.
    bool connect(DeviceMonitor *monitor);

    /// Long enough for a healthy phone by far; a phone that has not answered by then is not asked any more.
    static inline std::chrono::milliseconds attachLimit{20000};

    [[nodiscard]] DeviceConnectState connectState() const { return m_connectState; }
    /// Whether the device library holds the phone connected, by whatever connected it last. Asks the phone nothing.
    [[nodiscard]] bool connectedInTheLibrary() const;
    /// Whether its person answered the request for trust with "Don't Trust". Asks the phone nothing.
    [[nodiscard]] bool trustRefused() const;
    [[nodiscard]] DeviceMonitor *monitor() const { return m_monitor; }

    /// The phone's properties read anew, within `attachLimit`: for a phone that connects only after its plug-in.
    [[nodiscard]] static DeviceInfo readInfo(void *handle);
    /// The phone connected after its plug-in, with the properties read then. Called by its monitor, under its lock.
    void connectedWith(DeviceInfo info);
    /// The phone no longer trusts this computer and asks its person again. Called by its monitor, under its lock.
    void awaitsTrust() { m_connectState = NotTrusted; }

    /// The device library's answer to a connection that the phone refused: it asks its person to trust this
    /// computer.
    static constexpr int notTrustedResult = 11;

private:
    /// Whether the device library holds the phone for one that its passcode locks. Asks the phone nothing.
    [[nodiscard]] bool lockedByItsPasscode() const;

    std::atomic<DeviceConnectState> m_connectState = NotConnected;
    void *m_handle;
    DeviceMonitor *m_monitor = nullptr;
};
