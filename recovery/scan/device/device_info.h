#pragma once

// What the application knows of an attached phone, read once when it is connected.

#include "common/cversion.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

/// What kind of device the phone says it is.
enum DeviceClassCode { NoDeviceClass = 0, ClassIPhone = 1, ClassOther = 2, ClassIPad = 4 };

/// A model code of the table of models; 0 and any code the table lacks are "Unknown".
using DeviceModel = int;

/// The phone's lockdown values (UTF-8), its disk usage, its iOS version and its model.
class DeviceInfo
{
public:
    /// The disk-usage values, in bytes as the phone reports them, 0 for one it did not deliver.
    enum DiskUsage {
        MobileApplicationUsage,
        TotalDataAvailable,
        TotalDataCapacity,
        TotalDiskCapacity,
        TotalSystemAvailable,
        TotalSystemCapacity,
        AmountDataAvailable,
        DiskUsageCount
    };

    /// Reads everything through the device library's handle; once, before the device is published. No read begins
    /// after `until`: a phone that stopped answering is let go with what it gave, not asked again and again.
    void load(void *handle, std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max());

    /// A value, empty when the phone gave none. "Device UUID" is the identifier the application names the phone by;
    /// "DeviceFamily", always there, the model's display name.
    [[nodiscard]] std::string get(const std::string &key) const;
    [[nodiscard]] const std::unordered_map<std::string, std::string> &properties() const { return m_properties; }
    [[nodiscard]] const std::array<std::int64_t, DiskUsageCount> &diskUsage() const { return m_diskUsage; }
    [[nodiscard]] const CVersion &iosVersion() const { return m_iosVersion; }
    [[nodiscard]] int classCode() const { return m_classCode; }
    [[nodiscard]] DeviceModel modelCode() const { return m_modelCode; }

    /// The model code of a product type such as "iPhone12,8"; any other type naming an iPad is an iPad Pro, the rest 0.
    [[nodiscard]] static DeviceModel modelFromProductType(std::string_view productType);
    /// A model's display name, "Unknown" for 0 and for a code without a name.
    [[nodiscard]] static std::string modelName(DeviceModel code);

private:
    void fetch(const std::string &key);
    void loadDiskUsage();
    [[nodiscard]] bool overdue() const { return std::chrono::steady_clock::now() >= m_until; }

    std::unordered_map<std::string, std::string> m_properties;
    std::array<std::int64_t, DiskUsageCount> m_diskUsage{};
    CVersion m_iosVersion;
    int m_classCode = NoDeviceClass;
    DeviceModel m_modelCode = 0;
    void *m_handle = nullptr;
    std::chrono::steady_clock::time_point m_until = std::chrono::steady_clock::time_point::max();
};
