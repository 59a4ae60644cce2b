#include "recovery/scan/device/device_info.h"

#include "ios_device/kestra.h"
#include "platform/utf.h"

#include <algorithm>
#include <cctype>

namespace {

struct Model {
    int code;
    std::string_view storedName;
    std::initializer_list<std::string_view> productTypes;
};

/// Codes without product types exist only as names.
const Model models[] = {
    {1, "iPod_Gen1_Gen2", {}},
    {2, "iPod_Gen3", {}},
    {3, "iPod_Mini", {}},
    {4, "iPod_Gen4", {}},
    {5, "iPod_Gen4_2", {}},
    {6, "iPod_Gen5", {}},
    {7, "iPod_Nano_Gen1", {}},
    {9, "iPod_Nano_Gen2", {}},
    {11, "iPod_Classic", {}},
    {12, "iPod_Nano_Gen3", {}},
    {15, "iPod_Nano_Gen4", {}},
    {16, "iPod_Nano_Gen5", {}},
    {17, "iPod_Nano_Gen6", {}},
    {18, "iPod_Nano_Gen7", {}},
    {128, "iPod_Shuffle_Gen1", {}},
    {130, "iPod_Shuffle_Gen2", {}},
    {132, "iPod_Shuffle_Gen3", {}},
    {133, "iPod_Shuffle_Gen4", {}},
    {1000, "iOS_Device", {}},
    {1001, "iPod_Touch_1", {"iPod1,1"}},
    {1002, "iPod_Touch_2", {"iPod2,1"}},
    {1003, "iPod_Touch_3", {"iPod3,1"}},
    {1004, "iPod_Touch_4", {"iPod4,1"}},
    {1005, "iPod_Touch_5", {"iPod5,1"}},
    {1006, "iPod_Touch_6", {"iPod7,1"}},
    {2001, "iPhone", {"iPhone1,1"}},
    {2002, "iPhone_3G", {"iPhone1,2"}},
    {2003, "iPhone_3GS", {"iPhone2,1"}},
    {2004, "iPhone_4", {"iPhone3,1", "iPhone3,2", "iPhone3,3"}},
    {2005, "iPhone_4S", {"iPhone4,1"}},
    {2006, "iPhone_5", {"iPhone5,1", "iPhone5,2"}},
    {2007, "iPhone_5C", {"iPhone5,3", "iPhone5,4"}},
    {2008, "iPhone_5S", {"iPhone6,1", "iPhone6,2"}},
    {2009, "iPhone_6", {"iPhone7,2"}},
    {2010, "iPhone_6_Plus", {"iPhone7,1"}},
    {2011, "iPhone_6S", {"iPhone8,1"}},
    {2012, "iPhone_6S_Plus", {"iPhone8,2"}},
    {2016, "iPhone_SE", {"iPhone8,4"}},
    {2017, "iPhone_7", {"iPhone9,1", "iPhone9,3"}},
    {2018, "iPhone_7_Plus", {"iPhone9,2", "iPhone9,4"}},
    {2019, "iPhone_8", {"iPhone10,1", "iPhone10,4"}},
    {2020, "iPhone_8_Plus", {"iPhone10,2", "iPhone10,5"}},
    {2021, "iPhone_X", {"iPhone10,3", "iPhone10,6"}},
    {2022, "iPhone_XS", {"iPhone11,2"}},
    {2023, "iPhone_XS_Max", {"iPhone11,4", "iPhone11,6"}},
    {2024, "iPhone_XR", {"iPhone11,8"}},
    {2025, "iPhone_11", {"iPhone12,1"}},
    {2026, "iPhone_11_Pro", {"iPhone12,3"}},
    {2027, "iPhone_11_Pro_Max", {"iPhone12,5"}},
    {2028, "iPhone_SE_2", {"iPhone12,8"}},
    {2029, "iPhone_12_mini", {"iPhone13,1"}},
    {2030, "iPhone_12", {"iPhone13,2"}},
    {2031, "iPhone_12_Pro", {"iPhone13,3"}},
    {2032, "iPhone_12_Pro_Max", {"iPhone13,4"}},
    {3001, "iPad_1", {"iPad1,1"}},
    {3002, "iPad_2", {"iPad2,1", "iPad2,2", "iPad2,3", "iPad2,4"}},
    {3003, "The_New_iPad", {"iPad3,1", "iPad3,2", "iPad3,3"}},
    {3004, "iPad_4", {"iPad3,4"}},
    {3005, "iPad_Air", {"iPad4,1", "iPad4,2"}},
    {3006, "iPad_Air2", {"iPad5,3", "iPad5,4"}},
    {4001, "iPad_mini", {"iPad2,5", "iPad2,6", "iPad2,7"}},
    {4002, "iPad_mini_2", {"iPad4,4", "iPad4,5"}},
    {4003, "iPad_mini_3", {"iPad4,7", "iPad4,8", "iPad4,9"}},
    {4004, "iPad_mini_4", {"iPad5,1", "iPad5,2"}},
    {4005, "iPad_Pro", {"iPad6,3", "iPad6,4", "iPad6,7", "iPad6,8", "iPad7,1", "iPad7,2", "iPad7,3", "iPad7,4"}},
    {4006, "iPad_5", {"iPad6,11", "iPad6,12"}},
};

constexpr int anyOtherIPad = 4005;

constexpr const char *lockdownKeys[] = {"DeviceName",  "DeviceClass",    "DeviceColor",   "SerialNumber",
                                        "ProductType", "ProductVersion", "UniqueDeviceID"};

/// The disk-usage keys in the order the phone is asked, and where each value goes.
constexpr std::pair<const char *, DeviceInfo::DiskUsage> diskUsageKeys[] = {
    {"TotalDataAvailable", DeviceInfo::TotalDataAvailable},
    {"TotalDataCapacity", DeviceInfo::TotalDataCapacity},
    {"TotalDiskCapacity", DeviceInfo::TotalDiskCapacity},
    {"TotalSystemAvailable", DeviceInfo::TotalSystemAvailable},
    {"TotalSystemCapacity", DeviceInfo::TotalSystemCapacity},
    {"MobileApplicationUsage", DeviceInfo::MobileApplicationUsage},
    {"AmountDataAvailable", DeviceInfo::AmountDataAvailable},
};

/// ASCII is all that the device classes need.
bool containsNoCase(std::string_view text, std::string_view part)
{
    const auto lower = [](unsigned char letter) { return std::tolower(letter); };
    return !std::ranges::search(text, part, {}, lower, lower).empty();
}

int classCodeOf(const std::string &deviceClass)
{
    if (deviceClass.empty())
        return NoDeviceClass;
    if (containsNoCase(deviceClass, "iPhone"))
        return ClassIPhone;
    return containsNoCase(deviceClass, "iPad") ? ClassIPad : ClassOther;
}

} // namespace

