#include "ios_device/util/file_utils.h"

#include "ios_device/util/debug_print.h"
#include "platform/folder_entries.h"
#include "platform/folders.h"
#include "platform/utf.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <utility>

namespace util {
namespace {

constexpr mode_t privateFile = 0600;
constexpr mode_t privateFolder = 0700;
constexpr std::string_view blanks = " \t\r\n";

void throwIfFailed(const error_record &error)
{
    if (error)
        throw error;
}

int64_t microseconds(const timespec &time)
{
    return static_cast<int64_t>(time.tv_sec) * 1000000 + time.tv_nsec / 1000;
}

bool invalidHandle(const file_handle &file, error_record &error)
{
    if (file.valid())
        return false;
    error.set(-1, "Invalid file handle");
    return true;
}

} // namespace

std::string normalize_path(std::string_view path)
{
    const size_t first = path.find_first_not_of(blanks);
    if (first == path.npos)
        return {};
    path = path.substr(first, path.find_last_not_of(blanks) - first + 1);
    std::string result;
    result.reserve(path.size());
    for (char c : path) {
        if (c == '\\')
            c = '/';
        if (c == '/' && !result.empty() && result.back() == '/')
            continue;
        result += c;
    }
    while (result.size() > 1 && result.back() == '/')
        result.pop_back();
    return result;
}

std::string parent_directory(std::string_view path)
{
    const size_t end = path.find_last_not_of('/');
    if (end == path.npos)
        return std::string(path.empty() ? "" : "/");
    const size_t separator = path.substr(0, end + 1).find_last_of('/');
    if (separator == path.npos)
        return std::string(path);
    if (separator == 0)
        return "/";
    return std::string(path.substr(0, path.substr(0, separator).find_last_not_of('/') + 1));
}

void append_path(std::string &path, std::string_view other)
{
    std::string tail = normalize_path(other);
    while (tail.starts_with('/'))
        tail.erase(0, 1);
    if (tail.empty())
        return;
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += tail;
}

std::string join_path(std::string_view path, std::string_view other)
{
    std::string joined(path);
    append_path(joined, other);
    return joined;
}

std::string file_name(std::string_view path)
{
    const size_t separator = path.find_last_of('/');
    return std::string(separator == path.npos ? path : path.substr(separator + 1));
}

std::string path_root(std::string_view path)
{
    return std::filesystem::path(path).root_path().string();
}

std::filesystem::path to_wide_path(std::string_view path)
{
    return normalize_path(path);
}

bool is_root_path(std::string_view path)
{
    return path == "/";
}

std::string temp_directory()
{
    std::error_code failure;
    const std::string folder = std::filesystem::temp_directory_path(failure).string();
    return normalize_path(failure ? "/tmp" : folder);
}

std::string module_path(error_record &error)
{
    error.reset();
    std::error_code failure;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", failure);
    if (failure) {
        error.set(failure.value(), "Can't get module path");
        return {};
    }
    return program.string();
}

std::string module_directory()
{
    return normalize_path(moduleDirectory());
}

bool path_exists(const std::string &path, error_record &error)
{
    error.reset();
    struct stat status {
    };
    if (::lstat(path.c_str(), &status) == 0)
        return true;
    if (errno != ENOENT && errno != ENOTDIR)
        error.set(errno, "Can't get file attributes");
    return false;
}

bool is_directory(const std::string &path)
{
    struct stat status {
    };
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

file_handle::file_handle(file_handle &&other) noexcept : m_descriptor(std::exchange(other.m_descriptor, -1)) {}

file_handle &file_handle::operator=(file_handle &&other) noexcept
{
    if (this != &other) {
        close();
        m_descriptor = std::exchange(other.m_descriptor, -1);
    }
    return *this;
}

file_handle::~file_handle()
{
    close();
}

void file_handle::close()
{
    if (m_descriptor >= 0)
        ::close(std::exchange(m_descriptor, -1));
}

file_handle open_file(const std::string &path, std::string_view mode, error_record &error)
{
    error.reset();
    const size_t letterAt = mode.find_first_not_of(' ');
    const char letter = letterAt == mode.npos ? '\0' : mode[letterAt];
    int flags = 0;
    switch (letter) {
    case 'r': flags = O_RDONLY; break;
    case 'w': flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case 'a': flags = O_WRONLY | O_CREAT; break;
    default: error.set(-1, "Invalid file open mode"); return {};
    }
    for (const char c : mode.substr(letterAt + 1)) {
        if (c == '+')
            flags = (flags & ~(O_RDONLY | O_WRONLY)) | O_RDWR;
        else if (c != ' ') {
            error.set(-1, "Invalid file open mode");
            return {};
        }
    }
    file_handle file(::open(path.c_str(), flags | O_CLOEXEC, privateFile));
    if (!file) {
        error.set(errno, "Can't open file");
        return {};
    }
    if (letter == 'a')
        seek_file(file, 0, seek_end, error);
    return error ? file_handle() : std::move(file);
}

file_handle open_file(const std::string &path, std::string_view mode)
{
    error_record error;
    file_handle file = open_file(path, mode, error);
    throwIfFailed(error);
    return file;
}

void seek_file(const file_handle &file, int64_t offset, seek_origin origin, error_record &error)
{
    error.reset();
    if (invalidHandle(file, error))
        return;
    constexpr int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (::lseek(file.get(), offset, whence[origin]) < 0)
        error.set(errno, "Can't set file pointer");
}

void seek_file(const file_handle &file, int64_t offset, seek_origin origin)
{
    error_record error;
    seek_file(file, offset, origin, error);
    throwIfFailed(error);
}

int64_t file_size(const file_handle &file, error_record &error)
{
    error.reset();
    if (invalidHandle(file, error))
        return 0;
    struct stat status {
    };
    if (::fstat(file.get(), &status) != 0) {
        error.set(errno, "Can't get file size");
        return 0;
    }
    return status.st_size;
}

int64_t file_size(const std::string &path)
{
    struct stat status {
    };
    if (::stat(path.c_str(), &status) != 0)
        throw ferror(errno, "Can't open file");
    return status.st_size;
}

file_time_set file_times(const file_handle &file, error_record &error)
{
    error.reset();
    if (invalidHandle(file, error))
        return {};
    struct stat status {
    };
    if (::fstat(file.get(), &status) != 0) {
        error.set(errno, "Can't get file time");
        return {};
    }
    // Linux keeps no creation time here; the last change of the file's status is the nearest.
    return {microseconds(status.st_ctim), microseconds(status.st_atim), microseconds(status.st_mtim)};
}

file_time_set file_times(const std::string &path)
{
    error_record error;
    const file_handle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file)
        throw ferror(errno, "Can't open file");
    const file_time_set times = file_times(file, error);
    throwIfFailed(error);
    return times;
}

void write_file(const file_handle &file, const void *bytes, size_t length, error_record &error)
{
    error.reset();
    if (invalidHandle(file, error))
        return;
    const char *next = static_cast<const char *>(bytes);
    while (length > 0) {
        const ssize_t written = ::write(file.get(), next, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            error.set(written < 0 ? errno : EIO, "File write failed");
            return;
        }
        next += written;
        length -= static_cast<size_t>(written);
    }
}

void write_file(const file_handle &file, const void *bytes, size_t length)
{
    error_record error;
    write_file(file, bytes, length, error);
    throwIfFailed(error);
}

void write_whole_file(const std::string &path, std::string_view bytes)
{
    error_record error;
    const std::string parent = parent_directory(path);
    if (!path_exists(parent, error))
        create_directories(parent, error);
    const file_handle file = open_file(path, "w");
    write_file(file, bytes.data(), bytes.size());
}

void create_directories(const std::string &path, error_record &error)
{
    error.reset();
    if (path.empty() || is_root_path(path) || path_exists(path, error) || error)
        return;
    const std::string parent = parent_directory(path);
    if (parent != path) {
        create_directories(parent, error);
        if (error)
            return;
    }
    if (const std::error_code made = makeFolder(path, privateFolder); made && made != std::errc::file_exists)
        error.set(made.value(), "Can't create directories");
}

void create_directories(const std::string &path)
{
    error_record error;
    create_directories(path, error);
    throwIfFailed(error);
}

void list_directory(std::vector<std::string> &out, const std::string &folder, int kind, std::string_view pattern,
                    bool recursive, error_record &error)
{
    error.reset();
    DIR *directory = ::opendir(folder.c_str());
    if (!directory) {
        error.set(errno, "Can't enumerate the directory");
        return;
    }
    const std::string wanted(pattern.empty() ? "*" : pattern);
    std::vector<std::string> folders;
    while (const dirent *entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name.starts_with('.') || ::fnmatch(wanted.c_str(), name.c_str(), 0) != 0)
            continue;
        const std::string path = join_path(folder, name);
        struct stat status {
        };
        const bool isFolder = ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
        if ((kind == list_files && isFolder) || (kind == list_folders && !isFolder))
            continue;
        out.push_back(path);
        if (recursive && isFolder) {
            error_record inner;
            list_directory(out, path, kind, pattern, true, inner);
        }
    }
    ::closedir(directory);
}

