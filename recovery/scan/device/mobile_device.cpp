#include "recovery/scan/device/mobile_device.h"

#include "ios_device/kestra.h"
#include "platform/device_transport.h"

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
    int result = 0;
    {
        // The connection's own questions, the file service's among them, end at the limit too.
        const transport::StopCheck bounded([until] { return std::chrono::steady_clock::now() >= until; });
        result = ios_device_connect(m_handle);
    }
    m_info.load(m_handle, until);
    m_connectState = result == 0                      ? Connected
                     : result == notTrustedResult     ? NotTrusted
                     : result == passcodeLockedResult ? PasscodeLocked
                                                      : ConnectFailed;
    return result == 0;
}