void DeviceInfo::load(void *handle, std::chrono::steady_clock::time_point until)
{
    m_handle = handle;
    m_until = until;
    for (const char *key : lockdownKeys)
        fetch(key);
    if (const std::string udid = get("UniqueDeviceID"); !udid.empty())
        m_properties["Device UUID"] = udid;
    m_iosVersion.parse(get("ProductVersion"));
    m_classCode = classCodeOf(get("DeviceClass"));
    m_modelCode = modelFromProductType(get("ProductType"));
    m_properties["DeviceFamily"] = modelName(m_modelCode);
    loadDiskUsage();
}

std::string DeviceInfo::get(const std::string &key) const
{
    const auto found = m_properties.find(key);
    return found == m_properties.end() ? std::string() : found->second;
}

void DeviceInfo::fetch(const std::string &key)
{
    if (overdue())
        return;
    char *value = nullptr;
    const int result = ios_device_copy_value(m_handle, "", key.c_str(), &value);
    if (result == 0 && value && *value)
        m_properties[key] = wideToUtf8(utf8ToWide(value)); // the phone's text is outside input: made valid UTF-8
    ios_device_free_value(&value);
}

void DeviceInfo::loadDiskUsage()
{
    for (const auto &[key, slot] : diskUsageKeys) {
        if (overdue())
            return;
        std::int64_t value = 0;
        m_diskUsage[slot] = ios_device_get_int_value(m_handle, "com.apple.disk_usage", key, &value) == 0 ? value : 0;
    }
}

DeviceModel DeviceInfo::modelFromProductType(std::string_view productType)
{
    for (const Model &model : models) {
        if (std::ranges::find(model.productTypes, productType) != model.productTypes.end())
            return model.code;
    }
    return productType.find("iPad") != productType.npos ? anyOtherIPad : 0;
}

std::string DeviceInfo::modelName(DeviceModel code)
{
    const auto found = std::ranges::find(models, code, &Model::code);
    if (found == std::end(models))
        return "Unknown";
    std::string name(found->storedName);
    std::ranges::replace(name, '_', ' ');
    return name;
}
