#include "recovery/backup/stored_file_set.h"

#include "common/paths.h"
#include "recovery/backup/stored_file.h"

#include <algorithm>
#include <cctype>
#include <cstring>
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

/// Stored files have lower-case names; a name in upper case is never asked for.
bool isLowerCase(std::string_view name)
{
    return std::ranges::none_of(name, [](char letter) { return std::isupper(static_cast<unsigned char>(letter)); });
}

} // namespace

bool StoredFileSet::nameBefore(const StoredName &first, const StoredName &second)
{
    return std::memcmp(first.name.data(), second.name.data(), first.name.size()) < 0;
}

StoredFileSet::StoredFileSet(std::string backupFolder) : m_backupFolder(std::move(backupFolder))
{
    listFolder({});
    std::ranges::sort(m_names, nameBefore);
    // A file in both places is one name with two places.
    std::vector<StoredName> merged;
    merged.reserve(m_names.size());
    for (const StoredName &entry : m_names) {
        if (!merged.empty() && merged.back().name == entry.name)
            merged.back().places |= entry.places;
        else
            merged.push_back(entry);
    }
    m_names = std::move(merged);
}

void StoredFileSet::listFolder(const std::string &subFolder)
{
    std::error_code error;
    for (fs::directory_iterator entries(m_backupFolder + subFolder, error), end; !error && entries != end;
         entries.increment(error)) {
        const std::string &path = entries->path().native();
        const std::string_view name = std::string_view(path).substr(path.rfind('/') + 1);
        if (subFolder.empty() && name.size() == subFolderNameLength) {
            std::error_code notFolder;
            if (entries->is_directory(notFolder))
                listFolder(std::string(name));
            continue;
        }
        // A sub-folder is only asked for the files whose IDs start with its name.
        if (!isBackupFileId(name) || !isLowerCase(name) || (!subFolder.empty() && !name.starts_with(subFolder)) ||
            !isStoredFile(*entries))
            continue;
        StoredName &entry = m_names.emplace_back();
        std::ranges::copy(name, entry.name.begin());
        entry.places = subFolder.empty() ? AtTop : InSubFolder;
    }
}

std::string StoredFileSet::existingPath(std::string_view fileId) const
{
    if (!isBackupFileId(fileId))
        return {};
    FileName key;
    std::ranges::transform(fileId, key.begin(), [](char digit) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(digit)));
    });
    const auto found = std::ranges::lower_bound(m_names, StoredName{key, 0}, nameBefore);
    if (found == m_names.end() || found->name != key)
        return {};
    const std::string_view id(key.data(), key.size());
    std::string path = m_backupFolder;
    if (found->places & InSubFolder)
        path.append(id.substr(0, subFolderNameLength)).append(1, '/');
    return path.append(id);
}
