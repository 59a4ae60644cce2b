#include "recovery/ui/shell/device/device_registry.h"

#include "common/texts.h"
#include "common/translate.h"
#include "recovery/scan/device/device_info.h"
#include "recovery/scan/device/device_property_blob.h"
#include "recovery/scan/scan_buffer.h"
#include "recovery/scan/scan_facade.h"
#include "recovery/ui/shell/device/sync_flag.h"
#include "recovery/ui/shell/messages/window_message.h"

#include <algorithm>

namespace {

constexpr int sessionEndedKind = 2;

/// Families that share a model picture. An aggregate, so that the list lives as long as the table.
struct ModelPicture {
    std::initializer_list<std::string_view> families;
    const char *picture;
};

/// Model families and their pictures; the first match wins, a family holding "iPad" falls to the iPad picture.
const ModelPicture modelPictures[] = {
    {{"iPhone XS Max"}, "iPhone 11 Pro Max"},
    {{"iPhone X", "iPhone XS"}, "iPhone 11 Pro"},
    {{"iPhone XR", "iPhone 11"}, "iPhone 11"},
    // The device layer names the second SE "iPhone SE 2"; both spellings mean it.
    {{"iPhone 6", "iPhone 6 Plus", "iPhone 6S", "iPhone 6S Plus", "iPhone 7", "iPhone 7 Plus", "iPhone 8",
      "iPhone 8 Plus", "iPhone SE2", "iPhone SE 2"},
     "iPhone 6"},
    {{"iPhone 5", "iPhone 5C", "iPhone 5S", "iPhone SE"}, "iPhone 5"},
    {{"iPhone 4", "iPhone 4S"}, "iPhone 4"},
    {{"iPad mini 2"}, "iPad mini 2"},
    {{"iPad Air"}, "iPad Air"},
};
constexpr const char *anyIPadPicture = "10.5 iPad Pro";
constexpr const char *iPhone12Picture = "iPhone 12 Pro";
constexpr const char *otherPicture = "iPhone 12 Pro Max";

void onSessionEnded(int kind, DeviceSession *session, int)
{
    if (kind != sessionEndedKind)
        return;
    auto message = std::make_unique<WindowMessage>(WM_SESSION_ENDED);
    message->session = session;
    postWindowMessage(std::move(message));
}

void onProgress(int quiet, float percent, int *)
{
    if (quiet != 0)
        return;
    auto message = std::make_unique<WindowMessage>(WM_BACKUP_PROGRESS);
    message->percent = percent;
    postWindowMessage(std::move(message));
}

void onSessionResult(int kind, std::string *text)
{
    auto message = std::make_unique<WindowMessage>(WM_BACKUP_RESULT);
    message->value = kind;
    message->text.reset(text);
    postWindowMessage(std::move(message));
}

void onDeviceAdded(AppleDevice *device)
{
    DeviceRegistry::instance().add(device);
}

void onDeviceRemoved(AppleDevice *device)
{
    DeviceRegistry::instance().remove(device);
}

void runOnUiThread(const std::function<void(int)> &job, int argument, std::atomic<bool> *cancel)
{
    SyncFlag::runOnUiThread(job, argument, cancel);
}

/// Fills `out` from the device layer's property blob; false, leaving it empty, when the blob is malformed.
bool parseDeviceProperties(std::map<std::string, std::string> &out, const char *blob)
{
    auto properties = readPropertyBlob(blob);
    out = properties.value_or(std::map<std::string, std::string>());
    return properties.has_value();
}

} // namespace

DeviceRegistry &DeviceRegistry::instance()
{
    static DeviceRegistry registry;
    return registry;
}

bool DeviceRegistry::initDeviceLibrary()
{
    if (!scanCheckAppleComponents())
        return false;
    scanGetFreeFunction(&freeBlob);
    DeviceUiCallbacks *callbacks = scanDeviceCallbacks();
    *callbacks = {};
    callbacks->onSessionEnded = &onSessionEnded;
    callbacks->onProgress = &onProgress;
    callbacks->onDeviceAdded = &::onDeviceAdded;
    callbacks->onDeviceRemoved = &::onDeviceRemoved;
    callbacks->onSessionResult = &onSessionResult;
    callbacks->runOnUiThread = &runOnUiThread;
    return scanStartDeviceMonitor();
}

