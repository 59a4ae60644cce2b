#include "tools/sample_backup/property_lists.h"

#include <plist/plist.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace {

using Plist = std::unique_ptr<std::remove_pointer_t<plist_t>, decltype(&plist_free)>;

Plist dictionary()
{
    return Plist(plist_new_dict(), &plist_free);
}

void set(plist_t dict, const char *key, plist_t value)
{
    plist_dict_set_item(dict, key, value);
}

void setText(plist_t dict, const char *key, const std::string &text)
{
    set(dict, key, plist_new_string(text.c_str()));
}

void setDate(plist_t dict, const char *key, std::int64_t appleSeconds)
{
    set(dict, key, plist_new_date(static_cast<std::int32_t>(appleSeconds), 0));
}

using Serializer = decltype(&plist_to_bin);

std::string serialized(const Plist &plist, Serializer serialize)
{
    char *bytes = nullptr;
    std::uint32_t length = 0;
    serialize(plist.get(), &bytes, &length);
    if (!bytes)
        throw std::runtime_error("cannot write a property list");
    std::string result(bytes, length);
    std::free(bytes);
    return result;
}

std::string binary(const Plist &plist)
{
    return serialized(plist, &plist_to_bin);
}

std::string xml(const Plist &plist)
{
    return serialized(plist, &plist_to_xml);
}

constexpr std::uint64_t regularFileMode = 0100644;
constexpr std::uint64_t directoryMode = 040755;
constexpr std::uint64_t mobileUser = 501;
constexpr std::uint64_t protectionUntilFirstUnlock = 3;

} // namespace

std::string catalogueFileRecord(const std::string &relativePath, std::uint64_t size, bool isFile, std::uint64_t inode)
{
    plist_t file = plist_new_dict();
    set(file, "$class", plist_new_uid(3));
    set(file, "RelativePath", plist_new_uid(2));
    set(file, "Size", plist_new_uint(size));
    set(file, "Mode", plist_new_uint(isFile ? regularFileMode : directoryMode));
    set(file, "InodeNumber", plist_new_uint(inode));
    set(file, "UserID", plist_new_uint(mobileUser));
    set(file, "GroupID", plist_new_uint(mobileUser));
    set(file, "ProtectionClass", plist_new_uint(protectionUntilFirstUnlock));
    set(file, "Flags", plist_new_uint(0));
    set(file, "Birth", plist_new_uint(static_cast<std::uint64_t>(sampleBackupTime + 978307200)));
    set(file, "LastModified", plist_new_uint(static_cast<std::uint64_t>(sampleBackupTime + 978307200)));
    set(file, "LastStatusChange", plist_new_uint(static_cast<std::uint64_t>(sampleBackupTime + 978307200)));

    plist_t classInfo = plist_new_dict();
    plist_t classes = plist_new_array();
    plist_array_append_item(classes, plist_new_string("MBFile"));
    plist_array_append_item(classes, plist_new_string("NSObject"));
    set(classInfo, "$classes", classes);
    setText(classInfo, "$classname", "MBFile");

    plist_t objects = plist_new_array();
    plist_array_append_item(objects, plist_new_string("$null"));
    plist_array_append_item(objects, file);
    plist_array_append_item(objects, plist_new_string(relativePath.c_str()));
    plist_array_append_item(objects, classInfo);

    Plist archive = dictionary();
    set(archive.get(), "$version", plist_new_uint(100000));
    setText(archive.get(), "$archiver", "NSKeyedArchiver");
    plist_t top = plist_new_dict();
    set(top, "root", plist_new_uid(1));
    set(archive.get(), "$top", top);
    set(archive.get(), "$objects", objects);
    return binary(archive);
}

std::string infoPropertyList(const SampleDevice &device)
{
    Plist info = dictionary();
    setText(info.get(), "Build Version", device.buildVersion);
    setText(info.get(), "Device Name", device.name);
    setText(info.get(), "Display Name", device.name);
    setText(info.get(), "GUID", "5D1F8A2C9B3E4F60A7B8C9D0E1F2A3B4");
    setDate(info.get(), "Last Backup Date", sampleBackupTime);
    setText(info.get(), "Phone Number", device.phoneNumber);
    setText(info.get(), "Product Name", "iPhone 12");
    setText(info.get(), "Product Type", device.productType);
    setText(info.get(), "Product Version", device.productVersion);
    setText(info.get(), "Serial Number", device.serialNumber);
    setText(info.get(), "Target Identifier", device.udid);
    setText(info.get(), "Target Type", "Device");
    setText(info.get(), "Unique Identifier", device.udid);
    setText(info.get(), "iTunes Version", "12.12.4.1");
    return xml(info);
}

std::string statusPropertyList(const SampleDevice &device)
{
    Plist status = dictionary();
    set(status.get(), "IsFullBackup", plist_new_bool(0));
    setText(status.get(), "Version", "3.3");
    setText(status.get(), "UUID", device.udid);
    setDate(status.get(), "Date", sampleBackupTime);
    setText(status.get(), "BackupState", "new");
    setText(status.get(), "SnapshotState", "finished");
    return binary(status);
}

std::string manifestPropertyList(const SampleDevice &device)
{
    Plist lockdown = dictionary();
    setText(lockdown.get(), "ProductVersion", device.productVersion);
    setText(lockdown.get(), "ProductType", device.productType);
    setText(lockdown.get(), "BuildVersion", device.buildVersion);
    setText(lockdown.get(), "UniqueDeviceID", device.udid);
    setText(lockdown.get(), "SerialNumber", device.serialNumber);
    setText(lockdown.get(), "DeviceName", device.name);

    Plist manifest = dictionary();
    set(manifest.get(), "IsEncrypted", plist_new_bool(0));
    setText(manifest.get(), "Version", "10.0");
    setDate(manifest.get(), "Date", sampleBackupTime);
    setText(manifest.get(), "SystemDomainsVersion", "24.0");
    set(manifest.get(), "WasPasscodeSet", plist_new_bool(1));
    set(manifest.get(), "Lockdown", plist_copy(lockdown.get()));
    set(manifest.get(), "Applications", plist_new_dict());
    return binary(manifest);
}
