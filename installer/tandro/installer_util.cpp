#include "installer/tandro/installer_util.h"

#include "ios_device/util/string_printf.h"
#include "platform/folder_grant.h"
#include "platform/folders.h"
#include "platform/form_encoding.h"
#include "platform/unelevated_start.h"
#include "platform/whole_file.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/uuid/name_generator_sha1.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <cpuid.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <sstream>
#include <stdexcept>

namespace util {
namespace {

constexpr const char *osReleaseFile = "/etc/os-release";
constexpr const char *machineIdFile = "/etc/machine-id";
constexpr std::string_view prettyNameKey = "PRETTY_NAME=";
/// The name space of this program's machine ids: the same computer gets another id from every other program.
constexpr const char *machineIdNamespace = "6f1d2c3e-8a47-4b5e-9c10-4e6b1f2a7d93";
constexpr unsigned processorSignatureLeaf = 1;

std::string unquoted(std::string value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

std::string prettyName()
{
    const std::optional<std::string> release = readFileBytes(osReleaseFile);
    if (!release)
        return {};
    std::istringstream lines(*release);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(prettyNameKey))
            return unquoted(line.substr(prettyNameKey.size()));
    return {};
}

std::string trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

std::string processorSignature()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(processorSignatureLeaf, &eax, &ebx, &ecx, &edx))
        return "unknown";
    char text[17] = {};
    std::snprintf(text, sizeof text, "%08X%08X", edx, eax);
    return text;
}

} // namespace

std::string windows_product_name()
{
    if (std::string name = prettyName(); !name.empty())
        return name;
    utsname system{};
    if (uname(&system) != 0)
        return {};
    return std::string(system.sysname) + ' ' + system.release;
}

std::string machine_bits_suffix()
{
    utsname system{};
    const bool is64 = uname(&system) == 0 && std::string_view(system.machine).find("64") != std::string_view::npos;
    return is64 ? " x64" : " x86";
}

std::string machine_id_from(std::string_view machineIdText)
{
    const std::string text = trimmed(machineIdText);
    if (text.empty())
        return {};
    const boost::uuids::name_generator_sha1 generate(boost::uuids::string_generator()(machineIdNamespace));
    return boost::algorithm::to_upper_copy(boost::uuids::to_string(generate(text)));
}

std::string machine_id()
{
    if (std::string id = machine_id_from(readFileBytes(machineIdFile).value_or("")); !id.empty())
        return id;
    return processorSignature();
}

std::string uuid_text(bool upperCase, bool keepDashes)
{
    std::string text = boost::uuids::to_string(boost::uuids::random_generator()());
    if (upperCase)
        boost::algorithm::to_upper(text);
    if (!keepDashes)
        std::erase(text, '-');
    return text;
}

std::string join_form_fields(const form_fields &fields)
{
    std::string body;
    for (const auto &[key, value] : fields) {
        if (key.empty() || value.empty())
            continue;
        if (!body.empty())
            body += '&';
        appendFormEncoded(body, key);
        body += '=';
        appendFormEncoded(body, value);
    }
    return body;
}

std::string native_error_text(const error_record &record)
{
    return "Native system error: " + record.phrase() + "\r\nError details: 0x" +
           string_printf("%08x", static_cast<unsigned>(record.code())) + ", " + system_error_text(record.code());
}

std::string format(const char *pattern, ...)
{
    va_list arguments;
    va_start(arguments, pattern);
    std::string text = vstring_printf(pattern, arguments);
    va_end(arguments);
    text.resize(std::strlen(text.c_str()));
    return text;
}

std::wstring wformat(const wchar_t *pattern, ...)
{
    // The wide form cannot measure first: it fails on a short buffer, which then grows.
    for (std::size_t size = 256; size <= largest_read; size *= 2) {
        std::wstring text(size, L'\0');
        va_list arguments;
        va_start(arguments, pattern);
        const int written = std::vswprintf(text.data(), text.size(), pattern, arguments);
        va_end(arguments);
        if (written >= 0) {
            text.resize(std::wcslen(text.c_str()));
            return text;
        }
    }
    return {};
}

std::string special_folder_path(int folder, error_record &record)
{
    record.reset();
    if (folder != common_app_data_folder) {
        record.set(EINVAL, "Can't get special folder path");
        return {};
    }
    return sharedDataFolder();
}

std::string special_folder_path(int folder)
{
    error_record record;
    std::string path = special_folder_path(folder, record);
    if (record)
        throw record;
    return path;
}

