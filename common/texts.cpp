#include "common/texts.h"

#include <QByteArray>

#include <algorithm>
#include <cctype>
#include <cstdio>

std::string hexUpper(std::string_view bytes)
{
    constexpr std::string_view digits = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const unsigned char byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0xF];
    }
    return hex;
}

std::wstring hexUpperWide(std::string_view bytes)
{
    const std::string hex = hexUpper(bytes);
    return {hex.begin(), hex.end()};
}

std::optional<std::string> hexToBytes(std::string_view hex)
{
    if (hex.size() % 2 != 0 || !std::all_of(hex.begin(), hex.end(), [](unsigned char c) { return std::isxdigit(c); }))
        return std::nullopt;
    return QByteArray::fromHex(QByteArray::fromRawData(hex.data(), static_cast<int>(hex.size()))).toStdString();
}

std::string trimWhitespace(std::string_view text)
{
    constexpr std::string_view whitespace = " \n\r\t";
    const size_t first = text.find_first_not_of(whitespace);
    if (first == text.npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(whitespace) - first + 1));
}

std::string sizeText(std::int64_t bytes)
{
    constexpr std::pair<std::int64_t, const char *> units[] = {
        {1LL << 40, " TB"}, {1LL << 30, " GB"}, {1LL << 20, " MB"}, {1LL << 10, " KB"}};
    for (const auto &[size, unit] : units) {
        if (bytes >= size)
            return QByteArray::number(static_cast<float>(bytes) / static_cast<float>(size), 'f', 2).toStdString() +
                   unit;
    }
    return std::to_string(bytes) + " Byte";
}

std::string clockText(long long seconds, ClockHours hours)
{
    constexpr long long minute = 60;
    constexpr long long hour = 60 * minute;
    char text[64];
    if (hours == ClockHours::FromAnHour && seconds < hour)
        std::snprintf(text, sizeof text, "%02lld:%02lld", seconds / minute, seconds % minute);
    else
        std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", seconds / hour, seconds / minute % minute,
                      seconds % minute);
    return text;
}

std::string toUtf8String(const QString &text)
{
    return text.toUtf8().constData();
}

QString toQString(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size()));
}

std::wstring toStdWString(const QString &text)
{
    std::wstring wide = text.toStdWString();
    wide.resize(std::min(wide.size(), wide.find(L'\0')));
    return wide;
}

QString fromStdWString(const std::wstring &text)
{
    return fromWCharPtr(text.c_str());
}

const char16_t *toWCharPtr(const QString &text)
{
    return reinterpret_cast<const char16_t *>(text.utf16());
}

QString fromWCharPtr(const wchar_t *text)
{
    return text ? QString::fromWCharArray(text) : QString();
}
