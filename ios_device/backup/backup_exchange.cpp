#include "ios_device/backup/backup_exchange.h"

#include "ios_device/device/ios_device.h"
#include "ios_device/util/c_error.h"
#include "ios_device/util/device_link.h"
#include "ios_device/util/file_utils.h"
#include "ios_device/util/log_line.h"
#include "ios_device/util/plist_conversions.h"

#include <boost/thread/thread.hpp>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace {

// The bytes of a file transfer.
constexpr uint8_t blockData = 0x0C;
constexpr uint8_t blockDeviceError = 0x0B;
constexpr uint8_t blockComputerError = 0x06;
constexpr uint8_t blockSuccess = 0x00;
constexpr size_t sendBlockSize = 32768;
constexpr uint32_t receivePieceSize = 1 << 20;
constexpr std::string_view endOfList("\0\0\0\0", 4);
constexpr std::string_view endOfFile("\0\0\0\1\0", 5);
constexpr const char *missingFileText = "No such file or directory";
constexpr int64_t fileErrorCode = -6;
constexpr int64_t multiStatusCode = -13;
constexpr int32_t deviceDiskFull = 105;

std::string block(uint8_t code, std::string_view bytes)
{
    std::string item = bigEndianLength(static_cast<uint32_t>(bytes.size() + 1));
    item += static_cast<char>(code);
    item += bytes;
    return item;
}

std::vector<std::string> texts(const plist::Array &array)
{
    std::vector<std::string> result;
    for (const plist::Value &item : array)
        if (const auto *text = boost::any_cast<std::string>(&item))
            result.push_back(*text);
    return result;
}

template <class Container>
const Container *firstOf(const plist::Array &message)
{
    for (const plist::Value &item : message)
        if (const auto *found = boost::any_cast<Container>(&item))
            return found;
    return nullptr;
}

[[noreturn]] void unsupportedHeader()
{
    throw make_error(KESTRA_HERE, error_code::protocol_unsupported, "Unsupported protocol header.");
}

} // namespace

backup_exchange::backup_exchange(message_channel &channel, const backup_target &target, progress_fn progress)
    : m_channel(channel),
      m_target(target),
      m_progressChanged(std::move(progress)),
      m_log(kestra_log::get_log_writer(backup_log_module))
{
}

void backup_exchange::BackupCommandHandle()
{
    for (;;) {
        plist::Array message;
        if (!CIOSCDevice::ReceivePlistArray(m_channel, message))
            throw make_error(KESTRA_HERE, error_code::receive_failed, "An IO error occurred while receiving the data.");
        if (dispatch(message))
            return;
        update_progress(message);
        check_cancel();
    }
}

bool backup_exchange::dispatch(const plist::Array &message)
{
    const auto is = [&](const char *name) { return dl_find_string(message, 0, name) >= 0; };
    if (is("DLMessageGetFreeDiskSpace")) {
        m_freeSpaceAsked = true;
        BackupGetFreeDiskSpace();
    } else if (is("DLMessageCreateDirectory")) {
        BackupCreateDir(message);
    } else if (is("DLMessageDownloadFiles")) {
        BackupDownloadFiles(message);
    } else if (is("DLMessageUploadFiles")) {
        BackupUploadFiles();
    } else if (is("DLMessageMoveItems")) {
        BackupMoveItems(message);
    } else if (is("DLMessageRemoveItems")) {
        BackupRemoveItems(message);
    } else if (is("DLContentsOfDirectory")) {
        BackupContentsOfDir(message);
    } else if (is("DLMessageProcessMessage")) {
        return final_response(message);
    } else {
        throw make_error(KESTRA_HERE, error_code::protocol_unsupported, "Unknown command: [%s]",
                         dl_to_xml(message).c_str());
    }
    return false;
}

