#include "recovery/scan/device/mobile_device.h"

#include "ios_device/kestra.h"

namespace {

/// The device library's answers to a connection, beside 0 for success.
constexpr int notTrustedResult = 11;
constexpr int passcodeLockedResult = 12;

} // namespace

// The device library's connection flag is not needed once the phone is known.
AppleDevice::AppleDevice(void *handle, int /*flag*/) : m_handle(handle) {}

bool AppleDevice::connect(DeviceMonitor *monitor)
{
    m_monitor = monitor;
    m_connectState = Connecting;
    const auto until = std::chrono::steady_clock::now() + attachLimit;
    const int result = ios_device_connect(m_handle);
    m_info.load(m_handle, until);
    m_connectState = result == 0                      ? Connected
                     : result == notTrustedResult     ? NotTrusted
                     : result == passcodeLockedResult ? PasscodeLocked
                                                      : ConnectFailed;
    return result == 0;
}
