#pragma once

// The entries of a folder, listed in one pass.

#include <functional>
#include <string>
#include <system_error>
#include <vector>

/// One entry of a folder as the listing tells it, without a look-up of its own.
struct FolderEntry {
    /// `Other` is anything else and whatever the file system leaves untold, links included: ask about it by path.
    enum class Kind { File, Folder, Other };

    std::string name;
    Kind kind = Kind::Other;
};

/// The entries of a folder without "." and "..", in no particular order; none when it cannot be read.
[[nodiscard]] std::vector<FolderEntry> folderEntries(const std::string &folder);

/// Whether a removal takes a folder's sub-folders with it.
enum class SubFolders { Removed, Kept };

/// Removes what stands at the path: a file or a link itself, or a folder with what lies in it. Each folder is opened,
/// never through a link, and emptied through what was opened, so that one that another user swaps for a link while
/// it is removed takes nothing outside it. With `SubFolders::Kept` only the folder's other entries go, and a folder
/// that keeps sub-folders stays and gives the error. Nothing standing at the path is no error.
[[nodiscard]] std::error_code removeTree(const std::string &path, SubFolders subFolders = SubFolders::Removed);

/// For tests, a disk as slow as they need: removeTree calls the hook with the path before it removes anything. An
/// empty hook removes it.
void setRemoveTreeHook(std::function<void(const std::string &path)> hook);
