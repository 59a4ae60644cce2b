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

// The conversions by code page. "ANSI", the system's local 8-bit encoding, is UTF-8 here; code page 936 is the
// simplified Chinese one of older notes.

enum class CodePage : unsigned { Ansi = 0, Gbk = 936, Utf8 = 65001 };

/// Converts up to the first NUL; what is not valid in the code page becomes U+FFFD.
[[nodiscard]] std::wstring multiByteToWide(const char *text, CodePage codePage);
/// Converts up to the first NUL; what the code page cannot hold becomes a question mark.
[[nodiscard]] std::string wideToMultiByte(const wchar_t *text, CodePage codePage);

[[nodiscard]] std::wstring ansiToWide(std::string_view text);
[[nodiscard]] std::string wideToAnsi(std::wstring_view text);
[[nodiscard]] std::wstring gbkToWide(std::string_view text);
/// UTF-8 in the local 8-bit encoding, itself UTF-8: what is not valid becomes U+FFFD.
[[nodiscard]] std::string utf8ToAnsi(const char *text);

// The forms that take a pointer and a length: -1 converts up to the first NUL, any other length exactly that many
// units, NULs included.

[[nodiscard]] std::wstring utf8ToWide(const char *text, int length);
[[nodiscard]] std::string wideToUtf8(const wchar_t *text, int length);
[[nodiscard]] std::wstring ansiToWide(const char *text, int length);
[[nodiscard]] std::string wideToAnsi(const wchar_t *text, int length);

/// Every "/" becomes a backslash, for texts that name a path the way other systems write it.
[[nodiscard]] std::wstring toBackslashPath(std::wstring path);
/// Lower case unit by unit, as the user's locale classifies the characters.
[[nodiscard]] std::wstring toLowerWide(std::wstring text);
/// True when both have the same units; `other` ends at its NUL.
[[nodiscard]] bool equalsWide(const std::wstring &text, const wchar_t *other);
