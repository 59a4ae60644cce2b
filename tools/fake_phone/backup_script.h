#pragma once

#include "tools/fake_phone/plist_value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace fake_phone {

/// Where a file's upload is cut short, after half of its bytes.
enum class Cut { None, Close, Unplug, Stall };

/// One file that the phone streams to the host: its name on the phone, the device path it is to be stored at, and
/// its bytes, taken from `sourcePath` unless `content` holds them.
struct UploadItem {
    std::string deviceName;
    std::string targetName;
    std::string sourcePath;
    std::optional<std::string> content;
    /// Sent as the phone's error block after the data, instead of the end of the file.
    std::optional<std::string> errorBlock;
    Cut cut = Cut::None;
};

/// The steps that the phone's backup service takes after the host's "Backup" request. Each DeviceLink request
/// carries a progress percentage and waits for the host's status response.
namespace step {
struct FreeSpace {
};
struct CreateDirectory {
    std::string path;
};
struct Upload {
    std::vector<UploadItem> files;
};
struct Move {
    std::vector<std::pair<std::string, std::string>> items;
};
struct Remove {
    std::vector<std::string> paths;
};
struct List {
    std::string path;
};
struct Download {
    std::vector<std::string> paths;
};
/// The phone's final "Response"; no description leaves the key out.
struct Final {
    int64_t errorCode = 0;
    std::optional<std::string> description;
};
/// Any DeviceLink message, such as one the host does not know.
struct Message {
    Plist message;
    bool awaitsReply = true;
};
/// Bytes as they stand: a frame of garbage, an empty frame.
struct Raw {
    std::string bytes;
};
/// Half of a frame's length, then nothing until the host gives up.
struct Stall {
};
struct Close {
};
/// Nothing, until the test lets the phone go on (`FakePhone::goOn`) or unplugs it.
struct Hold {
};
struct Unplug {
};
} // namespace step

using BackupStep = std::variant<step::FreeSpace, step::CreateDirectory, step::Upload, step::Move, step::Remove,
                                step::List, step::Download, step::Final, step::Message, step::Raw, step::Stall,
                                step::Close, step::Unplug, step::Hold>;

/// The backup that a phone makes of the folder it serves, so that the host ends with the same files: its folders
/// are created, its files uploaded (the manifest and status by way of a snapshot folder that is moved into place
/// and removed) and the backup ends without error. The host writes "Info.plist" itself, so the folder's is not sent.
[[nodiscard]] std::vector<BackupStep> backupOfFolder(const std::string &folder, const std::string &udid);

} // namespace fake_phone