void DeviceRegistry::add(AppleDevice *device)
{
    // Lock order: the device layer's, this registry's, then the device monitor's inside the property query.
    const std::lock_guard lock(m_mutex);
    char *blob = scanGetDeviceProperties(device);
    // A phone that its monitor no longer lists was unplugged since it was announced, and its removal is told or on
    // its way: an announcement that comes late must not list it again.
    if (!blob)
        return;
    std::map<std::string, std::string> properties;
    parseDeviceProperties(properties, blob);
    freeBlob(blob);
    // A phone announced again was connected only after its plug-in: it shows what was read of it then.
    if (const auto listed = std::ranges::find(m_devices, device, &DeviceEntry::device); listed != m_devices.end())
        listed->properties = std::move(properties);
    else
        m_devices.push_back({device, std::move(properties)});
    if (!m_currentDevice)
        m_currentDevice = device;
    auto message = std::make_unique<WindowMessage>(WM_DEVICE_ADDED);
    message->device = device;
    postWindowMessage(std::move(message));
}

void DeviceRegistry::remove(AppleDevice *device)
{
    const std::lock_guard lock(m_mutex);
    const auto found = std::ranges::find(m_devices, device, &DeviceEntry::device);
    if (found == m_devices.end())
        return;
    m_devices.erase(found);
    if (m_currentDevice == device)
        m_currentDevice = m_devices.empty() ? nullptr : m_devices.front().device;
    auto message = std::make_unique<WindowMessage>(WM_DEVICE_REMOVED);
    message->device = device;
    postWindowMessage(std::move(message));
}

int DeviceRegistry::deviceCount() const
{
    const std::lock_guard lock(m_mutex);
    return static_cast<int>(m_devices.size());
}

AppleDevice *DeviceRegistry::currentDevice() const
{
    const std::lock_guard lock(m_mutex);
    return m_currentDevice;
}

const DeviceEntry *DeviceRegistry::entryOf(const AppleDevice *device) const
{
    if (!device)
        return nullptr;
    const auto found = std::ranges::find(m_devices, device, &DeviceEntry::device);
    return found == m_devices.end() ? nullptr : &*found;
}

std::optional<DeviceEntry> DeviceRegistry::find(const AppleDevice *device) const
{
    const std::lock_guard lock(m_mutex);
    const DeviceEntry *entry = entryOf(device);
    return entry ? std::optional<DeviceEntry>(*entry) : std::nullopt;
}

std::optional<DeviceEntry> DeviceRegistry::select(const AppleDevice *device)
{
    const std::lock_guard lock(m_mutex);
    const DeviceEntry *entry = entryOf(device);
    if (!entry)
        return std::nullopt;
    m_currentDevice = entry->device;
    return *entry;
}

std::string DeviceRegistry::property(const DeviceEntry &entry, const std::string &key)
{
    const auto found = entry.properties.find(key);
    return found == entry.properties.end() ? std::string() : found->second;
}

QString DeviceRegistry::displayName(const AppleDevice *device, bool nameOnly) const
{
    const std::optional<DeviceEntry> entry = find(device);
    if (!entry)
        return {};
    std::string name = property(*entry, "DeviceName");
    if (name.empty())
        name = property(*entry, "SerialNumber");
    // A phone that has not answered yet gave neither.
    QString shown = name.empty() ? T("未知设备") : toQString(name);
    if (!nameOnly)
        shown += " ( " + familyText(*entry) + " )";
    return shown;
}

QString DeviceRegistry::familyText(const DeviceEntry &entry)
{
    const std::string family = property(entry, "DeviceFamily");
    return family.empty() || family == DeviceInfo::modelName(0) ? T("未知型号") : toQString(family);
}

QString DeviceRegistry::modelText(const AppleDevice *device) const
{
    const std::optional<DeviceEntry> entry = find(device);
    if (!entry)
        return {};
    const std::string version = property(*entry, "ProductVersion");
    return familyText(*entry) + (version.empty() ? QString() : ",  iOS " + toQString(version));
}

QString DeviceRegistry::modelImageNameOf(const std::string &family)
{
    for (const auto &[families, picture] : modelPictures) {
        if (std::ranges::find(families, family) != families.end())
            return picture;
    }
    if (family.find("iPad") != std::string::npos)
        return anyIPadPicture;
    return family == "iPhone 12" ? iPhone12Picture : otherPicture;
}

QString DeviceRegistry::modelImageName(const AppleDevice *device, bool small) const
{
    const std::optional<DeviceEntry> entry = find(device);
    if (!entry)
        return {};
    return modelImageNameOf(property(*entry, "DeviceFamily")) + (small ? " small" : "");
}

QPixmap DeviceRegistry::modelPixmap(bool small) const
{
    const QString name = modelImageName(currentDevice(), small);
    return name.isEmpty() ? QPixmap() : QPixmap(":/Res/UI/Device/手机、平板-切图/" + name + ".png");
}

void DeviceRegistry::clear()
{
    const std::lock_guard lock(m_mutex);
    m_devices.clear();
    m_currentDevice = nullptr;
}
