#include "ios_device/util/log_writer.h"

#include "ios_device/util/file_utils.h"
#include "ios_device/util/replace_all.h"
#include "ios_device/util/string_printf.h"
#include "platform/folders.h"
#include "platform/utf.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <memory>
#include <regex>

namespace kestra_log {
namespace {

const log_config defaults{
    .folder_template = "{log_dir}",
    .file_name_template = "log-%Y%m%d.log",
    .time_format = "%m-%d %H:%M:%S",
    .line_prefix_template = "[{time}][{level}][{id}]: ",
    .file_prefix = "",
    .keep_count = -1,
    .size_limit = -1,
};
constexpr int32_t smallestSizeLimit = 1048576;
constexpr int fileNameAttempts = 50;
constexpr size_t expandedLimit = 127;

std::mutex registryLock;
std::map<std::string, std::unique_ptr<log_writer>> registry;

std::string localTime(const std::string &format)
{
    const time_t now = ::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char buffer[expandedLimit + 1] = {};
    const size_t length = std::strftime(buffer, sizeof buffer, format.c_str(), &local);
    return std::string(buffer, length);
}

// ios_device_20201212.log is followed by ios_device_20201212(1).log, then (2).
std::string nextFileName(const std::string &name)
{
    const size_t open = name.rfind('(');
    const size_t close = name.rfind(')');
    if (open != name.npos && close != name.npos && close > open) {
        const std::string inside = name.substr(open + 1, close - open - 1);
        const bool numeric = !inside.empty() && std::ranges::all_of(inside, ::isdigit);
        return name.substr(0, open + 1) + std::to_string(numeric ? std::stoll(inside) + 1 : 1) + name.substr(close);
    }
    const size_t dot = name.rfind('.');
    return dot == name.npos ? name + "(1)" : name.substr(0, dot) + "(1)" + name.substr(dot);
}

std::string utf16Bytes(const std::string &text)
{
    const std::u16string units = utf8ToUtf16(text);
    std::string bytes;
    bytes.reserve(units.size() * 2);
    for (const char16_t unit : units) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

bool writeAll(int file, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(file, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

} // namespace

const char *level_word(int32_t level)
{
    constexpr const char *words[] = {"ERR", "WAR", "APP", "PRO"};
    return level >= ERR && level <= PRO ? words[level] : "";
}

log_writer::log_writer() : m_config(defaults) {}

log_writer::~log_writer()
{
    close();
}

bool log_writer::configure(const log_config &config)
{
    close();
    const critical_section_guard lock(m_lock);
    const auto orDefault = [](const std::string &value, const std::string &fallback) {
        return value.empty() ? fallback : value;
    };
    m_config.folder_template = orDefault(config.folder_template, defaults.folder_template);
    m_config.file_name_template = orDefault(config.file_name_template, defaults.file_name_template);
    m_config.time_format = orDefault(config.time_format, defaults.time_format);
    m_config.line_prefix_template = orDefault(config.line_prefix_template, defaults.line_prefix_template);
    m_config.file_prefix = config.file_prefix;
    m_config.keep_count = config.keep_count ? config.keep_count : defaults.keep_count;
    m_config.size_limit = config.size_limit ? config.size_limit : defaults.size_limit;
    if (m_config.size_limit > 0 && m_config.size_limit < smallestSizeLimit)
        m_config.size_limit = smallestSizeLimit;
    return true;
}

void log_writer::set_level(int32_t threshold)
{
    const critical_section_guard lock(m_lock);
    m_threshold = threshold;
}

bool log_writer::accepts(int32_t level) const
{
    const critical_section_guard lock(m_lock);
    return level <= m_threshold && m_state != failed;
}

std::string log_writer::expand(const std::string &text, const line_fields &fields) const
{
    std::string result = localTime(text);
    if (result.size() > expandedLimit)
        return {};
    util::replace_all(result, "{log_dir}", userLogFolder());
    util::replace_all(result, "{module_dir}", util::module_directory() + "/");
    util::replace_all(result, "{level}", level_word(fields.level));
    util::replace_all(result, "{time}", localTime(m_config.time_format));
    util::replace_all(result, "{id}", util::string_printf("%-8X", static_cast<unsigned>(::gettid())));
    util::replace_all(result, "{file}", fields.file);
    util::replace_all(result, "{func}", fields.function);
    util::replace_all(result, "{line}", util::string_printf("%- 4d", fields.line));
    return result;
}

void log_writer::write(const std::string &message, const line_fields &fields)
{
    try {
        const critical_section_guard lock(m_lock);
        if (fields.level > m_threshold)
            return;
        if (m_state == open_for_writing && m_config.size_limit > 0 && m_offset >= m_config.size_limit) {
            ::close(m_file);
            m_file = -1;
            m_state = closed;
        }
        if (m_state == failed || (m_state == closed && !open()))
            return;
        const std::string bytes = utf16Bytes(expand(m_config.line_prefix_template, fields) + message + "\r\n");
        if (writeAll(m_file, bytes))
            m_offset += static_cast<int64_t>(bytes.size());
    } catch (...) {
    }
}

bool log_writer::open()
{
    const line_fields none;
    std::string folder = util::normalize_path(expand(m_config.folder_template, none));
    std::string name = expand(m_config.file_name_template, none);
    util::error_record error;
    if (util::path_exists(folder, error)) {
        remove_old_files(folder);
    } else {
        util::create_directory_tree(folder, error);
        if (error) {
            m_state = failed;
            return false;
        }
    }
    for (int attempt = 0; attempt < fileNameAttempts; ++attempt, name = nextFileName(name)) {
        const std::string path = util::join_path(folder, name);
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (file < 0)
            continue;
        // Another process writing the same file takes the next name.
        struct stat status {
        };
        if (::flock(file, LOCK_EX | LOCK_NB) != 0 || ::fstat(file, &status) != 0 ||
            (m_config.size_limit > 0 && status.st_size >= m_config.size_limit)) {
            ::close(file);
            continue;
        }
        static const std::string byteOrderMark("\xFF\xFE", 2);
        if (status.st_size == 0 && !writeAll(file, byteOrderMark)) {
            ::close(file);
            continue;
        }
        m_file = file;
        m_path = path;
        m_offset = status.st_size ? status.st_size : 2;
        m_state = open_for_writing;
        return true;
    }
    m_state = failed;
    return false;
}

// Only this module's own dated files are candidates, so that a prefix which begins another module's prefix
// leaves that module's files alone.
void log_writer::remove_old_files(const std::string &folder) const
{
    if (m_config.keep_count < 1 || m_config.file_prefix.empty())
        return;
    std::string escaped;
    for (const char c : m_config.file_prefix) {
        if (std::string_view(".[]{}()*+?^$|\\").find(c) != std::string_view::npos)
            escaped += '\\';
        escaped += c;
    }
    const std::regex ownName(escaped + R"(\d{8}(\(\d+\))?\.log)");
    std::vector<std::string> paths;
    util::error_record error;
    util::list_directory(paths, folder, util::list_files, "*", false, error);
    std::vector<std::pair<timespec, std::string>> files;
    for (const std::string &path : paths) {
        struct stat status {
        };
        if (std::regex_match(util::file_name(path), ownName) && ::stat(path.c_str(), &status) == 0)
            files.emplace_back(status.st_mtim, path);
    }
    const size_t keep = static_cast<size_t>(m_config.keep_count - 1);
    if (files.size() <= keep)
        return;
    std::ranges::sort(files, [](const auto &a, const auto &b) {
        return a.first.tv_sec != b.first.tv_sec ? a.first.tv_sec > b.first.tv_sec : a.first.tv_nsec > b.first.tv_nsec;
    });
    for (size_t i = keep; i < files.size(); ++i)
        ::unlink(files[i].second.c_str());
}

bool log_writer::close()
{
    const critical_section_guard lock(m_lock);
    if (m_file >= 0)
        ::close(m_file);
    m_file = -1;
    m_path.clear();
    m_state = closed;
    return true;
}

void log_writer::retire()
{
    close();
    const critical_section_guard lock(m_lock);
    m_state = failed;
}

std::string log_writer::current_path() const
{
    const critical_section_guard lock(m_lock);
    return m_path;
}

log_writer &get_log_writer(const std::string &module)
{
    const critical_section_guard lock(registryLock);
    std::unique_ptr<log_writer> &writer = registry[module];
    if (!writer)
        writer = std::make_unique<log_writer>();
    return *writer;
}

void close_all_log_writers()
{
    const critical_section_guard lock(registryLock);
    // A line being built may still hold its writer, so closed writers are kept.
    static std::vector<std::unique_ptr<log_writer>> retired;
    for (auto &[module, writer] : registry) {
        writer->retire();
        retired.push_back(std::move(writer));
    }
    registry.clear();
}

} // namespace kestra_log
