#pragma once

// Small files that are read and written in one piece.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

/// Whether a read goes through a symbolic link at the path, or refuses it, as a read in a folder that others may
/// write must.
enum class FileLinks { Follow, Refuse };

/// The bytes of a regular file; nothing, with errno set, when it cannot be read.
[[nodiscard]] std::optional<std::string> readFileBytes(const std::string &path, FileLinks links = FileLinks::Follow);

/// Some bytes of a regular file and the file's size: for a look at a header, whose file need not be read whole.
struct FilePart {
    std::string bytes;
    std::int64_t fileSize = 0;
};

/// The `count` bytes of a regular file from `offset` on, fewer where the file ends first, read through one descriptor
/// opened without waiting for a pipe's writer. Nothing, with errno set, when it cannot be read or is no regular file.
[[nodiscard]] std::optional<FilePart> readFilePart(const std::string &path, std::int64_t offset, std::size_t count);

/// The bytes of a file that is ours to trust in a folder that others may have been able to write: a plain file, not
/// read through a link, owned by root or by us, with no other name and writable by no one else, of at most `largest`
/// bytes. Nothing, with errno set, for any other.
[[nodiscard]] std::optional<std::string> readTrustedFile(const std::string &path, std::size_t largest);

/// A regular file as one read saw it: its bytes, and what tells it from a file put in its place afterwards.
struct FileSnapshot {
    std::string bytes;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool operator==(const FileSnapshot &) const = default;
};

/// Reads a regular file of at most `largest` bytes through one descriptor, opened without following a link at the
/// path and without waiting for a pipe's writer, and checked before it is read. Nothing, with errno set, for anything
/// else: ELOOP for a link, EINVAL for what is no regular file, EFBIG for a larger file.
[[nodiscard]] std::optional<FileSnapshot> readRegularFile(const std::string &path, std::size_t largest);

/// Who may read a file that replaceFile writes. `AsBefore` keeps the mode of the file that is replaced, and its owner
/// and group as far as the process may give them; a new file is the user's alone.
enum class FileReaders { User, Everyone, AsBefore };

/// Replaces a file by one that only the user, everyone, or those who could before can read. After a failure or a
/// crash the old file is still whole. A symbolic link at `path` is replaced, not followed.
[[nodiscard]] std::error_code replaceFile(const std::string &path, std::string_view content,
                                          FileReaders readers = FileReaders::User);

/// Hands one piece of a new file's content to the file; an error where it could not be written.
using FilePieceWriter = std::function<std::error_code(std::string_view piece)>;

/// Replaces a file as replaceFile does, by a content too large to hold at once: `fill` hands it over piece by piece
/// through the writer it is given. An error that `fill` returns, its own or the writer's, leaves the old file whole.
[[nodiscard]] std::error_code replaceFileInPieces(const std::string &path,
                                                  const std::function<std::error_code(const FilePieceWriter &)> &fill,
                                                  FileReaders readers = FileReaders::User);

/// For tests, a disk as slow as they need: replaceFile calls the hook with the path once the new content is written and
/// before it is made durable. An empty hook removes it.
void setReplaceFileHook(std::function<void(const std::string &path)> hook);

/// Who owns a file, so that a copy that another writer put in its place can be given back.
struct FileOwner {
    unsigned user = 0;
    unsigned group = 0;
};
[[nodiscard]] std::optional<FileOwner> ownerOf(const std::string &path);
/// Gives the regular file at `path`, not a link, back to its owner and group, as far as the process may.
void giveBack(const std::string &path, const FileOwner &owner);
