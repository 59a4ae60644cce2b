#include "ios_device/kestra.h"

#include "ios_device/backup/backup_outcome.h"
#include "ios_device/backup/mobile_backup2.h"
#include "ios_device/device/device_manager.h"
#include "ios_device/services/mobile_activationd.h"
#include "ios_device/util/backup_error_code.h"
#include "ios_device/util/file_utils.h"
#include "ios_device/util/log_line.h"
#include "platform/device_transport.h"

#include <boost/thread/exceptions.hpp>

#include <atomic>
#include <cstring>
#include <map>
#include <string>

namespace {

constexpr int Success = 0;
constexpr int Failure = 1;
constexpr int InvalidArgument = 7;
constexpr int EnvironmentIncomplete = 9;
constexpr int UnknownDevice = 10;
constexpr int ConnectionFailed = 11;
constexpr int PasscodeLocked = 12;

constexpr size_t nameLimit = 255;

/// Hands the backup client's reports to the application's callback: the error as its number, and its full text
/// when it is an error.
struct backup_progress_adapter {
    ios_device_backup_callback callback;
    void *context;

    void operator()(double percent, const std::string &, int kind, const CError &error) const
    {
        const std::string text = error_code::has_error_bits(error.code()) ? error.FullText() : std::string();
        callback(percent, kind, static_cast<int>(backup_error_code(error)), text.c_str(), context);
    }
};

/// Hands the end of an encryption change to the application's callback, once.
struct encrypt_done_adapter {
    ios_device_encrypt_callback callback;
    void *context;

    void operator()(bool encrypted, const CError &error) const
    {
        callback(encrypted, backup_outcome::encrypt_result(error), context);
    }
};

struct Component {
    const char *displayName;
    const char *fileName;
};

// Keyed by the bits of AppleComponentFlag.
const std::map<int, Component> &components()
{
    static const std::map<int, Component> table{
        {1, {"Apple Application Support(32 bit)", "AppleApplicationSupport.msi"}},
        {2, {"Apple Application Support(64 bit)", "AppleApplicationSupport64.msi"}},
        {4, {"Apple Mobile Device Support(32 bit)", "AppleMobileDeviceSupport.msi"}},
        {8, {"Apple Mobile Device Support(64 bit)", "AppleMobileDeviceSupport64.msi"}},
        {16, {"Bonjour", "Bonjour.msi"}},
        {64, {"Apple Mobile Device DLL", "iTunesMobileDevice.dll"}},
        // Here the service is the usbmuxd daemon, which is what a user has to install.
        {128, {"Apple Mobile Device Service (usbmuxd)", "Apple Mobile Device Service"}},
        {0, {"All Dependent Components", ""}},
    };
    return table;
}

/// A text of the component table; empty for a flag the table lacks.
const char *componentText(int flag, const char *Component::*field)
{
    const auto found = components().find(flag);
    return found == components().end() ? "" : found->second.*field;
}

const char *AppleComponentDisplayName(int flag)
{
    return componentText(flag, &Component::displayName);
}

const char *AppleComponentFileName(int flag)
{
    return componentText(flag, &Component::fileName);
}

bool copyName(int component, char *buffer, const char *(*name)(int))
{
    if (!buffer || !components().contains(component))
        return false;
    const char *text = name(component);
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): the interface copies into a buffer its caller cleared.
    std::memcpy(buffer, text, std::min(std::strlen(text), nameLimit));
    return true;
}

std::string folderOrProgram(const char *folder)
{
    return *folder ? util::normalize_path(folder) : util::module_directory();
}

std::atomic<ios_device_notify_callback> subscriber{nullptr};

