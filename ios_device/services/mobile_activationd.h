#pragma once

// Whether a phone is activated: asked of its activation service from iOS 10 on, read from lockdown before.

#include "platform/property_list.h"

#include <cstdint>
#include <memory>

class CIOSCDevice;
class message_channel;

class CMobileActivationd
{
public:
    explicit CMobileActivationd(const std::shared_ptr<CIOSCDevice> &device) : m_device(device) {}

    [[nodiscard]] bool IsActivated();

    /// The longest answer taken from the activation service, far above its answer of a state (some hundred bytes).
    static constexpr uint32_t largest_answer = 1u << 20;

private:
    /// Sends the request and receives the answer on one connection; false for an empty answer.
    static bool Exchange(message_channel &connection, plist::Dictionary &response, const plist::Dictionary &request);
    bool QueryState();
    bool LockdownState();

    std::weak_ptr<CIOSCDevice> m_device;
};
