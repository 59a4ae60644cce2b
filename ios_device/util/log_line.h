#pragma once

// One log statement: built by appending text, written when it ends. A line of a level that its module drops costs
// no formatting.

#include "ios_device/util/log_writer.h"

#include <string>
#include <string_view>

namespace kestra_log {

class log_line
{
public:
    log_line(int32_t level, std::string_view sourcePath, int line, std::string_view function,
             const std::string &module);
    ~log_line();
    log_line(const log_line &) = delete;
    log_line &operator=(const log_line &) = delete;

    /// Appends printf-style text. Text from outside is always an argument, never the format.
    log_line &format(const char *format, ...) __attribute__((format(printf, 2, 3)));
    log_line &append(std::string_view text);
    /// Fills the next placeholder, "{1}" on the first call, "{2}" on the second, wherever it stands.
    log_line &arg(std::string_view text);

    [[nodiscard]] bool enabled() const { return m_enabled; }
    [[nodiscard]] const std::string &message() const { return m_message; }

private:
    log_writer &m_writer;
    bool m_enabled;
    line_fields m_fields;
    int m_argumentCount = 0;
    std::string m_message;
};

/// Applied to a line with <<, writes the message collected so far, with CR LF, to the developers' debug output
/// (util::debug_print) as well.
struct log_debug_echo_t {
};
inline constexpr log_debug_echo_t log_debug_echo{};

log_line &operator<<(log_line &line, log_debug_echo_t);

} // namespace kestra_log

/// The modules of the device library.
inline const std::string device_log_module = "ios_device";
inline const std::string backup_log_module = "ios_device_mobilebackup2";

#define KESTRA_LOG(level, module) kestra_log::log_line(kestra_log::level, __FILE__, __LINE__, __func__, module)
