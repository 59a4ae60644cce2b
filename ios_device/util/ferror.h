#pragma once

// The failure of a file utility: thrown by the throwing forms, filled in by the forms that take an error record.

#include <string>

namespace util {

class ferror
{
public:
    ferror() = default;
    ferror(int code, std::string message) : m_code(code), m_message(std::move(message)) {}

    /// errno, or -1 for an invalid handle or argument; 0 for no failure.
    [[nodiscard]] int code() const { return m_code; }
    /// The fixed phrase, such as "Can't open file".
    [[nodiscard]] const std::string &phrase() const { return m_message; }
    [[nodiscard]] explicit operator bool() const { return m_code != 0; }

    void reset() { *this = {}; }
    void set(int code, std::string message)
    {
        m_code = code;
        m_message = std::move(message);
    }

    /// "File Operation failed: <phrase>\r\nError details: 0x<code>, <system text>".
    [[nodiscard]] std::string message() const;

private:
    int m_code = 0;
    std::string m_message;
};

/// The record that the non-throwing file utilities fill.
using error_record = ferror;

} // namespace util

/// The system's text for an errno value; "Error message not available." when it has none.
[[nodiscard]] std::string system_error_text(int code);

namespace util {
using ::system_error_text;
}