bool backup_exchange::final_response(const plist::Array &message)
{
    const auto *reply = firstOf<plist::Dictionary>(message);
    if (!reply)
        malformed(message);
    if (plist_value::text(plist_value::entry(*reply, "MessageName")) != "Response")
        return false;
    const int64_t errorCode = plist_value::integer(plist_value::entry(*reply, "ErrorCode"));
    if (errorCode == 0)
        return true;
    std::string description = plist_value::text(plist_value::entry(*reply, "ErrorDescription"));
    if (description.empty())
        description = "unknown error";
    throw make_error(KESTRA_HERE, error_code::device_reported, "%s", description.c_str())
        .SetSubCode(static_cast<int32_t>(errorCode));
}

void backup_exchange::update_progress(const plist::Array &message)
{
    const double *last = nullptr;
    for (const plist::Value &item : message)
        if (const auto *real = boost::any_cast<double>(&item))
            last = real;
    // The phone's number is taken as a percentage: what lies outside 0 to 100 is held at the nearer end, and what is
    // no number at all says nothing.
    if (!last || !std::isfinite(*last))
        return;
    const double percent = std::clamp(*last, 0.0, 100.0);
    m_progress = percent;
    if (m_progressChanged)
        m_progressChanged(percent);
}

void backup_exchange::check_cancel() const
{
    if (!m_freeSpaceAsked)
        return;
    const int32_t reasons = util::interrupt::is_interrupted(m_stopFlag);
    if (reasons & util::interrupt::stop_requested)
        throw util::interrupt::thread_interrupted{reasons, 0};
}

void backup_exchange::malformed(const plist::Array &message) const
{
    throw make_error(KESTRA_HERE, error_code::protocol_unsupported, "Malformed request: [%s]",
                     dl_to_xml(message).c_str());
}

void backup_exchange::SendStatusResponse(int64_t code, const plist::Value &text, const plist::Value &value)
{
    const plist::Value empty = std::string(dl_empty_parameter);
    m_channel.send_plist_array_xml(
        {std::string("DLMessageStatusResponse"), code, text.empty() ? empty : text, value.empty() ? empty : value});
}

void backup_exchange::BackupGetFreeDiskSpace()
{
    util::error_record error;
    auto space = static_cast<int64_t>(util::free_space(m_target.directory(), error));
    if (error) {
        KESTRA_LOG(ERR, backup_log_module)
            .append("failed to query the directory space size, msg: ")
            .append(error.message());
        space = assumed_free_space;
    }
    KESTRA_LOG(PRO, backup_log_module)
        .format("%2.2f, query the directory space size: %lld", progress(), static_cast<long long>(space));
    SendStatusResponse(0, {}, space);
}

void backup_exchange::BackupCreateDir(const plist::Array &message)
{
    const std::string devicePath = message.size() >= 3 ? plist_value::text(message[1]) : std::string();
    if (devicePath.empty())
        malformed(message);
    const std::string local = m_target.local_path(devicePath);
    util::error_record error;
    util::create_directories(local, error);
    if (error)
        KESTRA_LOG(ERR, backup_log_module).append("failed to create directory, msg: ").append(error.message());
    if (logs_protocol())
        KESTRA_LOG(PRO, backup_log_module).format("%2.2f, create directories: %s", progress(), local.c_str());
    SendStatusResponse(0);
}

void backup_exchange::BackupContentsOfDir(const plist::Array &message)
{
    const std::vector<std::string> names = texts(message);
    if (names.size() < 2)
        malformed(message);
    const std::string local = m_target.local_path(names[1]);
    if (logs_protocol())
        KESTRA_LOG(PRO, backup_log_module).format("%2.2f, check the directory: %s", progress(), local.c_str());
    std::vector<std::string> entries;
    util::error_record error;
    util::list_directory(entries, local, util::list_everything, "*", false, error);
    plist::Dictionary listing;
    for (const std::string &entry : entries) {
        struct stat status {
        };
        if (::lstat(entry.c_str(), &status) != 0)
            continue;
        const bool folder = S_ISDIR(status.st_mode);
        listing[util::file_name(entry)] = plist::Dictionary{
            {"DLFileModificationDate", format_epoch_utc(status.st_mtim.tv_sec, "%Y-%m-%dT%H:%M:%SZ")},
            {"DLFileSize", static_cast<int64_t>(folder ? 0 : status.st_size)},
            {"DLFileType", std::string(folder ? "DLFileTypeDirectory" : "DLFileTypeRegular")},
        };
    }
    SendStatusResponse(0, {}, listing);
}

