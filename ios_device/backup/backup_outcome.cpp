#include "ios_device/backup/backup_outcome.h"

#include "ios_device/backup/mobile_backup2.h"
#include "ios_device/util/ferror.h"
#include "ios_device/util/interrupt.h"
#include "ios_device/util/log_line.h"

#include <boost/thread/exceptions.hpp>

namespace backup_outcome {
namespace {

void failed(const std::function<double()> &progress, const report_fn &report, const CError &error)
{
    KESTRA_LOG(ERR, backup_log_module).append(error.FullText());
    report(progress(), "failed", BackupFailed, error);
}

void disconnected(const std::function<double()> &progress, const report_fn &report)
{
    KESTRA_LOG(APP, backup_log_module).append("exit full backup due to disconnect");
    report(progress(), "disconnect", BackupDisconnected, CMobileBackup2::no_error());
}

} // namespace

bool run(const std::function<void()> &work, const std::function<double()> &progress, const report_fn &report)
{
    try {
        work();
        report(100.0, "finished", BackupFinished, CMobileBackup2::no_error());
        KESTRA_LOG(APP, backup_log_module).append("full backup finished");
        return true;
    } catch (const util::interrupt::thread_interrupted &interrupted) {
        if (interrupted.reasons & util::interrupt::device_gone)
            disconnected(progress, report);
        if (interrupted.reasons & util::interrupt::stop_requested) {
            KESTRA_LOG(APP, backup_log_module).append("exit full backup due to interruption");
            report(progress(), "cancle", BackupCancelled, CMobileBackup2::no_error());
        }
    } catch (const boost::thread_interrupted &) {
        disconnected(progress, report);
    } catch (const CError &error) {
        failed(progress, report, error);
    } catch (const util::ferror &error) {
        failed(progress, report, make_general_error(KESTRA_HERE, "%s", error.message().c_str()));
    } catch (const std::exception &error) {
        failed(progress, report, make_general_error(KESTRA_HERE, "%s", error.what()));
    } catch (...) {
        failed(progress, report, make_general_error(KESTRA_HERE, "Unhandled exception"));
    }
    KESTRA_LOG(APP, backup_log_module).append("full backup failed");
    return false;
}

int encrypt_result(const CError &error)
{
    constexpr int success = 0;
    constexpr int failure = 1;
    constexpr int wrongPassword = 20;
    if (error.code() == error_code::wrong_password)
        return wrongPassword;
    return error_code::has_error_bits(error.code()) ? failure : success;
}

} // namespace backup_outcome
