#pragma once

// Low-level diagnostics of the device library, for developers: off unless a sink is set or the environment
// variable LUMENO_DEVICE_DEBUG is set, in which case the lines go to standard error.

#include <functional>
#include <string_view>

namespace util {

/// Formats printf-style and hands the text, with CR LF, to the sink. Never fails.
void debug_print(const char *format, ...) __attribute__((format(printf, 1, 2)));

/// Replaces the sink; an empty one restores the default. Returns the previous one.
std::function<void(std::string_view)> set_debug_sink(std::function<void(std::string_view)> sink);

/// The length of the formatted text without its terminator, or -1 when formatting fails.
int string_printf_length(const char *format, ...) __attribute__((format(printf, 1, 2)));

} // namespace util
