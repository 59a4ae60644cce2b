#include "recovery/backup/stored_file_set.h"

#include "common/paths.h"
#include "recovery/backup/stored_file.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr size_t subFolderNameLength = 2;

/// Whether an entry counts as a file as `fileExists` decides: anything but a directory, links followed. The type that
/// the listing gave is enough for plain files and folders; only links and unusual entries cost a look-up of their own.
bool isStoredFile(const fs::directory_entry &entry)
{
    std::error_code error;
    if (entry.is_regular_file(error))
        return true;
    if (entry.is_directory(error) || error)
        return false;
    return fileExists(entry.path().string());
}

} // namespace

StoredFileSet::StoredFileSet(std::string backupFolder) : m_backupFolder(std::move(backupFolder))
{
    listFolder({});
}

void StoredFileSet::listFolder(const std::string &relativeFolder)
{
    std::error_code error;
    for (fs::directory_iterator entries(m_backupFolder + relativeFolder, error), end; !error && entries != end;
         entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        if (relativeFolder.empty() && name.size() == subFolderNameLength) {
            std::error_code notFolder;
            if (entries->is_directory(notFolder))
                listFolder(name + '/');
        }
        if (isBackupFileId(name) && isStoredFile(*entries))
            m_files.insert(relativeFolder + name);
    }
}

std::string StoredFileSet::existingPath(std::string_view fileId) const
{
    if (!isBackupFileId(fileId))
        return {};
    const StoredPlaces places = storedPlaces(fileId);
    if (m_files.contains(places.nested))
        return m_backupFolder + places.nested;
    return m_files.contains(places.flat) ? m_backupFolder + places.flat : std::string();
}
