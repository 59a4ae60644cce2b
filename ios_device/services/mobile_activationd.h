#pragma once

// Whether a phone is activated: asked of its activation service from iOS 10 on, read from lockdown before.

#include <memory>

class CIOSCDevice;

class CMobileActivationd
{
public:
    explicit CMobileActivationd(const std::shared_ptr<CIOSCDevice> &device) : m_device(device) {}

    [[nodiscard]] bool IsActivated();

private:
    bool QueryState();
    bool LockdownState();

    std::weak_ptr<CIOSCDevice> m_device;
};
