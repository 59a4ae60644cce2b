#include "ios_device/util/log_line.h"

#include "ios_device/util/debug_print.h"
#include "ios_device/util/replace_all.h"
#include "ios_device/util/string_printf.h"

namespace kestra_log {
namespace {

std::string afterLast(std::string_view text, std::string_view separators)
{
    const size_t at = text.find_last_of(separators);
    return std::string(at == text.npos ? text : text.substr(at + 1));
}

} // namespace

log_line::log_line(int32_t level, std::string_view sourcePath, int line, std::string_view function,
                   const std::string &module)
    : m_writer(get_log_writer(module)),
      m_enabled(m_writer.accepts(level)),
      m_fields{level, line, afterLast(sourcePath, "/\\"), afterLast(function, ":")}
{
}

log_line::~log_line()
{
    if (m_enabled)
        m_writer.write(m_message, m_fields);
}

log_line &log_line::format(const char *format, ...)
{
    if (!m_enabled)
        return *this;
    va_list arguments;
    va_start(arguments, format);
    m_message += util::vstring_printf(format, arguments);
    va_end(arguments);
    return *this;
}

log_line &log_line::append(std::string_view text)
{
    if (m_enabled)
        m_message += text;
    return *this;
}

log_line &log_line::arg(std::string_view text)
{
    ++m_argumentCount;
    if (!m_enabled)
        return *this;
    util::replace_all(m_message, "{" + std::to_string(m_argumentCount) + "}", text);
    return *this;
}

log_line &operator<<(log_line &line, log_debug_echo_t)
{
    if (line.enabled())
        util::debug_print("%s", line.message().c_str());
    return line;
}

} // namespace kestra_log