void backup_exchange::BackupMoveItems(const plist::Array &message)
{
    const auto *moves = firstOf<plist::Dictionary>(message);
    if (!moves)
        malformed(message);
    for (const auto &[source, destination] : *moves) {
        const std::string from = m_target.local_path(source);
        const std::string to = m_target.local_path(plist_value::text(destination));
        util::error_record error;
        util::move_file(from, to, error);
        if (error)
            throw make_general_error(KESTRA_HERE, "Unable to move file, code[%x], src[%s], dest[%s]",
                                     static_cast<unsigned>(error.code()), from.c_str(), to.c_str());
        if (logs_protocol())
            KESTRA_LOG(PRO, backup_log_module)
                .format("%2.2f, moving items: %s\t%s", progress(), from.c_str(), to.c_str());
    }
    SendStatusResponse(0, {}, plist::Dictionary{});
}

void backup_exchange::BackupRemoveItems(const plist::Array &message)
{
    const auto *paths = firstOf<plist::Array>(message);
    if (!paths)
        malformed(message);
    for (const std::string &devicePath : texts(*paths)) {
        const std::string local = m_target.local_path(devicePath);
        util::error_record error;
        util::remove_all(local, error);
        if (error)
            throw make_general_error(KESTRA_HERE, "Unable to delete file[%s], code[0x%x] msg[%s]", local.c_str(),
                                     static_cast<unsigned>(error.code()), system_error_text(error.code()).c_str());
        if (logs_protocol())
            KESTRA_LOG(PRO, backup_log_module).format("%2.2f, remove items: %s", progress(), local.c_str());
    }
    SendStatusResponse(0, {}, plist::Dictionary{});
}

void backup_exchange::BackupDownloadFiles(const plist::Array &message)
{
    const auto *paths = firstOf<plist::Array>(message);
    if (!paths)
        malformed(message);
    for (const std::string &devicePath : texts(*paths))
        if (!send_file(devicePath))
            return;
    CIOSCDevice::SendBytes(m_channel, endOfList);
    SendStatusResponse(0, {}, plist::Dictionary{});
}

// A file that cannot be read, also partway, is reported to the phone in-band and ends the request.
bool backup_exchange::send_file(const std::string &devicePath)
{
    if (logs_protocol())
        KESTRA_LOG(PRO, backup_log_module).format("%2.2f, download file: %s", progress(), devicePath.c_str());
    const std::string local = m_target.local_path(devicePath);
    util::error_record error;
    const util::file_handle file = util::is_directory(local) ? util::file_handle() : util::open_file(local, "r", error);
    int64_t remaining = file ? util::file_size(file, error) : 0;
    CIOSCDevice::SendMessage(m_channel, devicePath);
    bool readable = file && !error;
    std::string buffer(sendBlockSize, '\0');
    bool sentAny = false;
    while (readable && (remaining > 0 || !sentAny)) {
        const auto wanted = static_cast<size_t>(std::min<int64_t>(remaining, sendBlockSize));
        const ssize_t got = wanted ? ::read(file.get(), buffer.data(), wanted) : 0;
        if (got < 0 || (wanted && got == 0)) {
            readable = false;
            break;
        }
        CIOSCDevice::SendBytes(m_channel, block(blockData, std::string_view(buffer.data(), static_cast<size_t>(got))));
        remaining -= got;
        sentAny = true;
        check_cancel();
        boost::this_thread::interruption_point();
    }
    if (readable) {
        CIOSCDevice::SendBytes(m_channel, endOfFile);
        return true;
    }
    CIOSCDevice::SendBytes(m_channel, block(blockComputerError, missingFileText));
    CIOSCDevice::SendBytes(m_channel, endOfList);
    const plist::Dictionary failure{
        {devicePath,
         plist::Dictionary{{"DLFileErrorCode", fileErrorCode}, {"DLFileErrorString", std::string(missingFileText)}}}};
    m_channel.send_plist_array_binary(
        {std::string("DLMessageStatusResponse"), multiStatusCode, std::string("Multi status"), failure});
    return false;
}

