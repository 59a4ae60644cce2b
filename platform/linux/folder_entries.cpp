#include "platform/folder_entries.h"

#include "platform/linux/file_descriptor.h"
#include "platform/path_hook.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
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

PathHook removeHook;

/// No folder that can be reached by its path lies deeper; one nested further is not walked into.
constexpr int deepestRemoval = PATH_MAX / 2;

/// The names in an open folder, read in one pass before any is removed.
std::vector<std::string> namesIn(int folder, std::error_code &error)
{
    std::vector<std::string> names;
    const int listed = dup(folder);
    const std::unique_ptr<DIR, FolderCloser> listing(listed < 0 ? nullptr : fdopendir(listed));
    if (!listing) {
        error = lastSystemError();
        if (listed >= 0)
            close(listed);
        return names;
    }
    while (const dirent *entry = readdir(listing.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    return names;
}

std::error_code removeFolderAt(int parent, const char *name, SubFolders subFolders, int level);

/// Removes the entries of an open folder through it; the first failure is kept and the rest still go.
std::error_code emptyOpened(int folder, SubFolders subFolders, int level)
{
    std::error_code result;
    for (const std::string &name : namesIn(folder, result)) {
        // Anything but a folder goes by its name in this folder, a link included.
        if (unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT)
            continue;
        std::error_code error = lastSystemError();
        if (errno == EISDIR)
            error = subFolders == SubFolders::Removed ? removeFolderAt(folder, name.c_str(), subFolders, level + 1)
                                                      : std::error_code();
        if (error && !result)
            result = error;
    }
    return result;
}

/// Removes the folder of that name in an open folder, and what lies in it.
std::error_code removeFolderAt(int parent, const char *name, SubFolders subFolders, int level)
{
    const FileDescriptor folder(openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) {
        // Put in place of the folder since it was looked at: a link, or a file, goes itself.
        if (errno != ELOOP && errno != ENOTDIR)
            return errno == ENOENT ? std::error_code() : lastSystemError();
        return unlinkat(parent, name, 0) == 0 || errno == ENOENT ? std::error_code() : lastSystemError();
    }
    if (level >= deepestRemoval)
        return std::make_error_code(std::errc::filename_too_long);
    const std::error_code emptied = emptyOpened(folder.get(), subFolders, level);
    if (unlinkat(parent, name, AT_REMOVEDIR) != 0 && errno != ENOENT)
        return emptied ? emptied : lastSystemError();
    return emptied;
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

std::error_code removeTree(const std::string &path, SubFolders subFolders)
{
    removeHook(path);
    const size_t end = path.find_last_not_of('/');
    if (end == std::string::npos)
        return std::make_error_code(std::errc::invalid_argument);
    const size_t separator = path.find_last_of('/', end);
    const std::string name = path.substr(separator == std::string::npos ? 0 : separator + 1, end - separator);
    if (name == "." || name == "..")
        return std::make_error_code(std::errc::invalid_argument);
    const std::string parentPath = separator == std::string::npos ? std::string(".")
                                   : separator == 0               ? std::string("/")
                                                                  : path.substr(0, separator);
    const FileDescriptor parent(open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent)
        return errno == ENOENT ? std::error_code() : lastSystemError();
    if (unlinkat(parent.get(), name.c_str(), 0) == 0 || errno == ENOENT)
        return {};
    if (errno != EISDIR)
        return lastSystemError();
    return removeFolderAt(parent.get(), name.c_str(), subFolders, 0);
}

void setRemoveTreeHook(std::function<void(const std::string &path)> hook)
{
    removeHook.set(std::move(hook));
}
