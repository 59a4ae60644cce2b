#include "common/paths.h"

#include "common/texts.h"
#include "platform/folder_entries.h"
#include "platform/folders.h"
#include "platform/path_hook.h"

#include <QDirIterator>

#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

PathHook sizeHook;

constexpr std::string_view separators = "/\\";

std::string withoutBlanks(std::string_view text)
{
    std::string result(text);
    std::erase(result, ' ');
    return result;
}

} // namespace

std::string canonicalPath(std::string_view path)
{
    path = path.substr(0, path.find('\0'));
    std::vector<std::string_view> folders;
    for (size_t end = path.find_first_of(separators); end != path.npos; end = path.find_first_of(separators)) {
        const std::string_view segment = path.substr(0, end);
        path.remove_prefix(end + 1);

        const std::string significant = withoutBlanks(segment);
        if (significant.empty()) {
            if (folders.empty())
                folders.emplace_back(); // The root.
        } else if (significant == ".." && folders.size() >= 2) {
            folders.pop_back();
        } else if (significant != ".") {
            folders.push_back(segment);
        }
    }

    std::string result;
    for (const std::string_view folder : folders)
        result.append(folder).append("/");
    return result.append(path);
}

std::string normalizePath(std::string_view path)
{
    std::string result = canonicalPath(trimWhitespace(path));
    if (result.ends_with('/'))
        result.pop_back();
    return result;
}

std::string normalizeDirPath(std::string_view path)
{
    return canonicalPath(trimWhitespace(path) + '/');
}

std::string parentPathOf(std::string_view path)
{
    return std::string(path.substr(0, path.find_last_of(separators) + 1));
}

std::string fileNameOf(std::string_view path)
{
    return std::string(path.substr(path.find_last_of(separators) + 1));
}

bool fileExists(const std::string &path)
{
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    return fs::exists(status) && !fs::is_directory(status);
}

bool directoryExists(const std::string &path)
{
    std::error_code error;
    return fs::is_directory(path, error);
}

bool createParentDirectories(const std::string &path)
{
    return createPrivateFolder(parentPathOf(path));
}

bool removeDirectoryTree(const std::string &folder, bool recursive)
{
    // Without its last separator the path names a link itself and not the link's target.
    fs::path path = fs::path(folder).lexically_normal();
    if (!path.has_filename())
        path = path.parent_path();
    if (trimWhitespace(folder).empty() || !path.has_filename() || path.filename() == "." || path.filename() == "..")
        return false;
    return !removeTree(path, recursive ? SubFolders::Removed : SubFolders::Kept);
}

std::uint64_t folderSize(const QString &folder)
{
    sizeHook(folder.toStdString());
    std::uint64_t total = 0;
    for (QDirIterator file(folder, QDir::Files, QDirIterator::Subdirectories); file.hasNext();) {
        file.next();
        total += static_cast<std::uint64_t>(file.fileInfo().size());
    }
    return total;
}

void setFolderSizeHook(std::function<void(const std::string &folder)> hook)
{
    sizeHook.set(std::move(hook));
}

QString driveWithMostFreeSpace()
{
    // The roomiest mount point is rarely one that the user may write to.
    return toQString(userDataHome());
}
