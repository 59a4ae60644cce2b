#include "ios_device/util/string_printf.h"

#include <cstdio>

namespace util {

std::string vstring_printf(const char *format, va_list arguments)
{
    va_list measuring;
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    if (length <= 0)
        return {};
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.resize(static_cast<size_t>(length));
    return text;
}

std::string string_printf(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::string text = vstring_printf(format, arguments);
    va_end(arguments);
    return text;
}

} // namespace util
