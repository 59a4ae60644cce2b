#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fake_phone {

/// The wire's unsigned numbers: the daemon's headers and the file service are little-endian, the services' frame
/// lengths big-endian. Reading expects `sizeof(Number)` bytes.
template <typename Number>
[[nodiscard]] Number readLittleEndian(std::string_view bytes)
{
    Number value = 0;
    for (size_t index = sizeof(Number); index-- > 0;)
        value = static_cast<Number>(value << 8 | static_cast<unsigned char>(bytes[index]));
    return value;
}

template <typename Number>
[[nodiscard]] std::string littleEndian(Number value)
{
    std::string bytes(sizeof(Number), '\0');
    for (size_t index = 0; index < sizeof(Number); ++index)
        bytes[index] = static_cast<char>(value >> (8 * index));
    return bytes;
}

template <typename Number>
[[nodiscard]] Number readBigEndian(std::string_view bytes)
{
    Number value = 0;
    for (size_t index = 0; index < sizeof(Number); ++index)
        value = static_cast<Number>(value << 8 | static_cast<unsigned char>(bytes[index]));
    return value;
}

template <typename Number>
[[nodiscard]] std::string bigEndian(Number value)
{
    std::string bytes(sizeof(Number), '\0');
    for (size_t index = 0; index < sizeof(Number); ++index)
        bytes[sizeof(Number) - 1 - index] = static_cast<char>(value >> (8 * index));
    return bytes;
}

} // namespace fake_phone
