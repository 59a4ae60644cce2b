#include "ios_device/util/debug_print.h"

#include "ios_device/util/string_printf.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace util {
namespace {

std::mutex sinkLock;
std::function<void(std::string_view)> currentSink;

void standardErrorSink(std::string_view text)
{
    static const bool enabled = std::getenv("LUMENO_DEVICE_DEBUG") != nullptr;
    if (enabled)
        std::fwrite(text.data(), 1, text.size(), stderr);
}

} // namespace

void debug_print(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::string text = vstring_printf(format, arguments);
    va_end(arguments);
    if (!text.empty() && text.back() == '\0')
        text.pop_back();
    text += "\r\n";
    const std::lock_guard lock(sinkLock);
    if (currentSink)
        currentSink(text);
    else
        standardErrorSink(text);
}

std::function<void(std::string_view)> set_debug_sink(std::function<void(std::string_view)> sink)
{
    const std::lock_guard lock(sinkLock);
    return std::exchange(currentSink, std::move(sink));
}

int string_printf_length(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    return length < 0 ? -1 : length;
}

} // namespace util
