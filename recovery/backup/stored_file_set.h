#pragma once

// The files that a backup folder stores, listed once.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// Answers which stored files exist from one listing of the backup folder and its sub-folders, for a reader that looks
/// up tens of thousands of them: one directory read per folder instead of a file-system lookup per file. It answers as
/// the file system did when it was made.
class StoredFileSet
{
public:
    /// Lists the folder, which ends with "/"; a folder that cannot be read lists nothing.
    explicit StoredFileSet(std::string backupFolder);

    /// The stored file of a catalogue ID where it exists, the sub-folder first, as `storedFilePath` names it; empty
    /// when it is in neither place or the text is no file ID.
    [[nodiscard]] std::string existingPath(std::string_view fileId) const;

private:
    /// A file ID in lower case, kept without a separate allocation.
    using FileName = std::array<char, 40>;
    enum Place : std::uint8_t { InSubFolder = 1, AtTop = 2 };
    struct StoredName {
        FileName name;
        std::uint8_t places;
    };

    /// Byte order, which is quicker than the element-wise order of arrays.
    static bool nameBefore(const StoredName &first, const StoredName &second);
    void listFolder(const std::string &subFolder);

    std::string m_backupFolder;
    /// Sorted by name, one per name with the places where its file lies: compact, so that a look-up stays in the cache.
    std::vector<StoredName> m_names;
};
