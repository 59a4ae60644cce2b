#pragma once

// The files that a backup folder stores, listed once.

#include <string>
#include <string_view>
#include <unordered_set>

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
    void listFolder(const std::string &relativeFolder);

    std::string m_backupFolder;
    /// Paths relative to the backup folder: "3d/3d0d..." or "3d0d...".
    std::unordered_set<std::string> m_files;
};
