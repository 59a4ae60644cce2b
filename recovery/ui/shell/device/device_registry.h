#pragma once

// The shell's side of the device layer: the attached phones with their properties, the current phone, and the
// callbacks that turn the layer's reports into messages for the main window.

#include "recovery/scan/scan_buffer.h"
#include "recovery/scan/scan_facade.h"

#include <QPixmap>
#include <QString>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class AppleDevice;

/// One attached phone: its identity (the registry holds no reference) and its properties, UTF-8.
struct DeviceEntry {
    AppleDevice *device = nullptr;
    std::map<std::string, std::string> properties;
};

class DeviceRegistry
{
public:
    [[nodiscard]] static DeviceRegistry &instance();

    /// Checks the device components, fills the layer's callback table and starts the notifications. False after the
    /// layer has told the user what failed.
    bool initDeviceLibrary();

    // The layer's notifications, on its notification thread; they post WM_DEVICE_ADDED and WM_DEVICE_REMOVED.
    void add(AppleDevice *device);
    void remove(AppleDevice *device);

    [[nodiscard]] int deviceCount() const;
    [[nodiscard]] AppleDevice *currentDevice() const;

    // The display functions; an identity that is null or not listed finds nothing and gives empty texts.

    /// A copy of the entry.
    [[nodiscard]] std::optional<DeviceEntry> find(const AppleDevice *device) const;
    /// A copy of the entry, whose phone becomes the current one.
    std::optional<DeviceEntry> select(const AppleDevice *device);
    [[nodiscard]] static std::string property(const DeviceEntry &entry, const std::string &key);
    /// "DeviceName", or the serial number when it is empty, or "unknown device" when the phone gave neither; unless
    /// `nameOnly`, followed by " ( ", the family's text and " )".
    [[nodiscard]] QString displayName(const AppleDevice *device, bool nameOnly) const;
    /// The family's text, then ",  iOS " and the version where the phone gave one.
    [[nodiscard]] QString modelText(const AppleDevice *device) const;
    /// The family, or "unknown model" for one that the phone did not tell.
    [[nodiscard]] static QString familyText(const DeviceEntry &entry);
    /// The name of the model's picture, with " small" for the small one.
    [[nodiscard]] QString modelImageName(const AppleDevice *device, bool small) const;
    /// The current phone's picture; null when there is none.
    [[nodiscard]] QPixmap modelPixmap(bool small) const;

    /// The picture name of a model family (the display functions' table).
    [[nodiscard]] static QString modelImageNameOf(const std::string &family);

    /// Forgets every phone; for tests.
    void clear();

private:
    DeviceRegistry() = default;
    [[nodiscard]] const DeviceEntry *entryOf(const AppleDevice *device) const;

    mutable std::mutex m_mutex;
    /// The device layer's free function for property blobs, taken from it when the library starts.
    ScanFreeFunction freeBlob = &scanFreeBuffer;
    std::vector<DeviceEntry> m_devices;
    AppleDevice *m_currentDevice = nullptr;
};
