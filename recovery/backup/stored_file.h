#pragma once

// Where a backup folder keeps the files that its catalogue lists.

#include <string>
#include <string_view>

/// Whether a text is a catalogue file ID: 40 hexadecimal digits, in either case.
[[nodiscard]] bool isBackupFileId(std::string_view fileId);

/// The two places, relative to the backup folder, where the file of a valid catalogue ID is kept: in the sub-folder
/// named by its first two digits, and at the top. Both in lower case.
struct StoredPlaces {
    std::string nested;
    std::string flat;
};
[[nodiscard]] StoredPlaces storedPlaces(std::string_view fileId);

/// The stored file of a catalogue ID, always in lower case: in the folder named by its first two digits when that file
/// exists, else at the top of the backup. Empty for a text that is no file ID, so that no path leaves the backup, and
/// where the entry found is no regular file (see `isRegularFile`). `backupFolder` ends with "/".
[[nodiscard]] std::string storedFilePath(std::string_view backupFolder, std::string_view fileId);

/// Whether a stored file is a regular file, or a link to one: the only kind that is opened. A pipe would hold its
/// reader for ever, and a device or a socket is no file of the phone's. Asking does not open it.
[[nodiscard]] bool isRegularFile(const std::string &path);

/// Whether the path that `storedFilePath` gave for a file ID stands for no file: something other than a regular file is
/// where that file is kept, such as a named pipe, a folder or a link to one. A backup keeps its stores as files, so
/// what such a store held is lost as to damage; a path where nothing is stands for a missing file, which is not.
[[nodiscard]] bool standsForNoStoredFile(const std::string &storedPath);