// Runs a device function: finds the phone and turns whatever it throws into a code.
template <class Work>
int onDevice(void *handle, Work work, int fallback = Failure)
{
    if (!handle)
        return InvalidArgument;
    std::shared_ptr<CIOSCDevice> device;
    try {
        device = CIOSCDeviceMgr::GetInstance()->FindDevice(static_cast<transport::am_device>(handle));
    } catch (...) {
        return UnknownDevice;
    }
    try {
        return work(*device);
    } catch (const CError &error) {
        if (error.code() == error_code::connection_refused)
            return ConnectionFailed;
        if (error.code() == error_code::passcode_locked)
            return PasscodeLocked;
    } catch (...) {
    }
    return device->IsDetached() ? UnknownDevice : fallback;
}

// The last call of this thread that asked a phone something, and whether it failed because the computer's device
// service failed it: a check that failed tells this attempt's reason, whatever another thread or an earlier attempt
// met.
struct LastAsked {
    void *handle = nullptr;
    bool daemonFailed = false;
};
thread_local LastAsked lastAsked;

// Runs a device function that asks the phone, noting for this thread whether the daemon failed it.
template <class Work>
int askingDevice(void *handle, Work work)
{
    lastAsked = {handle, false};
    return onDevice(handle, [&](CIOSCDevice &device) {
        try {
            // The value reads give the transport's code.
            const int result = work(device);
            lastAsked.daemonFailed = result == static_cast<int>(transport::kAMDDaemonFailed);
            return result;
        } catch (const CError &error) {
            lastAsked.daemonFailed = error.sub_code() == transport::kAMDDaemonFailed;
            throw;
        }
    });
}

} // namespace

bool ios_device_check_environment(const char *folder, int *missingMask)
{
    if (!folder)
        return false;
    try {
        const AppleComponentFlag mask = CIOSCDeviceMgr::GetInstance()->CheckEnvironment(folderOrProgram(folder));
        if (missingMask)
            *missingMask = static_cast<int>(mask);
        return mask == 0;
    } catch (...) {
        return false;
    }
}

int ios_device_load_apple_libraries(const char *folder)
{
    if (!folder)
        return InvalidArgument;
    try {
        CIOSCDeviceMgr::GetInstance()->LoadLibraries(folderOrProgram(folder));
        return Success;
    } catch (const CError &error) {
        return error.code() == error_code::components_missing ? EnvironmentIncomplete : Failure;
    } catch (...) {
        return Failure;
    }
}

bool ios_device_component_display_name(int component, char *buffer)
{
    return copyName(component, buffer, &AppleComponentDisplayName);
}

bool ios_device_component_file_name(int component, char *buffer)
{
    return copyName(component, buffer, &AppleComponentFileName);
}

bool ios_device_subscribe(ios_device_notify_callback callback)
{
    if (!callback)
        return false;
    try {
        subscriber = callback;
        return CIOSCDeviceMgr::GetInstance()->Subscribe([](std::shared_ptr<CIOSCDevice> &device, int event) {
            if (const ios_device_notify_callback notify = subscriber)
                notify(device->HDev(), event);
        });
    } catch (...) {
        return false;
    }
}

bool ios_device_unsubscribe()
{
    try {
        return CIOSCDeviceMgr::GetInstance()->Unsubscribe();
    } catch (...) {
        return false;
    }
}

bool ios_device_shutdown()
{
    try {
        return CIOSCDeviceMgr::GetInstance()->Shutdown();
    } catch (...) {
        return false;
    }
}

int ios_device_connect(void *handle)
{
    return askingDevice(handle, [](CIOSCDevice &device) {
        device.ConnectDevice();
        return Success;
    });
}

int ios_device_answers(void *handle)
{
    return askingDevice(handle, [](CIOSCDevice &device) {
        return transport::AMDeviceAnswers(device.HDev()) == transport::kAMDSuccess ? Success : Failure;
    });
}

int ios_device_get_state(void *handle, int *state)
{
    if (!state)
        return InvalidArgument;
    return onDevice(handle, [&](CIOSCDevice &device) {
        *state = device.GetState();
        return Success;
    });
}

