#include "recovery/wechat/profiles/mmkv_coded_input.h"

#include <stdexcept>

namespace {

constexpr int varint32ValueBytes = 5;
constexpr int varintMaxBytes = 10;

} // namespace

std::uint8_t MmkvCodedInput::readRawByte()
{
    if (atEnd())
        throw std::out_of_range("reach end, m_position: " + std::to_string(m_position) +
                                ", m_size: " + std::to_string(m_size));
    return static_cast<std::uint8_t>(m_data[m_position++]);
}

std::int32_t MmkvCodedInput::readRawVarint32()
{
    std::uint32_t value = 0;
    for (int i = 0; i < varintMaxBytes; ++i) {
        const std::uint8_t byte = readRawByte();
        if (i < varint32ValueBytes)
            value |= std::uint32_t{byte & 0x7Fu} << (7 * i);
        if (byte < 0x80)
            return static_cast<std::int32_t>(value);
    }
    throw std::invalid_argument("InvalidProtocolBuffer malformed varint32");
}

size_t MmkvCodedInput::readLength()
{
    const std::int32_t length = readRawVarint32();
    if (length < 0)
        throw std::length_error("InvalidProtocolBuffer negativeSize");
    if (static_cast<size_t>(length) > m_size - m_position)
        throw std::out_of_range("InvalidProtocolBuffer truncatedMessage");
    return static_cast<size_t>(length);
}

std::string MmkvCodedInput::readString(MmkvValueRef &item)
{
    item.offset = static_cast<std::uint32_t>(m_position);
    const size_t length = readLength();
    item.keySize = static_cast<std::uint32_t>(length);
    std::string text(m_data + m_position, length);
    m_position += length;
    return text;
}

std::string MmkvCodedInput::readString()
{
    MmkvValueRef ignored;
    return readString(ignored);
}

void MmkvCodedInput::readData(MmkvValueRef &item)
{
    const size_t length = readLength();
    item.headerSize = static_cast<std::uint32_t>(m_position - item.offset);
    item.valueSize = static_cast<std::uint32_t>(length);
    m_position += length;
}

void MmkvCodedInput::seek(size_t count)
{
    if (count > m_size - m_position)
        throw std::out_of_range("OutOfSpace");
    m_position += count;
}
