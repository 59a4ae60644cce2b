#pragma once

// The field codecs of the scan-result buffer: little-endian integers and length-prefixed strings, back to back.

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

/// A position in a buffer of known length, for writing or for reading. An operation that would pass the end does
/// nothing, marks the cursor as failed and, when reading, gives an empty value; so does every later one.
class ScanCursor
{
public:
    ScanCursor(char *buffer, size_t length) : m_begin(buffer), m_end(buffer + length), m_position(buffer) {}
    ScanCursor(const char *buffer, size_t length) : ScanCursor(const_cast<char *>(buffer), length) {}
    /// A cursor that writes nothing and only counts the bytes, to size a buffer before it is written.
    [[nodiscard]] static ScanCursor measuring();

    [[nodiscard]] bool failed() const { return m_failed; }
    [[nodiscard]] size_t offset() const { return m_measuring ? m_measured : static_cast<size_t>(m_position - m_begin); }

    void writeByte(std::uint8_t value) { writeBytes(&value, sizeof value); }
    void writeInt16(std::uint16_t value) { writeLittleEndian(value, sizeof value); }
    void writeInt32(std::int32_t value) { writeLittleEndian(static_cast<std::uint32_t>(value), sizeof value); }
    void writeInt64(std::int64_t value) { writeLittleEndian(static_cast<std::uint64_t>(value), sizeof value); }
    /// Length (bytes + 1), the bytes and a NUL.
    void writeString(const std::string &text);
    /// Length (2 x units + 2), the UTF-16LE units and a NUL unit.
    void writeWString(const std::u16string &text);
    void writeStringList(const std::list<std::string> &texts);

    std::uint8_t readByte();
    std::uint16_t readInt16() { return static_cast<std::uint16_t>(readLittleEndian(2)); }
    std::int32_t readInt32() { return static_cast<std::int32_t>(readLittleEndian(4)); }
    std::int64_t readInt64() { return static_cast<std::int64_t>(readLittleEndian(8)); }
    /// The text up to its first NUL; the stored length decides where the next field starts.
    std::string readString();
    std::u16string readWString();
    std::list<std::string> readStringList();

    /// The 16-bit value at the cursor, without moving it; nothing when fewer than two bytes are left.
    [[nodiscard]] bool peekInt16(std::uint16_t &value) const;

    /// A count read from the buffer that could not be met by what is left fails the cursor.
    bool checkCount(std::int32_t count, size_t leastBytesEach);

private:
    void writeBytes(const void *bytes, size_t length);
    bool readBytes(void *bytes, size_t length);
    void writeLittleEndian(std::uint64_t value, size_t width);
    std::uint64_t readLittleEndian(size_t width);
    /// The stored length of a string field, or -1 when it is impossible here.
    std::int64_t readLength(size_t leastLength);

    char *m_begin;
    char *m_end;
    char *m_position;
    size_t m_measured = 0;
    bool m_failed = false;
    bool m_measuring = false;
};
