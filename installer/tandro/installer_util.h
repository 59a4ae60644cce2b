#pragma once

// The helpers of the installer library that the device library's utilities do not have: what to call this system,
// a lasting id for it, random ids and form bodies, error texts and formatting, its folders, whole-file reads and
// writes, path texts of other systems, and the folder and start services under their library names.

#include "ios_device/util/ferror.h"
#include "ios_device/util/file_utils.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace util {

/// The running system's name, PRETTY_NAME of /etc/os-release, else the kernel's name and release.
[[nodiscard]] std::string windows_product_name();

/// " x64" on a 64-bit machine, " x86" on any other.
[[nodiscard]] std::string machine_bits_suffix();

/// A lasting id of this computer in GUID form, derived from /etc/machine-id so that the raw id never leaves the
/// computer; without one, 16 upper-case hexadecimal digits of the processor's signature, or "unknown".
[[nodiscard]] std::string machine_id();

/// The same, from a given machine id text; empty when the text is.
[[nodiscard]] std::string machine_id_from(std::string_view machineIdText);

/// A new random UUID in the 36-character form, upper-cased when asked, without its dashes unless kept.
[[nodiscard]] std::string uuid_text(bool upperCase, bool keepDashes);

using form_fields = std::vector<std::pair<std::string, std::string>>;

/// "key=value" of each pair whose key and value are both non-empty, joined by "&", both percent-encoded.
[[nodiscard]] std::string join_form_fields(const form_fields &fields);

// Errors and formatting.

/// "Native system error: " and the record's phrase, then "\r\nError details: 0x", its code in eight lower-case hex
/// digits, ", " and the system's text for the code.
[[nodiscard]] std::string native_error_text(const error_record &record);

/// The printf-style text, up to its first NUL.
[[nodiscard]] std::string format(const char *pattern, ...) __attribute__((format(printf, 1, 2)));
[[nodiscard]] std::wstring wformat(const wchar_t *pattern, ...);

// Folders and files.

/// The folder that the library shares with every user of the computer, the only one it asks for.
inline constexpr int common_app_data_folder = 35;

/// The folder's path, created when missing; empty with {EINVAL, "Can't get special folder path"} for another id.
[[nodiscard]] std::string special_folder_path(int folder, error_record &record);
/// The same, throwing the record.
[[nodiscard]] std::string special_folder_path(int folder);

/// Deletes a file; one that is not there is no failure. Else {errno, "Can't delete file"}.
void delete_file(const std::string &path, error_record &record);

/// Reads exactly `count` bytes at the file's position.
void read_file_exact(const file_handle &file, void *buffer, std::size_t count, error_record &record);
void read_file_exact(const file_handle &file, void *buffer, std::size_t count);

inline constexpr std::uint32_t whole_length = 0xFFFFFFFF;
/// The largest piece that one read may take.
inline constexpr std::uint32_t largest_read = 52'428'800;

/// `length` bytes from `offset` (to the end for whole_length) of a file, opened without following a link. Throws
/// std::runtime_error for a piece the file cannot hold or one over 50 MiB, util::ferror when reading fails.
void read_file_content(const std::string &path, std::string &out, std::uint32_t offset = 0,
                       std::uint32_t length = whole_length);

/// Replaces the file's content by `data`, creating its folders; a crash leaves the old content whole. Throws
/// util::ferror.
void write_file_content(const std::string &path, std::string_view data);

// Path texts of other systems, whose separators are "\" and "/".

/// "\\server\share" of a network path; else everything up to and including the first separator, "" without one.
[[nodiscard]] std::string root_path(std::string_view path);
/// The path before its last separator, trailing ones ignored, never less than its root; without a separator, the path.
[[nodiscard]] std::string parent_path(std::string_view path);

// The folder and start services.

/// Opens a folder to the signed-in users (see grantFolderAccess); the failure goes into the record.
void grant_folder_access(const std::string &path, error_record &record);
/// Whether we run with an ordinary user's rights (no root among our real, effective and saved users): then a program
/// we start unelevated simply gets our own.
[[nodiscard]] bool is_limited_token();
/// 0 when the program started as the user we act for, else the system's error code.
[[nodiscard]] int start_process_unelevated(const std::string &program, std::string_view arguments);
/// 0 when the program started with our own rights, else the system's error code.
[[nodiscard]] int start_process(const std::string &program, std::string_view arguments);

} // namespace util
