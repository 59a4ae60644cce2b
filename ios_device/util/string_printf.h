#pragma once

#include <cstdarg>
#include <string>

namespace util {

/// The printf-style text; empty when formatting fails.
[[nodiscard]] std::string vstring_printf(const char *format, va_list arguments);
[[nodiscard]] std::string string_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));

} // namespace util
