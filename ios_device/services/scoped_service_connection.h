#pragma once

// A service connection of a phone for the length of one scope, closed on every way out.

#include "ios_device/device/ios_device.h"

#include <functional>
#include <memory>
#include <string>

class ScopedServiceConnection
{
public:
    /// Throws 0xE4000003 when the phone is gone. The channel takes messages of up to `largest` bytes. `closer`,
    /// when given, ends the connection in place of the device's own invalidation.
    ScopedServiceConnection(const std::weak_ptr<CIOSCDevice> &device, const std::string &name, uint32_t largest,
                            bool unlockEscrowBag = false, std::function<void(uint32_t)> closer = {});
    ~ScopedServiceConnection();
    ScopedServiceConnection(const ScopedServiceConnection &) = delete;
    ScopedServiceConnection &operator=(const ScopedServiceConnection &) = delete;

    [[nodiscard]] message_channel &channel() const { return *m_channel; }
    [[nodiscard]] const std::shared_ptr<CIOSCDevice> &device() const { return m_device; }

private:
    std::shared_ptr<CIOSCDevice> m_device;
    uint32_t m_connection = 0;
    std::function<void(uint32_t)> m_closer;
    std::unique_ptr<message_channel> m_channel;
};

/// The phone behind a service client; 0xE4000003 when it no longer exists.
[[nodiscard]] std::shared_ptr<CIOSCDevice> lock_device(const std::weak_ptr<CIOSCDevice> &device);
