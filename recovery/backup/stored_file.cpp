#include "recovery/backup/stored_file.h"

#include <algorithm>
#include <array>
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

bool storedAsNoFile(std::string_view backupFolder, std::string_view fileId)
{
    if (!isBackupFileId(fileId))
        return false;
    const StoredPlaces places = storedPlaces(fileId);
    const std::string folder(backupFolder);
    return std::ranges::any_of(std::array{folder + places.nested, folder + places.flat}, [](const std::string &place) {
        std::error_code error;
        return std::filesystem::exists(std::filesystem::symlink_status(place, error)) && !isRegularFile(place);
    });
}
