#include "recovery/backup/stored_file.h"

#include "common/paths.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr size_t fileIdLength = 40;

} // namespace

StoredPlaces storedPlaces(std::string_view fileId)
{
    std::string id(fileId);
    std::ranges::transform(id, id.begin(), [](char digit) { return std::tolower(static_cast<unsigned char>(digit)); });
    std::string nested = id.substr(0, 2) + '/' + id;
    return {std::move(nested), std::move(id)};
}

bool isBackupFileId(std::string_view fileId)
{
    return fileId.size() == fileIdLength &&
           std::ranges::all_of(fileId, [](char digit) { return std::isxdigit(static_cast<unsigned char>(digit)); });
}

std::string storedFilePath(std::string_view backupFolder, std::string_view fileId)
{
    if (!isBackupFileId(fileId))
        return {};
    const StoredPlaces places = storedPlaces(fileId);
    std::string nested = std::string(backupFolder) + places.nested;
    std::string flat = std::string(backupFolder) + places.flat;
    return fileExists(nested) || !fileExists(flat) ? nested : flat;
}
