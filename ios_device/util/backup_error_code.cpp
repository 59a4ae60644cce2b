#include "ios_device/util/backup_error_code.h"

#include "platform/device_transport.h"

namespace {

BackupErrorCode deviceReported(int32_t subCode)
{
    switch (subCode) {
    case 3:
    case 17: return BackupAnotherRunning;
    case 4: return BackupDeviceError4;
    case 100: return BackupAnotherRunningBusy;
    case 105: return BackupDiskFull;
    case 207: return BackupWrongPassword;
    case 212: return BackupSetupUnfinished;
    default: return BackupOtherDeviceError;
    }
}

} // namespace

BackupErrorCode backup_error_code(const CError &error)
{
    switch (error.code()) {
    case 0: return BackupNoError;
    case error_code::passcode_locked: return BackupDeviceLocked;
    case error_code::service_failed:
    case error_code::send_failed:
    case error_code::receive_failed:
        return error.sub_code() == transport::kAMDDaemonFailed ? BackupDaemonFailed : BackupDeviceIoError;
    case error_code::secure_start_failed: return BackupServiceStartFailed;
    case error_code::protocol_unsupported: return BackupIosUnsupported;
    case error_code::file_not_open: return BackupStoragePathUnusable;
    case error_code::device_reported: return deviceReported(error.sub_code());
    default: return BackupUnknown;
    }
}
