#include "recovery/scan/device/mobile_device.h"

#include "ios_device/kestra.h"
#include "platform/device_transport.h"

namespace {

/// The device library's answer to a connection of a phone that its passcode locks, beside 0 for success.
constexpr int passcodeLockedResult = 12;
/// The device library's states of a phone connected, and of one whose passcode keeps its data from being read.
constexpr int connectedLibraryState = 4;
constexpr int passcodeLockedLibraryState = 6;
/// The part of the attach's limit, in per cent, that the connection may take; the values' reads have the rest.
constexpr int connectionShare = 75;

bool libraryStateIs(void *handle, int expected)
{
    int state = 0;
    return ios_device_get_state(handle, &state) == 0 && state == expected;
}

auto passed(std::chrono::steady_clock::time_point moment)
{
    return [moment] { return std::chrono::steady_clock::now() >= moment; };
}

} // namespace

// The device library's connection flag is not needed once the phone is known.
AppleDevice::AppleDevice(void *handle, int /*flag*/) : m_handle(handle) {}

bool AppleDevice::connect(DeviceMonitor *monitor)
{
    m_monitor = monitor;
    m_connectState = Connecting;
    const auto begun = std::chrono::steady_clock::now();
    const auto until = begun + attachLimit;
    // The connection's own questions, the file service's among them, end before the limit: a file service that
    // stays silent must not take the time in which a phone whose lockdown answers is read.
    const auto connectedBy = begun + attachLimit * connectionShare / 100;
    int result = 0;
    {
        const transport::StopCheck bounded(passed(connectedBy));
        result = ios_device_connect(m_handle);
    }
    // A connection that failed for want of an answer tells a phone that does not answer: it is asked nothing more.
    const bool unanswered = result != 0 && passed(connectedBy)();
    {
        const transport::StopCheck bounded(passed(until));
        m_info.load(m_handle, unanswered ? connectedBy : until);
    }
    m_connectState = result == 0                      ? Connected
                     : result == notTrustedResult     ? NotTrusted
                     : result == passcodeLockedResult ? PasscodeLocked
                     : lockedByItsPasscode()          ? PasscodeLocked
                                                      : ConnectFailed;
    return result == 0;
}

// A phone whose file service opened but refused its photo library fails as a plain failure; the device library's
// state tells that its passcode locks it.
bool AppleDevice::lockedByItsPasscode() const
{
    return libraryStateIs(m_handle, passcodeLockedLibraryState);
}

bool AppleDevice::connectedInTheLibrary() const
{
    return libraryStateIs(m_handle, connectedLibraryState);
}

bool AppleDevice::trustRefused() const
{
    bool refused = false;
    return ios_device_trust_refused(m_handle, &refused) == 0 && refused;
}

DeviceInfo AppleDevice::readInfo(void *handle)
{
    const auto until = std::chrono::steady_clock::now() + attachLimit;
    DeviceInfo info;
    const transport::StopCheck bounded(passed(until));
    info.load(handle, until);
    return info;
}

void AppleDevice::connectedWith(DeviceInfo info)
{
    m_info = std::move(info);
    m_connectState = Connected;
}
