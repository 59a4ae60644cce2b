#pragma once

// Lists the apps installed on a phone, through its installation service.

#include "platform/property_list.h"

#include <memory>
#include <string>
#include <vector>

class CIOSCDevice;

class CInstallProxy
{
public:
    explicit CInstallProxy(const std::shared_ptr<CIOSCDevice> &device) : m_device(device) {}

    /// Appends the apps' dictionaries of the given type; the apps listed before a failure stay in `out`.
    void Browse(plist::Array &out, const std::string &type, const std::vector<std::string> &attributes);

private:
    std::weak_ptr<CIOSCDevice> m_device;
};
