#include "recovery/wechat/profiles/mmkv_log.h"

#include <cstdarg>
#include <cstdio>
#include <string_view>
#include <vector>

namespace {

constexpr int minimumLevel = 1;

char levelLetter(int level)
{
    switch (level) {
    case 0: return 'D';
    case 1: return 'I';
    case 2: return 'W';
    case 3: return 'E';
    default: return 'N';
    }
}

std::string_view fileName(std::string_view path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        slash = path.rfind('\\');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

void mmkvLog(int level, const char *file, const char *function, int line, const char *format, ...)
{
    if (level < minimumLevel)
        return;
    va_list arguments;
    va_start(arguments, format);
    va_list measuring;
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    std::vector<char> message(static_cast<size_t>(length < 0 ? 0 : length) + 1);
    std::vsnprintf(message.data(), message.size(), format, arguments);
    va_end(arguments);
    const std::string_view name = fileName(file);
    std::printf("[%c] <%.*s:%d::%s> %s\n", levelLetter(level), static_cast<int>(name.size()), name.data(), line,
                function, message.data());
    std::fflush(stdout);
}
