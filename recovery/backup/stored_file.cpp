#include "recovery/backup/stored_file.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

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
    std::error_code error;
    if (const std::filesystem::file_status found = std::filesystem::status(nested, error);
        std::filesystem::exists(found) && !std::filesystem::is_directory(found))
        return std::filesystem::is_regular_file(found) ? nested : std::string();
    std::string flat = std::string(backupFolder) + places.flat;
    if (const std::filesystem::file_status found = std::filesystem::status(flat, error);
        std::filesystem::exists(found) && !std::filesystem::is_directory(found))
        return std::filesystem::is_regular_file(found) ? flat : std::string();
    return nested;
}

bool isRegularFile(const std::string &path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::status(path, error));
}

bool standsForNoStoredFile(const std::string &storedPath)
{
    // The path is empty where an entry stands that is neither a regular file nor a folder, and names a folder where
    // only folders stand.
    std::error_code error;
    return storedPath.empty() || std::filesystem::is_directory(storedPath, error);
}
