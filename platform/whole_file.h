#pragma once

// Small files that are read and written in one piece.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

/// Whether a read goes through a symbolic link at the path, or refuses it, as a read in a folder that others may
/// write must.
enum class FileLinks { Follow, Refuse };

/// The bytes of a regular file; nothing, with errno set, when it cannot be read.
[[nodiscard]] std::optional<std::string> readFileBytes(const std::string &path, FileLinks links = FileLinks::Follow);

/// The bytes of a file that is ours to trust in a folder that others may have been able to write: a plain file, not
/// read through a link, owned by root or by us, with no other name and writable by no one else, of at most `largest`
/// bytes. Nothing, with errno set, for any other.
[[nodiscard]] std::optional<std::string> readTrustedFile(const std::string &path, std::size_t largest);

/// Who may read a file that replaceFile writes.
enum class FileReaders { User, Everyone };

/// Replaces a file by one that only the user, or everyone, can read. After a failure or a crash the old file is still
/// whole. A symbolic link at `path` is replaced, not followed.
[[nodiscard]] std::error_code replaceFile(const std::string &path, std::string_view content,
                                          FileReaders readers = FileReaders::User);
