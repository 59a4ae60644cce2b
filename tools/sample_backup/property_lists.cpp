#include "tools/sample_backup/property_lists.h"

#include "tools/sample_backup/binary_plist.h"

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
    constexpr std::uint8_t fileObject = 1, pathObject = 2, classObject = 3;
    const std::uint64_t backupTime = static_cast<std::uint64_t>(sampleBackupTime + 978307200);
    BinaryPlist plist;
    const auto entry = [&](const char *key, std::uint64_t value) {
        return std::pair(plist.text(key), plist.number(value));
    };
    const int null = plist.text("$null");
    const int file = plist.dictionary(
        {std::pair(plist.text("$class"), plist.uid(classObject)),
         std::pair(plist.text("RelativePath"), plist.uid(pathObject)), entry("Size", size),
         entry("Mode", isFile ? regularFileMode : directoryMode), entry("InodeNumber", inode),
         entry("UserID", mobileUser), entry("GroupID", mobileUser),
         entry("ProtectionClass", protectionUntilFirstUnlock), entry("Flags", 0), entry("Birth", backupTime),
         entry("LastModified", backupTime), entry("LastStatusChange", backupTime)});
    const int path = plist.text(relativePath);
    const int classes = plist.array({plist.text("MBFile"), plist.text("NSObject")});
    const int classInfo = plist.dictionary(
        {std::pair(plist.text("$classes"), classes), std::pair(plist.text("$classname"), plist.text("MBFile"))});
    const int objects = plist.array({null, file, path, classInfo});
    const int top = plist.dictionary({std::pair(plist.text("root"), plist.uid(fileObject))});
    const int archive =
        plist.dictionary({entry("$version", 100000), std::pair(plist.text("$archiver"), plist.text("NSKeyedArchiver")),
                          std::pair(plist.text("$top"), top), std::pair(plist.text("$objects"), objects)});
    return plist.finish(archive);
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
