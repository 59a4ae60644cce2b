#include "recovery/backup/scan_results/scan_cursor.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t lengthWidth = 4;

} // namespace

ScanCursor ScanCursor::measuring()
{
    ScanCursor cursor(static_cast<char *>(nullptr), 0);
    cursor.m_measuring = true;
    return cursor;
}

void ScanCursor::writeBytes(const void *bytes, size_t length)
{
    if (m_measuring) {
        m_measured += length;
        return;
    }
    if (m_failed || static_cast<size_t>(m_end - m_position) < length) {
        m_failed = true;
        return;
    }
    if (length > 0)
        std::memcpy(m_position, bytes, length);
    m_position += length;
}

bool ScanCursor::readBytes(void *bytes, size_t length)
{
    if (m_failed || static_cast<size_t>(m_end - m_position) < length) {
        m_failed = true;
        return false;
    }
    if (length > 0)
        std::memcpy(bytes, m_position, length);
    m_position += length;
    return true;
}

void ScanCursor::writeLittleEndian(std::uint64_t value, size_t width)
{
    unsigned char bytes[sizeof value];
    for (size_t i = 0; i < width; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    writeBytes(bytes, width);
}

std::uint64_t ScanCursor::readLittleEndian(size_t width)
{
    unsigned char bytes[sizeof(std::uint64_t)] = {};
    if (!readBytes(bytes, width))
        return 0;
    std::uint64_t value = 0;
    for (size_t i = 0; i < width; ++i)
        value |= std::uint64_t{bytes[i]} << (8 * i);
    return value;
}

void ScanCursor::writeString(const std::string &text)
{
    writeInt32(static_cast<std::int32_t>(text.size() + 1));
    writeBytes(text.data(), text.size());
    writeByte(0);
}

void ScanCursor::writeWString(const std::u16string &text)
{
    writeInt32(static_cast<std::int32_t>(2 * text.size() + 2));
    for (const char16_t unit : text)
        writeInt16(unit);
    writeInt16(0);
}

void ScanCursor::writeStringList(const std::list<std::string> &texts)
{
    writeInt32(static_cast<std::int32_t>(texts.size()));
    for (const std::string &text : texts)
        writeString(text);
}

std::uint8_t ScanCursor::readByte()
{
    std::uint8_t value = 0;
    readBytes(&value, sizeof value);
    return value;
}

std::int64_t ScanCursor::readLength(size_t leastLength)
{
    const std::int32_t length = readInt32();
    if (m_failed || length < static_cast<std::int32_t>(leastLength) ||
        static_cast<size_t>(length) > static_cast<size_t>(m_end - m_position)) {
        m_failed = true;
        return -1;
    }
    return length;
}

std::string ScanCursor::readString()
{
    const std::int64_t length = readLength(1);
    if (length < 0)
        return {};
    const char *text = m_position;
    m_position += length;
    return std::string(text, std::find(text, text + length, '\0'));
}

std::u16string ScanCursor::readWString()
{
    const std::int64_t length = readLength(2);
    if (length < 0)
        return {};
    std::u16string text;
    for (std::int64_t i = 0; i + 1 < length; i += 2) {
        const auto unit = static_cast<char16_t>(static_cast<unsigned char>(m_position[i]) |
                                                (static_cast<unsigned char>(m_position[i + 1]) << 8));
        if (unit == 0)
            break;
        text += unit;
    }
    m_position += length;
    return text;
}

std::list<std::string> ScanCursor::readStringList()
{
    std::list<std::string> texts;
    const std::int32_t count = readInt32();
    if (!checkCount(count, lengthWidth + 1))
        return texts;
    for (std::int32_t i = 0; i < count && !m_failed; ++i)
        texts.push_back(readString());
    return texts;
}

bool ScanCursor::peekInt16(std::uint16_t &value) const
{
    if (m_failed || m_end - m_position < 2)
        return false;
    value = static_cast<std::uint16_t>(static_cast<unsigned char>(m_position[0]) |
                                       (static_cast<unsigned char>(m_position[1]) << 8));
    return true;
}

bool ScanCursor::checkCount(std::int32_t count, size_t leastBytesEach)
{
    if (m_failed || count < 0 || static_cast<size_t>(count) > static_cast<size_t>(m_end - m_position) / leastBytesEach)
        m_failed = true;
    return !m_failed;
}
