#include "ios_device/util/c_error.h"

#include "ios_device/util/debug_print.h"
#include "ios_device/util/string_printf.h"

namespace {

std::string baseName(std::string_view path)
{
    const size_t last = path.find_last_not_of("/\\");
    if (last == path.npos)
        return {};
    path = path.substr(0, last + 1);
    const size_t separator = path.find_last_of("/\\");
    return std::string(separator == path.npos ? path : path.substr(separator + 1));
}

} // namespace

error_location::error_location(std::string_view path, int line) : line(line), file(baseName(path)) {}

CError::CError(uint32_t code, const std::string &message, int32_t subCode, std::string file, int line)
    : std::runtime_error(message), m_code(code), m_subCode(subCode), m_line(line), m_file(std::move(file))
{
    if (error_code::has_error_bits(code))
        util::debug_print("CError: 0x%08x %s \n\t at %s:%d", code, message.c_str(), m_file.c_str(), line);
}

std::string CError::FullText() const
{
    return util::string_printf("Error(0x%08x) at %s(%d) Msg: %s", m_code, m_file.c_str(), m_line, what());
}

CError make_error(const error_location &location, uint32_t code, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::string message = util::vstring_printf(format, arguments);
    va_end(arguments);
    return CError(code, message, 0, location.file, location.line);
}

CError make_general_error(const error_location &location, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::string message = util::vstring_printf(format, arguments);
    va_end(arguments);
    return CError(error_code::general, message, 0, location.file, location.line);
}
