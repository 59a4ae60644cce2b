#pragma once

// Path texts and the files behind them. Paths are UTF-8; nothing here throws for a missing file.

#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

/// Writes every separator as "/", collapses runs of them and resolves the "." and ".." that a separator follows.
[[nodiscard]] std::string canonicalPath(std::string_view path);

/// The trimmed, canonical path without a separator at its end.
[[nodiscard]] std::string normalizePath(std::string_view path);

/// The trimmed, canonical path with one "/" at its end.
[[nodiscard]] std::string normalizeDirPath(std::string_view path);

/// The text up to and including the last separator; empty when there is none.
[[nodiscard]] std::string parentPathOf(std::string_view path);

/// The text after the last separator.
[[nodiscard]] std::string fileNameOf(std::string_view path);

/// Whether there is something other than a folder at the path.
[[nodiscard]] bool fileExists(const std::string &path);
[[nodiscard]] bool directoryExists(const std::string &path);

/// Creates, for the user alone, the missing folders up to the path's last separator.
bool createParentDirectories(const std::string &path);

/// Deletes a folder and its contents; true if it is gone afterwards. Without `recursive`, sub-folders stay and so does
/// the folder. An empty path and the root are refused, and no symbolic link is followed, not even one that another
/// user puts in place of a folder while it is removed.
bool removeDirectoryTree(const std::string &folder, bool recursive);

/// The size of the files in and below a folder, hidden ones apart. It grows with the folder: measure off the
/// window's thread.
[[nodiscard]] std::uint64_t folderSize(const QString &folder);

/// For tests, a disk as slow as they need: folderSize calls the hook with the folder before it measures. An empty
/// hook removes it.
void setFolderSizeHook(std::function<void(const std::string &folder)> hook);

/// A writable place for large data, ending with "/".
[[nodiscard]] QString driveWithMostFreeSpace();
