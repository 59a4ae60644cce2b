#include "platform/utf.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <cwchar>
#include <locale>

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

namespace {

std::wstring utf8ToWideWhole(std::string_view text)
{
    std::wstring result;
    while (!text.empty())
        result += static_cast<wchar_t>(takeCharacter(text));
    return result;
}

std::string wideToUtf8Whole(std::wstring_view text)
{
    std::string result;
    for (const wchar_t character : text)
        append(result, validated(static_cast<char32_t>(character)));
    return result;
}

std::string_view upToNul(std::string_view text)
{
    return text.substr(0, text.find('\0'));
}

/// Runs the system's converter over `input`, piece by piece. A unit that it cannot convert costs that unit alone: it
/// becomes `replacement`.
template <typename Output>
Output convertWithIconv(const char *to, const char *from, std::string input, std::size_t unitSize,
                        typename Output::value_type replacement)
{
    Output result;
    const iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1))
        return result;
    std::size_t position = 0;
    while (position < input.size()) {
        std::array<typename Output::value_type, 256> piece{};
        char *in = input.data() + position;
        std::size_t inLeft = input.size() - position;
        char *out = reinterpret_cast<char *>(piece.data());
        std::size_t outLeft = sizeof piece;
        const std::size_t converted = iconv(converter, &in, &inLeft, &out, &outLeft);
        const int error = errno;
        result.append(piece.data(), (sizeof piece - outLeft) / sizeof piece[0]);
        position = input.size() - inLeft;
        if (converted == static_cast<std::size_t>(-1) && error != E2BIG) {
            result += replacement;
            position = std::min(input.size(), position + unitSize);
            iconv(converter, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(converter);
    return result;
}

constexpr const char *gbkName = "CP936";
constexpr const char *wideName = "WCHAR_T";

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

std::wstring multiByteToWide(const char *text, CodePage codePage)
{
    const std::string_view bytes = text ? upToNul(text) : std::string_view();
    if (codePage != CodePage::Gbk)
        return utf8ToWide(bytes);
    return convertWithIconv<std::wstring>(wideName, gbkName, std::string(bytes), 1, L'\uFFFD');
}

std::string wideToMultiByte(const wchar_t *text, CodePage codePage)
{
    const std::wstring_view wide = text ? std::wstring_view(text) : std::wstring_view();
    if (codePage != CodePage::Gbk)
        return wideToUtf8(wide);
    const std::string units(reinterpret_cast<const char *>(wide.data()), wide.size() * sizeof(wchar_t));
    return convertWithIconv<std::string>(gbkName, wideName, units, sizeof(wchar_t), '?');
}

std::wstring ansiToWide(std::string_view text)
{
    return utf8ToWide(text);
}

std::string wideToAnsi(std::wstring_view text)
{
    return wideToUtf8(text);
}

std::wstring gbkToWide(std::string_view text)
{
    return multiByteToWide(std::string(upToNul(text)).c_str(), CodePage::Gbk);
}

std::string utf8ToAnsi(const char *text)
{
    return wideToAnsi(multiByteToWide(text, CodePage::Utf8));
}

std::wstring utf8ToWide(const char *text, int length)
{
    if (!text)
        return {};
    return length < 0 ? utf8ToWide(std::string_view(text)) : utf8ToWideWhole({text, static_cast<std::size_t>(length)});
}

std::string wideToUtf8(const wchar_t *text, int length)
{
    if (!text)
        return {};
    return length < 0 ? wideToUtf8(std::wstring_view(text)) : wideToUtf8Whole({text, static_cast<std::size_t>(length)});
}

std::wstring ansiToWide(const char *text, int length)
{
    return utf8ToWide(text, length);
}

std::string wideToAnsi(const wchar_t *text, int length)
{
    return wideToUtf8(text, length);
}

std::wstring toBackslashPath(std::wstring path)
{
    std::ranges::replace(path, L'/', L'\\');
    return path;
}

std::wstring toLowerWide(std::wstring text)
{
    static const std::locale userLocale = [] {
        try {
            return std::locale("");
        } catch (const std::runtime_error &) {
            return std::locale::classic();
        }
    }();
    std::use_facet<std::ctype<wchar_t>>(userLocale).tolower(text.data(), text.data() + text.size());
    return text;
}

bool equalsWide(const std::wstring &text, const wchar_t *other)
{
    return other && text == std::wstring_view(other);
}
