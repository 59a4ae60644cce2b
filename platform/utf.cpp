#include "platform/utf.h"

namespace {

constexpr char32_t replacementCharacter = 0xFFFD;
constexpr char32_t firstHighSurrogate = 0xD800;
constexpr char32_t firstLowSurrogate = 0xDC00;
constexpr char32_t lastSurrogate = 0xDFFF;
constexpr char32_t firstSupplementary = 0x10000;
constexpr char32_t lastCodePoint = 0x10FFFF;

char32_t validated(char32_t code)
{
    const bool isSurrogate = code >= firstHighSurrogate && code <= lastSurrogate;
    return isSurrogate || code > lastCodePoint ? replacementCharacter : code;
}

/// Removes one character from the front of a non-empty text.
char32_t takeCharacter(std::string_view &text)
{
    const auto lead = static_cast<unsigned char>(text.front());
    text.remove_prefix(1);
    if (lead < 0x80)
        return lead;
    if (lead < 0xC0 || lead >= 0xF8)
        return replacementCharacter;

    const int trailCount = lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    char32_t code = lead & (0x3F >> trailCount);
    for (int i = 0; i < trailCount; ++i) {
        if (text.empty() || (text.front() & 0xC0) != 0x80)
            return replacementCharacter;
        code = code << 6 | (text.front() & 0x3F);
        text.remove_prefix(1);
    }
    constexpr char32_t smallestCode[] = {0, 0x80, 0x800, firstSupplementary};
    return code < smallestCode[trailCount] ? replacementCharacter : validated(code);
}

char32_t takeCharacter(std::u16string_view &text)
{
    const char32_t first = text.front();
    text.remove_prefix(1);
    const bool isPair = first >= firstHighSurrogate && first < firstLowSurrogate && !text.empty() &&
                        text.front() >= firstLowSurrogate && text.front() <= lastSurrogate;
    if (!isPair)
        return validated(first);
    const char32_t second = text.front();
    text.remove_prefix(1);
    return firstSupplementary + ((first - firstHighSurrogate) << 10 | (second - firstLowSurrogate));
}

void append(std::string &text, char32_t code)
{
    const int trailCount = code < 0x80 ? 0 : code < 0x800 ? 1 : code < firstSupplementary ? 2 : 3;
    constexpr char32_t leadMark[] = {0, 0xC0, 0xE0, 0xF0};
    text += static_cast<char>(leadMark[trailCount] | code >> 6 * trailCount);
    for (int i = trailCount - 1; i >= 0; --i)
        text += static_cast<char>(0x80 | (code >> 6 * i & 0x3F));
}

void append(std::u16string &text, char32_t code)
{
    if (code < firstSupplementary) {
        text += static_cast<char16_t>(code);
        return;
    }
    code -= firstSupplementary;
    text += static_cast<char16_t>(firstHighSurrogate + (code >> 10));
    text += static_cast<char16_t>(firstLowSurrogate + (code & 0x3FF));
}

} // namespace

std::wstring utf8ToWide(std::string_view text)
{
    std::wstring result;
    while (!text.empty() && text.front() != '\0')
        result += static_cast<wchar_t>(takeCharacter(text));
    return result;
}

std::string wideToUtf8(std::wstring_view text)
{
    std::string result;
    for (const wchar_t character : text.substr(0, text.find(L'\0')))
        append(result, validated(static_cast<char32_t>(character)));
    return result;
}

std::u16string utf8ToUtf16(std::string_view text)
{
    std::u16string result;
    while (!text.empty())
        append(result, takeCharacter(text));
    return result;
}

std::string utf16ToUtf8(std::u16string_view text)
{
    std::string result;
    while (!text.empty())
        append(result, takeCharacter(text));
    return result;
}
