#include "recovery/scan/device/device_property_blob.h"

#include "platform/utf.h"
#include "recovery/scan/scan_buffer.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

void putUint32(char *&cursor, std::uint32_t value)
{
    const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    std::memcpy(cursor, bytes, sizeof bytes);
    cursor += sizeof bytes;
}

void putBytes(char *&cursor, const void *data, size_t size)
{
    std::memcpy(cursor, data, size);
    cursor += size;
}

/// Reads within the blob only.
class BlobReader
{
public:
    BlobReader(const char *data, size_t size) : m_rest(data, size) {}

    std::optional<std::uint32_t> uint32()
    {
        if (m_rest.size() < 4)
            return std::nullopt;
        const auto *bytes = reinterpret_cast<const unsigned char *>(m_rest.data());
        m_rest.remove_prefix(4);
        return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    }

    std::optional<std::string_view> bytes(std::uint32_t count)
    {
        if (m_rest.size() < count)
            return std::nullopt;
        const std::string_view taken = m_rest.substr(0, count);
        m_rest.remove_prefix(count);
        return taken;
    }

private:
    std::string_view m_rest;
};

} // namespace

char *writePropertyBlob(const std::unordered_map<std::string, std::string> &properties)
{
    std::vector<std::pair<const std::string *, std::u16string>> entries;
    size_t size = 4;
    for (const auto &[key, value] : properties) {
        entries.emplace_back(&key, utf8ToUtf16(value));
        size += 4 + key.size() + 1 + 4 + 2 * (entries.back().second.size() + 1);
    }

    char *blob = allocateScanBuffer(size);
    char *cursor = blob;
    putUint32(cursor, static_cast<std::uint32_t>(entries.size()));
    for (const auto &[key, value] : entries) {
        putUint32(cursor, static_cast<std::uint32_t>(key->size() + 1));
        putBytes(cursor, key->c_str(), key->size() + 1);
        putUint32(cursor, static_cast<std::uint32_t>(2 * (value.size() + 1)));
        for (const char16_t unit : value) {
            const char bytes[2] = {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
            putBytes(cursor, bytes, 2);
        }
        putBytes(cursor, "\0\0", 2);
    }
    return blob;
}

std::optional<std::map<std::string, std::string>> readPropertyBlob(const char *blob)
{
    if (!blob)
        return std::nullopt;
    BlobReader reader(blob, scanBufferSize(blob));
    const std::optional<std::uint32_t> count = reader.uint32();
    if (!count)
        return std::nullopt;
    std::map<std::string, std::string> properties;
    for (std::uint32_t entry = 0; entry < *count; ++entry) {
        const std::optional<std::uint32_t> keySize = reader.uint32();
        const std::optional<std::string_view> key = keySize ? reader.bytes(*keySize) : std::nullopt;
        const std::optional<std::uint32_t> valueSize = key ? reader.uint32() : std::nullopt;
        const std::optional<std::string_view> value = valueSize ? reader.bytes(*valueSize) : std::nullopt;
        if (!value || key->empty() || key->back() != '\0' || value->size() < 2 || value->size() % 2 != 0)
            return std::nullopt;
        std::u16string units(value->size() / 2 - 1, u'\0');
        for (size_t unit = 0; unit < units.size(); ++unit)
            units[unit] = static_cast<char16_t>(static_cast<unsigned char>((*value)[2 * unit]) |
                                                static_cast<unsigned char>((*value)[2 * unit + 1]) << 8);
        properties[std::string(key->substr(0, key->size() - 1))] = utf16ToUtf8(units);
    }
    return properties;
}
