#pragma once

#include "ios_device/util/c_error.h"

/// What the application's backup callback is told about an error.
enum BackupErrorCode : uint32_t {
    BackupNoError = 0,
    BackupDeviceIoError = 4,
    BackupDeviceLocked = 12,
    BackupServiceStartFailed = 13,
    BackupStoragePathUnusable = 14,
    BackupIosUnsupported = 15,
    BackupAnotherRunning = 16,
    BackupAnotherRunningBusy = 17,
    BackupDeviceError4 = 18,
    BackupDiskFull = 19,
    BackupWrongPassword = 20,
    BackupSetupUnfinished = 21,
    BackupOtherDeviceError = 22,
    /// The computer's device service did not make the phone's connection: the phone was not asked.
    BackupDaemonFailed = 23,
    BackupUnknown = 0xE0000001,
};

[[nodiscard]] BackupErrorCode backup_error_code(const CError &error);
