#pragma once

// Conversions between the Unicode encodings. None of them fails: what is not valid becomes U+FFFD.

#include <string>
#include <string_view>

/// Converts up to the first NUL.
[[nodiscard]] std::wstring utf8ToWide(std::string_view text);

/// Converts up to the first NUL.
[[nodiscard]] std::string wideToUtf8(std::wstring_view text);

/// Converts the whole text, for the stored and wire formats that keep UTF-16.
[[nodiscard]] std::u16string utf8ToUtf16(std::string_view text);

/// Converts the whole text.
[[nodiscard]] std::string utf16ToUtf8(std::u16string_view text);
