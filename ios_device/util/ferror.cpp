#include "ios_device/util/ferror.h"

#include "ios_device/util/string_printf.h"

#include <cstring>

std::string system_error_text(int code)
{
    char buffer[256] = {};
    // The GNU form returns a static text or fills the buffer.
    const char *text = ::strerror_r(code, buffer, sizeof buffer);
    std::string result = text ? text : "";
    if (result.empty() || result.starts_with("Unknown error"))
        return "Error message not available.";
    return result;
}

namespace util {

std::string ferror::message() const
{
    return "File Operation failed: " + m_message + "\r\nError details: 0x" +
           string_printf("%08x", static_cast<unsigned>(m_code)) + ", " + system_error_text(m_code);
}

} // namespace util
