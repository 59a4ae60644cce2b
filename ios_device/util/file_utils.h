#pragma once

// The device library's file and path functions. Paths are UTF-8 with "/" as the only separator.
//
// Forms that take an error record reset it on entry, record the first failure (errno, or -1 for an invalid handle
// or argument, with a fixed phrase) and return a neutral result. Forms without one throw util::ferror.

#include "ios_device/util/ferror.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace util {

// Paths.

/// Trims blanks, turns "\" into "/", folds repeated separators and drops trailing ones ("/" stays "/").
[[nodiscard]] std::string normalize_path(std::string_view path);
/// The path without its last component; "/" for a top-level path, the path itself when it has no separator.
[[nodiscard]] std::string parent_directory(std::string_view path);
/// Appends `other`, normalised, with one separator between.
void append_path(std::string &path, std::string_view other);
[[nodiscard]] std::string join_path(std::string_view path, std::string_view other);
/// The last component.
[[nodiscard]] std::string file_name(std::string_view path);
/// "/" for an absolute path, empty for a relative one.
[[nodiscard]] std::string path_root(std::string_view path);
/// The path normalised, as a path object; empty for an empty text.
[[nodiscard]] std::filesystem::path to_wide_path(std::string_view path);
[[nodiscard]] bool is_root_path(std::string_view path);
/// The user's temporary folder, without a trailing separator.
[[nodiscard]] std::string temp_directory();
/// The running program's file; empty, with the failure recorded, when it cannot be read.
[[nodiscard]] std::string module_path(error_record &error);
/// The folder of the running program, without a trailing separator.
[[nodiscard]] std::string module_directory();

[[nodiscard]] bool path_exists(const std::string &path, error_record &error);
[[nodiscard]] inline bool file_exists(const std::string &path, error_record &error)
{
    return path_exists(path, error);
}
[[nodiscard]] bool is_directory(const std::string &path);

// Files.

/// An open file, closed with this object.
class file_handle
{
public:
    file_handle() = default;
    explicit file_handle(int descriptor) : m_descriptor(descriptor) {}
    file_handle(file_handle &&other) noexcept;
    file_handle &operator=(file_handle &&other) noexcept;
    ~file_handle();

    [[nodiscard]] int get() const { return m_descriptor; }
    [[nodiscard]] bool valid() const { return m_descriptor >= 0; }
    explicit operator bool() const { return valid(); }
    void close();

private:
    int m_descriptor = -1;
};

/// Modes: "r" an existing file for reading, "w" created or truncated for writing, "a" opened or created and
/// positioned at its end; each "+" adds reading and writing. Leading blanks and blanks after the letter are
/// skipped. New files are for the user alone.
[[nodiscard]] file_handle open_file(const std::string &path, std::string_view mode, error_record &error);
[[nodiscard]] file_handle open_file(const std::string &path, std::string_view mode);

enum seek_origin { seek_begin = 0, seek_current = 1, seek_end = 2 };
void seek_file(const file_handle &file, int64_t offset, seek_origin origin, error_record &error);
void seek_file(const file_handle &file, int64_t offset, seek_origin origin);

[[nodiscard]] int64_t file_size(const file_handle &file, error_record &error);
[[nodiscard]] int64_t file_size(const std::string &path);

/// Microseconds since 1970-01-01 UTC.
struct file_time_set {
    int64_t creation = 0;
    int64_t last_access = 0;
    int64_t last_write = 0;
};
[[nodiscard]] file_time_set file_times(const file_handle &file, error_record &error);
[[nodiscard]] file_time_set file_times(const std::string &path);

/// Writes every byte, in as many calls as it takes.
void write_file(const file_handle &file, const void *bytes, size_t length, error_record &error);
void write_file(const file_handle &file, const void *bytes, size_t length);

/// Creates the parent folders when missing and replaces the file's content.
void write_whole_file(const std::string &path, std::string_view bytes);

/// Creates the folder and its missing parents, for the user alone. An existing folder is no failure.
void create_directories(const std::string &path, error_record &error);
void create_directories(const std::string &path);
/// The log's name for the same.
inline void create_directory_tree(const std::string &path, error_record &error)
{
    create_directories(path, error);
}

enum list_kind { list_files = 1, list_folders = 2, list_everything = 0 };
/// Appends the paths of the entries that match the shell pattern; names beginning with "." are skipped.
void list_directory(std::vector<std::string> &out, const std::string &folder, int kind, std::string_view pattern,
                    bool recursive, error_record &error);

/// Renames, replacing an existing destination file; across file systems the file is copied.
void move_file(const std::string &from, const std::string &to, error_record &error);
/// Removes a file or a folder with everything inside; a symbolic link is removed, never followed.
void remove_all(const std::string &path, error_record &error);
/// Bytes free for this user on the file system of `path`.
[[nodiscard]] uint64_t free_space(const std::string &path, error_record &error);

// Texts and times.

[[nodiscard]] std::string wide_to_utf8(std::wstring_view text);
[[nodiscard]] std::wstring utf8_to_wide(std::string_view text);
/// Local 8-bit text is UTF-8.
[[nodiscard]] std::wstring ansi_to_wide(std::string_view text);

} // namespace util

/// Local time, formatted with strftime; empty when the result exceeds 127 bytes. A time before 1970 is shown as
/// 1970-01-01 00:00:00 local time.
[[nodiscard]] std::string format_epoch(int64_t seconds, const char *format);
/// The same in UTC.
[[nodiscard]] std::string format_epoch_utc(int64_t seconds, const char *format);
