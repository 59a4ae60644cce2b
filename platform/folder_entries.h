#pragma once

// The entries of a folder, listed in one pass.

#include <string>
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
