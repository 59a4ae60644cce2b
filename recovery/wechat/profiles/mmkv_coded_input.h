#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/// Where an item of a settings file lies: its start, the bytes up to its value, and the sizes of key and value. The
/// value's bytes are at `offset` + `headerSize`.
struct MmkvValueRef {
    std::uint32_t headerSize = 0;
    std::uint32_t keySize = 0;
    std::uint32_t valueSize = 0;
    std::uint32_t offset = 0;
};

/// A reader of base-128 varints and length-prefixed fields over a byte range; every read checks the end and throws
/// std::out_of_range, std::invalid_argument or std::length_error on a fault.
class MmkvCodedInput
{
public:
    explicit MmkvCodedInput(std::string_view bytes) : m_data(bytes.data()), m_size(bytes.size()) {}

    [[nodiscard]] bool atEnd() const { return m_position >= m_size; }
    [[nodiscard]] size_t position() const { return m_position; }

    std::uint8_t readRawByte();
    /// Five bytes carry the value; up to five more continuation bytes are dropped; a tenth with its high bit set is
    /// malformed.
    std::int32_t readRawVarint32();
    std::int32_t readInt32() { return readRawVarint32(); }
    /// A varint length and that many bytes; `item` takes the item's start and the key's size.
    std::string readString(MmkvValueRef &item);
    std::string readString();
    /// Passes over a varint length and that many bytes; `item` takes the value's place.
    void readData(MmkvValueRef &item);
    void seek(size_t count);

private:
    /// A field's length, checked against what remains.
    size_t readLength();

    const char *m_data;
    size_t m_size;
    size_t m_position = 0;
};
