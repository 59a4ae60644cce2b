#include "recovery/backup/stored_file.h"

#include "common/paths.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr size_t fileIdLength = 40;

} // namespace

bool isBackupFileId(std::string_view fileId)
{
    return fileId.size() == fileIdLength &&
           std::ranges::all_of(fileId, [](char digit) { return std::isxdigit(static_cast<unsigned char>(digit)); });
}

std::string storedFilePath(std::string_view backupFolder, std::string_view fileId)
{
    if (!isBackupFileId(fileId))
        return {};
    std::string id(fileId);
    std::ranges::transform(id, id.begin(), [](char digit) { return std::tolower(static_cast<unsigned char>(digit)); });

    const std::string flat = std::string(backupFolder) + id;
    std::string nested = std::string(backupFolder) + id.substr(0, 2) + '/' + id;
    return fileExists(nested) || !fileExists(flat) ? nested : flat;
}