void move_file(const std::string &from, const std::string &to, error_record &error)
{
    error.reset();
    if (::rename(from.c_str(), to.c_str()) == 0)
        return;
    if (errno != EXDEV) {
        error.set(errno, "Can't move file");
        return;
    }
    std::error_code failure;
    std::filesystem::copy(from, to,
                          std::filesystem::copy_options::overwrite_existing | std::filesystem::copy_options::recursive,
                          failure);
    if (!failure)
        failure = removeTree(from);
    if (failure)
        error.set(failure.value(), "Can't move file");
}

void remove_all(const std::string &path, error_record &error)
{
    error.reset();
    if (const std::error_code failure = removeTree(path))
        error.set(failure.value(), "Can't remove file");
}

uint64_t free_space(const std::string &path, error_record &error)
{
    error.reset();
    struct statvfs status {
    };
    if (::statvfs(path.c_str(), &status) != 0) {
        error.set(errno, "Can't get free space");
        return 0;
    }
    return static_cast<uint64_t>(status.f_bavail) * status.f_frsize;
}

std::string wide_to_utf8(std::wstring_view text)
{
    return wideToUtf8(text);
}

std::wstring utf8_to_wide(std::string_view text)
{
    return utf8ToWide(text);
}

std::wstring ansi_to_wide(std::string_view text)
{
    return ansiToWide(text);
}

} // namespace util

namespace {

constexpr size_t formattedLimit = 128;

std::string formatted(const std::tm &time, const char *format)
{
    char buffer[formattedLimit] = {};
    const size_t length = std::strftime(buffer, sizeof buffer, format, &time);
    return std::string(buffer, length);
}

} // namespace

std::string format_epoch(int64_t seconds, const char *format)
{
    std::tm local{};
    auto instant = static_cast<time_t>(seconds);
    if (seconds < 0 || !::localtime_r(&instant, &local)) {
        util::debug_print("format_epoch: unhandled exception");
        local = {};
        local.tm_year = 70;
        local.tm_mday = 1;
        local.tm_isdst = -1;
    }
    return formatted(local, format);
}

std::string format_epoch_utc(int64_t seconds, const char *format)
{
    std::tm utc{};
    auto instant = static_cast<time_t>(std::max<int64_t>(seconds, 0));
    ::gmtime_r(&instant, &utc);
    return formatted(utc, format);
}
