#include "analytics/c_http_log.h"

#include "common/paths.h"
#include "platform/folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdarg>
#include <ctime>
#include <filesystem>
#include <string_view>

namespace {

constexpr long largestKeptSize = 262144;

struct LevelLook {
    std::string_view prefix;
    std::string_view colour;
};

constexpr std::array<LevelLook, 3> levelLooks{{{"[Info] ", "32"}, {"[Warning] ", "33"}, {"[Error] ", "31"}}};

std::string programPath()
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

std::string formatted(const char *format, va_list arguments)
{
    va_list copy;
    va_copy(copy, arguments);
    const int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (size < 0)
        return {};
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.pop_back();
    return text;
}

std::string suffix(const char *source, int line)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::array<char, 64> time{};
    std::snprintf(time.data(), time.size(), "%d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return " (" + std::string(source) + ", " + std::to_string(line) + ", " + time.data() + ")\r\n";
}

/// Appends to the file, or starts it anew when it has grown too large; only the user can read it.
std::FILE *openLog(const std::string &path)
{
    createPrivateFolder(parentPathOf(path));
    struct stat status {
    };
    const bool tooLarge = stat(path.c_str(), &status) == 0 && status.st_size > largestKeptSize;
    const int descriptor =
        open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (tooLarge ? O_TRUNC : O_APPEND), 0600);
    if (descriptor < 0)
        return nullptr;
    std::FILE *file = fdopen(descriptor, tooLarge ? "w" : "a");
    if (!file)
        close(descriptor);
    return file;
}

} // namespace

CHttpLog &CHttpLog::instance()
{
    static CHttpLog *const log = [] {
        const std::string program = programPath();
        return new CHttpLog(userLogFolder() + "QELVOLogs/" + fileNameOf(program) + ".log",
                            fileExists(program + ".show-log"));
    }();
    return *log;
}

CHttpLog::CHttpLog(std::string path, bool mirror) : m_path(std::move(path)), m_file(openLog(m_path)), m_mirror(mirror)
{
}

CHttpLog::~CHttpLog()
{
    if (m_file)
        std::fclose(m_file);
}

void CHttpLog::Write(const char *source, int line, Level level, const char *format, ...)
{
    const std::lock_guard lock(m_lock);
    if (!m_file)
        return;
    va_list arguments;
    va_start(arguments, format);
    const std::string message = formatted(format, arguments);
    va_end(arguments);
    const std::string end = suffix(source, line);
    const LevelLook &look = levelLooks.at(level);
    const std::string record = std::string(look.prefix) + message + end;
    std::fwrite(record.data(), 1, record.size(), m_file);
    std::fflush(m_file);
    if (!m_mirror)
        return;
    if (isatty(STDERR_FILENO)) {
        const std::string colour(look.colour);
        std::fprintf(stderr, "\033[%sm>> \033[1;%sm%s\033[0;%sm%s\033[0m", colour.c_str(), colour.c_str(),
                     message.c_str(), colour.c_str(), end.c_str());
    } else {
        std::fprintf(stderr, ">> %s%s", message.c_str(), end.c_str());
    }
}