// A block is written in pieces as it arrives, whatever length the phone announced; a stop is seen between them.
void backup_exchange::receive_into(const util::file_handle &file, uint32_t length, const std::string &targetName)
{
    for (uint32_t remaining = length; remaining > 0;) {
        check_cancel();
        const std::string data = CIOSCDevice::ReceiveBytes(m_channel, std::min(remaining, receivePieceSize));
        remaining -= static_cast<uint32_t>(data.size());
        util::error_record error;
        util::write_file(file, data.data(), data.size(), error);
        if (!error)
            continue;
        if (error.code() == ENOSPC)
            throw make_error(KESTRA_HERE, error_code::device_reported, "%s", system_error_text(ENOSPC).c_str())
                .SetSubCode(deviceDiskFull);
        throw make_error(KESTRA_HERE, error_code::file_not_open, "File write failed, file[%s], msg[%s]",
                         targetName.c_str(), error.message().c_str());
    }
}

// The stream, by position: a device name, a target name, blocks, and an end-of-file item, for each file; then
// the end-of-list item. An error block ends its file, and an end-of-file item may still follow it.
void backup_exchange::BackupUploadFiles()
{
    // What an error block's successor already read of the next device name.
    std::optional<uint32_t> carriedLength;
    std::string carriedName;
    for (;;) {
        uint32_t length = carriedLength ? *carriedLength : m_channel.receive_length();
        std::string deviceName = std::exchange(carriedName, {});
        carriedLength.reset();
        if (length == 0)
            break;
        m_channel.take_length(length, largest_name);
        deviceName += CIOSCDevice::ReceiveBytes(m_channel, length - deviceName.size());
        length = m_channel.receive_length();
        if (length == 0)
            unsupportedHeader();
        m_channel.take_length(length, largest_name);
        const std::string targetName = CIOSCDevice::ReceiveBytes(m_channel, length);
        const std::string local = m_target.local_path(targetName);
        util::error_record error;
        util::file_handle file = util::open_file(local, "w", error);
        if (!file) {
            KESTRA_LOG(ERR, backup_log_module)
                .format("%2.2f, file open failed: %s\t%s\t%s", progress(), deviceName.c_str(), targetName.c_str(),
                        error.message().c_str());
            throw make_error(KESTRA_HERE, error_code::file_not_open, "File not open for output.");
        }
        if (logs_protocol())
            KESTRA_LOG(PRO, backup_log_module)
                .format("%2.2f, updownload file: %s\t%s", progress(), deviceName.c_str(), targetName.c_str());
        for (;;) {
            length = m_channel.receive_length();
            if (length == 0) {
                SendStatusResponse(0, {}, plist::Dictionary{});
                return;
            }
            const uint8_t code = m_channel.receive_byte();
            if (code == blockSuccess && length == 1)
                break;
            if (code == blockDeviceError) {
                m_channel.take_length(length - 1, largest_name);
                const std::string text = CIOSCDevice::ReceiveBytes(m_channel, length - 1);
                KESTRA_LOG(ERR, backup_log_module)
                    .append("an error occurred during the backup restore, msg: ")
                    .append(text);
                file.close();
                // An end-of-file item may follow; anything else begins the next file.
                const uint32_t next = m_channel.receive_length();
                if (next == 1) {
                    const uint8_t first = m_channel.receive_byte();
                    if (first == blockSuccess)
                        break;
                    carriedName.assign(1, static_cast<char>(first));
                }
                carriedLength = next;
                break;
            }
            if (code != blockData)
                unsupportedHeader();
            receive_into(file, length - 1, targetName);
            check_cancel();
            boost::this_thread::interruption_point();
        }
        if (file.valid()) {
            file.close();
            if (!util::path_exists(local, error))
                KESTRA_LOG(ERR, backup_log_module)
                    .format("file upload failed, file not exist, file[%s]", targetName.c_str());
        }
    }
    SendStatusResponse(0, {}, plist::Dictionary{});
}
