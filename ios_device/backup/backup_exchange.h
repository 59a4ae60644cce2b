#pragma once

// The phone's side of a backup drives this exchange: after the backup request it asks for free space, folders,
// files, moves, removals and listings, and ends with its final response. Each request is answered here, on the
// backup worker, until that response.

#include "ios_device/backup/backup_target.h"
#include "ios_device/message_channel.h"
#include "ios_device/util/file_utils.h"
#include "ios_device/util/interrupt.h"
#include "ios_device/util/log_writer.h"

#include <atomic>
#include <functional>
#include <string>

class backup_exchange
{
public:
    /// Called with the phone's progress, a percentage, whenever a request carries one.
    using progress_fn = std::function<void(double)>;

    backup_exchange(message_channel &channel, const backup_target &target, progress_fn progress);

    /// The worker's interruption flag: reason 2 in it cancels the backup once the phone has asked for free space.
    void set_stop_flag(const util::interrupt::flag *flag) { m_stopFlag = flag; }

    /// Serves the phone's requests until its final response. A failure is a CError, a cancellation or an unplugged
    /// phone util::interrupt::thread_interrupted.
    void BackupCommandHandle();

    [[nodiscard]] double progress() const { return m_progress.load(); }
    [[nodiscard]] bool free_space_asked() const { return m_freeSpaceAsked.load(); }

    /// The free space reported when the folder's cannot be read.
    static constexpr int64_t assumed_free_space = 107374182400;
    /// The longest name, or error text, of a file that the phone sends: far above a path on the phone (1024 bytes at
    /// most) and the sentence of an error.
    static constexpr uint32_t largest_name = 64u * 1024;

private:
    /// True when the message was the final response.
    bool dispatch(const plist::Array &message);
    bool final_response(const plist::Array &message);
    void update_progress(const plist::Array &message);
    void check_cancel() const;

    void SendStatusResponse(int64_t code, const plist::Value &text = {}, const plist::Value &value = {});
    void BackupGetFreeDiskSpace();
    void BackupCreateDir(const plist::Array &message);
    void BackupContentsOfDir(const plist::Array &message);
    void BackupMoveItems(const plist::Array &message);
    void BackupRemoveItems(const plist::Array &message);
    void BackupDownloadFiles(const plist::Array &message);
    bool send_file(const std::string &devicePath);
    void BackupUploadFiles();
    void receive_into(const util::file_handle &file, uint32_t length, const std::string &targetName);

    [[nodiscard]] bool logs_protocol() const { return m_log.accepts(kestra_log::PRO); }
    [[noreturn]] void malformed(const plist::Array &message) const;

    message_channel &m_channel;
    const backup_target &m_target;
    progress_fn m_progressChanged;
    const util::interrupt::flag *m_stopFlag = nullptr;
    std::atomic<double> m_progress{0};
    std::atomic<bool> m_freeSpaceAsked{false};
    kestra_log::log_writer &m_log;
};
