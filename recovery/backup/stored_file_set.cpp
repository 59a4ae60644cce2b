#include "recovery/backup/stored_file_set.h"

#include "common/paths.h"
#include "platform/folder_entries.h"
#include "recovery/backup/stored_file.h"

#include <algorithm>
#include <cctype>
#include <functional>

namespace {

constexpr size_t subFolderNameLength = 2;
constexpr size_t initialSlots = 1024;

/// Whether an entry counts as a stored file as `isRegularFile` decides: a regular file, links followed. The kind that
/// the listing gave is enough for plain files and folders; only links and unusual entries cost a look-up of their own.
bool isStoredFile(const FolderEntry &entry, const std::string &path)
{
    switch (entry.kind) {
    case FolderEntry::Kind::File: return true;
    case FolderEntry::Kind::Folder: return false;
    case FolderEntry::Kind::Other: return isRegularFile(path);
    }
    return false;
}

bool isFolder(const FolderEntry &entry, const std::string &path)
{
    return entry.kind == FolderEntry::Kind::Folder || (entry.kind == FolderEntry::Kind::Other && directoryExists(path));
}

/// Stored files have lower-case names; a name in upper case is never asked for.
bool isLowerCase(std::string_view name)
{
    return std::ranges::none_of(name, [](char letter) { return std::isupper(static_cast<unsigned char>(letter)); });
}

} // namespace

StoredFileSet::StoredFileSet(std::string backupFolder) : m_backupFolder(std::move(backupFolder))
{
    m_slots.assign(initialSlots, 0);
    listFolder({});
}

void StoredFileSet::listFolder(const std::string &subFolder)
{
    const std::string folder = subFolder.empty() ? m_backupFolder : m_backupFolder + subFolder + '/';
    for (const FolderEntry &entry : folderEntries(folder)) {
        const std::string &name = entry.name;
        if (subFolder.empty() && name.size() == subFolderNameLength) {
            if (isFolder(entry, folder + name))
                listFolder(name);
            continue;
        }
        // A sub-folder is only asked for the files whose IDs start with its name.
        if (!isBackupFileId(name) || !isLowerCase(name) || (!subFolder.empty() && !name.starts_with(subFolder)) ||
            !isStoredFile(entry, folder + name))
            continue;
        FileName stored;
        std::ranges::copy(name, stored.begin());
        add(stored, subFolder.empty() ? AtTop : InSubFolder);
    }
}

void StoredFileSet::add(const FileName &name, Place place)
{
    if (std::uint32_t &slot = m_slots[slotOf(name)]; slot != 0) {
        // A file in both places is one name with two places.
        m_names[slot - 1].places |= place;
        return;
    }
    m_names.push_back({name, place});
    if (m_names.size() * 2 > m_slots.size())
        growSlots();
    else
        m_slots[slotOf(name)] = static_cast<std::uint32_t>(m_names.size());
}

size_t StoredFileSet::slotOf(const FileName &name) const
{
    const size_t mask = m_slots.size() - 1;
    for (size_t slot = std::hash<std::string_view>()(std::string_view(name.data(), name.size())) & mask;;
         slot = (slot + 1) & mask) {
        const std::uint32_t taken = m_slots[slot];
        if (taken == 0 || m_names[taken - 1].name == name)
            return slot;
    }
}

void StoredFileSet::growSlots()
{
    m_slots.assign(m_slots.size() * 2, 0);
    for (size_t index = 0; index < m_names.size(); ++index)
        m_slots[slotOf(m_names[index].name)] = static_cast<std::uint32_t>(index + 1);
}

std::string StoredFileSet::existingPath(std::string_view fileId) const
{
    if (!isBackupFileId(fileId))
        return {};
    FileName key;
    std::ranges::transform(fileId, key.begin(), [](char digit) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(digit)));
    });
    const std::uint32_t slot = m_slots[slotOf(key)];
    if (slot == 0)
        return {};
    const StoredName *found = &m_names[slot - 1];
    const std::string_view id(key.data(), key.size());
    std::string path = m_backupFolder;
    if (found->places & InSubFolder)
        path.append(id.substr(0, subFolderNameLength)).append(1, '/');
    return path.append(id);
}