int ios_device_trust_refused(void *handle, bool *refused)
{
    if (!refused)
        return InvalidArgument;
    return onDevice(handle, [&](CIOSCDevice &device) {
        *refused = transport::AMDevicePairingRefused(device.HDev());
        return Success;
    });
}

int ios_device_daemon_failed(void *handle, bool *failed)
{
    if (!failed)
        return InvalidArgument;
    return onDevice(handle, [&](CIOSCDevice &) {
        *failed = lastAsked.handle == handle && lastAsked.daemonFailed;
        return Success;
    });
}

int ios_device_is_activated(void *handle, bool *activated)
{
    if (!activated)
        return InvalidArgument;
    return askingDevice(handle, [&](CIOSCDevice &device) {
        *activated = device.MobileActivationd()->IsActivated();
        return Success;
    });
}

int ios_device_copy_value(void *handle, const char *domain, const char *key, char **value)
{
    if (!domain || !key || !value)
        return InvalidArgument;
    *value = nullptr;
    return askingDevice(handle, [&](CIOSCDevice &device) {
        int32_t error = 0;
        const std::string text = device.GetStringValue(domain, key, &error);
        if (!text.empty()) {
            *value = new char[text.size() + 1];
            std::memcpy(*value, text.c_str(), text.size() + 1);
        }
        return static_cast<int>(error);
    });
}

void ios_device_free_value(char **value)
{
    if (!value || !*value)
        return;
    delete[] * value;
    *value = nullptr;
}

int ios_device_get_int_value(void *handle, const char *domain, const char *key, int64_t *value)
{
    if (!domain || !key || !value)
        return InvalidArgument;
    *value = 0;
    return askingDevice(handle, [&](CIOSCDevice &device) {
        int32_t error = 0;
        *value = device.GetInt64Value(domain, key, &error);
        return static_cast<int>(error);
    });
}

int ios_device_backup_start(void *handle, const char *folder, const char *root, int forceFull, void *context,
                            ios_device_backup_callback callback)
{
    if (!folder || !root || !callback || !handle)
        return InvalidArgument;
    return askingDevice(handle, [&](CIOSCDevice &device) {
        try {
            const std::shared_ptr<CMobileBackup2> backup = device.MobileBackup2();
            backup->SetTarget(folderOrProgram(root), folder);
            backup->SetProgressCallback(backup_progress_adapter{callback, context});
            backup->StartBackup(forceFull != 0);
            return Success;
        } catch (const CError &error) {
            const std::string text = error.FullText();
            callback(0.0, BackupStartFailed, static_cast<int>(backup_error_code(error)), text.c_str(), context);
        } catch (const std::exception &failure) {
            const CError error = make_general_error(KESTRA_HERE, "%s", failure.what());
            callback(0.0, BackupStartFailed, static_cast<int>(backup_error_code(error)), error.FullText().c_str(),
                     context);
        }
        return Failure;
    });
}

int ios_device_backup_set_encryption(void *handle, int enable, const char *password, void *context,
                                     ios_device_encrypt_callback callback)
{
    if (!password || !callback)
        return InvalidArgument;
    return askingDevice(handle, [&](CIOSCDevice &device) {
        device.MobileBackup2()->StartEncrypt(password, enable != 0, encrypt_done_adapter{callback, context});
        return Success;
    });
}

int ios_device_backup_will_encrypt(void *handle, bool *encrypts)
{
    if (!encrypts)
        return InvalidArgument;
    return askingDevice(handle, [&](CIOSCDevice &device) {
        *encrypts = device.MobileBackup2()->WillEncrypt();
        return Success;
    });
}

int ios_device_backup_interrupt(void *handle)
{
    return onDevice(handle, [](CIOSCDevice &device) {
        device.MobileBackup2()->TryInterrupt();
        return Success;
    });
}

int ios_device_backup_is_running(void *handle, bool *running)
{
    if (!running)
        return InvalidArgument;
    return onDevice(handle, [&](CIOSCDevice &device) {
        *running = device.MobileBackup2()->IsRunning();
        return Success;
    });
}
