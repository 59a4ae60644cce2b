#pragma once

// Text helpers. A std::string always holds UTF-8.

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// Two upper-case digits a byte.
[[nodiscard]] std::string hexUpper(std::string_view bytes);

/// The same digits as wide text.
[[nodiscard]] std::wstring hexUpperWide(std::string_view bytes);

/// The bytes of a text of hex digits in either case; nothing for an odd length or any other character.
[[nodiscard]] std::optional<std::string> hexToBytes(std::string_view hex);

/// Removes blanks, tabs and line breaks from both ends.
[[nodiscard]] std::string trimWhitespace(std::string_view text);

/// A byte count for display, such as "512 Byte" or "1.50 KB".
[[nodiscard]] std::string sizeText(std::int64_t bytes);

enum class ClockHours { Always, FromAnHour };
/// Seconds as "hh:mm:ss", or as "mm:ss" below an hour when the hours are shown only from one on. Each part has at
/// least two digits; the hours have as many as they need.
[[nodiscard]] std::string clockText(long long seconds, ClockHours hours);

/// The text up to its first NUL.
[[nodiscard]] std::string toUtf8String(const QString &text);

/// The whole text, NULs included.
[[nodiscard]] QString toQString(std::string_view utf8);

// Between QString and the wide texts of the readers and the device layer. A wide character holds a whole code point
// here, so a pair of UTF-16 units becomes one.

/// The text up to its first NUL.
[[nodiscard]] std::wstring toStdWString(const QString &text);
/// The text up to its first NUL.
[[nodiscard]] QString fromStdWString(const std::wstring &text);
/// The string's own NUL-terminated UTF-16 units, valid while it lives unchanged.
[[nodiscard]] const char16_t *toWCharPtr(const QString &text);
/// The text up to its first NUL; nothing for a null pointer.
[[nodiscard]] QString fromWCharPtr(const wchar_t *text);
