#include "platform/folder_entries.h"

#include <dirent.h>

#include <memory>
#include <string_view>

namespace {

struct FolderCloser {
    void operator()(DIR *folder) const { closedir(folder); }
};

FolderEntry::Kind kindOf(unsigned char type)
{
    switch (type) {
    case DT_REG: return FolderEntry::Kind::File;
    case DT_DIR: return FolderEntry::Kind::Folder;
    default: return FolderEntry::Kind::Other;
    }
}

} // namespace

std::vector<FolderEntry> folderEntries(const std::string &folder)
{
    std::vector<FolderEntry> entries;
    const std::unique_ptr<DIR, FolderCloser> listing(opendir(folder.c_str()));
    if (!listing)
        return entries;
    while (const dirent *entry = readdir(listing.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            entries.push_back({std::string(name), kindOf(entry->d_type)});
    }
    return entries;
}