void delete_file(const std::string &path, error_record &record)
{
    record.reset();
    if (unlink(path.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
        record.set(errno, "Can't delete file");
}

void read_file_exact(const file_handle &file, void *buffer, std::size_t count, error_record &record)
{
    record.reset();
    if (!file) {
        record.set(-1, "Invalid file handle");
        return;
    }
    auto *bytes = static_cast<char *>(buffer);
    for (std::size_t done = 0; done < count;) {
        const ssize_t got = TEMP_FAILURE_RETRY(::read(file.get(), bytes + done, count - done));
        if (got < 0) {
            record.set(errno, "File read failed");
            return;
        }
        if (got == 0) {
            record.set(-1, "The file was read successfully, but it was too short");
            return;
        }
        done += static_cast<std::size_t>(got);
    }
}

void read_file_exact(const file_handle &file, void *buffer, std::size_t count)
{
    error_record record;
    read_file_exact(file, buffer, count, record);
    if (record)
        throw record;
}

void read_file_content(const std::string &path, std::string &out, std::uint32_t offset, std::uint32_t length)
{
    // A link that someone planted in a shared folder is not followed, nor is anything but a plain file read.
    const file_handle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat status {
    };
    if (!file || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        throw ferror(file ? EINVAL : errno, "Can't open file");
    const auto size = static_cast<std::uint64_t>(status.st_size);
    if (offset > size)
        throw std::runtime_error("The file too short or param invalid.");
    if (length == whole_length)
        length = static_cast<std::uint32_t>(std::min<std::uint64_t>(size - offset, whole_length - 1));
    if (size == 0 && std::uint64_t{offset} + length > 0)
        throw std::runtime_error("The file too short or param invalid.");
    if (offset > 0)
        seek_file(file, offset, seek_begin);
    if (length > largest_read)
        throw std::runtime_error("A single read cannot be greater than 50MB");
    out.resize(length);
    read_file_exact(file, out.data(), length);
}

void write_file_content(const std::string &path, std::string_view data)
{
    if (const std::string folder = parent_path(path); folder != path && !is_directory(folder)) {
        error_record ignored; // the write below reports a folder that could not be made
        create_directories(folder, ignored);
    }
    if (const std::error_code error = replaceFile(path, data)) {
        const bool opening = error == std::errc::no_such_file_or_directory || error == std::errc::permission_denied ||
                             error == std::errc::read_only_file_system || error == std::errc::not_a_directory;
        throw ferror(error.value(), opening ? "Can't open file" : "File write failed");
    }
}

namespace {

constexpr std::string_view separators = "\\/";

bool isNetworkPath(std::string_view path)
{
    return path.size() >= 4 && path.starts_with("\\\\") && path.find('/') == std::string_view::npos;
}

} // namespace

std::string root_path(std::string_view path)
{
    if (isNetworkPath(path)) {
        const std::size_t afterServer = path.find('\\', 2);
        const std::size_t afterShare =
            afterServer == std::string_view::npos ? std::string_view::npos : path.find('\\', afterServer + 1);
        return std::string(path.substr(0, afterShare));
    }
    const std::size_t first = path.find_first_of(separators);
    return first == std::string_view::npos ? std::string() : std::string(path.substr(0, first + 1));
}

std::string parent_path(std::string_view path)
{
    if (path.find_first_of(separators) == std::string_view::npos)
        return std::string(path);
    const std::string root = root_path(path);
    const std::size_t lastKept = path.find_last_not_of(separators);
    const std::string_view trimmed =
        lastKept == std::string_view::npos ? std::string_view() : path.substr(0, lastKept + 1);
    const std::size_t last = trimmed.find_last_of(separators);
    const std::string_view parent = last == std::string_view::npos ? std::string_view() : trimmed.substr(0, last);
    return parent.size() < root.size() ? root : std::string(parent);
}

void grant_folder_access(const std::string &path, error_record &record)
{
    record.reset();
    if (const std::error_code error = grantFolderAccess(path))
        record.set(error.value(), "Can't set security information into named object");
}

bool is_limited_token()
{
    return runsWithLimitedRights();
}

int start_process_unelevated(const std::string &program, std::string_view arguments)
{
    return startProcessUnelevated(program, arguments).value();
}

int start_process(const std::string &program, std::string_view arguments)
{
    return startProcess(program, arguments).value();
}

} // namespace util
