#pragma once

// The exception through which the device library reports device, protocol and service failures.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

/// The library's error codes. A code "has the error bits" when its three top bits are set.
namespace error_code {
inline constexpr uint32_t general = 0xE0000001;
inline constexpr uint32_t components_missing = 0xE4000001;
inline constexpr uint32_t library_load_failed = 0xE4000002;
inline constexpr uint32_t device_gone = 0xE4000003;
inline constexpr uint32_t no_such_device = 0xE4000005;
inline constexpr uint32_t connection_refused = 0xE4000006;
inline constexpr uint32_t passcode_locked = 0xE4000007;
inline constexpr uint32_t wrong_password = 0xE4000009;
inline constexpr uint32_t service_failed = 0xE4000010;
inline constexpr uint32_t secure_start_failed = 0xE4000013;
inline constexpr uint32_t protocol_unsupported = 0xE4000014;
inline constexpr uint32_t send_failed = 0xE4000019;
inline constexpr uint32_t receive_failed = 0xE4000021;
inline constexpr uint32_t file_not_open = 0xE4000029;
inline constexpr uint32_t device_reported = 0xE4000031;

[[nodiscard]] constexpr bool has_error_bits(uint32_t code)
{
    return (code & 0xE0000000u) == 0xE0000000u;
}
} // namespace error_code

/// Where an error was raised: the line and the base name of the source file.
struct error_location {
    error_location(std::string_view path, int line);

    int line;
    std::string file;
};

class CError : public std::runtime_error
{
public:
    /// An error with the error bits writes a debugger line as it is made.
    CError(uint32_t code, const std::string &message, int32_t subCode, std::string file, int line);

    [[nodiscard]] uint32_t code() const { return m_code; }
    [[nodiscard]] int32_t sub_code() const { return m_subCode; }
    [[nodiscard]] int line() const { return m_line; }
    [[nodiscard]] const std::string &file() const { return m_file; }

    /// "Error(0x%08x) at %s(%d) Msg: %s".
    [[nodiscard]] std::string FullText() const;

    CError &SetSubCode(int32_t value)
    {
        m_subCode = value;
        return *this;
    }

private:
    uint32_t m_code;
    int32_t m_subCode;
    int m_line;
    std::string m_file;
};

/// Formats the message printf-style. Text from outside is always an argument, never the format.
[[nodiscard]] CError make_error(const error_location &location, uint32_t code, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
[[nodiscard]] CError make_general_error(const error_location &location, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

#define KESTRA_HERE error_location(__FILE__, __LINE__)
