#pragma once

// Files that the window saves while a backup may keep the disk busy for seconds: one thread of their own replaces
// them, each whole and in the order in which its contents were handed over, so that no caller waits on the disk.

#include "platform/whole_file.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

/// Called on the writer's thread when a file could not be replaced; the old file is then still whole.
using FileWriteFailure = std::function<void(const std::string &path, std::error_code error)>;

/// Hands over the content that the file at `path` is to have and returns at once; the writer replaces the file as
/// replaceFile does, after every earlier content of that path. A content that is not yet being written gives way to
/// a newer one.
void replaceFileLater(const std::string &path, std::string content, FileReaders readers = FileReaders::User,
                      FileWriteFailure failed = {});

/// The same for a content that `make` builds on the writer's thread, for a caller that must not wait even for the
/// building. `make` builds only from what it holds, and may run more than once and on any thread: a read of the file
/// while it is pending builds it too.
void replaceFileMadeLater(const std::string &path, std::function<std::string()> make,
                          FileReaders readers = FileReaders::User, FileWriteFailure failed = {});

/// The latest content handed over for `path` that is not on the disk yet, so that a read of the file sees it.
[[nodiscard]] std::optional<std::string> pendingFileContent(const std::string &path);

/// Waits until what was handed over for `path` is written or has failed.
void waitForFileWrites(const std::string &path);
/// Waits until everything handed over is written or has failed, as the process must before it ends.
void waitForFileWrites();

/// How long the end of a process, or whatever must go on once the disk has its files, waits for what was handed
/// over: a disk that has not answered by then holds it up no longer.
inline constexpr std::chrono::seconds fileWritesWaitLimit{10};
/// The same for at most `limit`; the paths whose latest content is still not on the disk then, none when it all is.
[[nodiscard]] std::vector<std::string> waitForFileWrites(std::chrono::milliseconds limit);
