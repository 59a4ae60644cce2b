#include "recovery/backup/readers/note_body.h"

#include <zlib.h>

#include <array>
#include <cstdint>

namespace {

constexpr int gzipOnlyWindowBits = 15 + 16;
constexpr size_t inflateChunk = 16384;
// Far above any note, far below what a crafted stream could make a process allocate.
constexpr size_t largestInflatedNote = size_t{128} << 20;

enum WireType { Varint = 0, Fixed64 = 1, LengthDelimited = 2, Fixed32 = 5 };
constexpr unsigned documentField = 2;
constexpr unsigned noteField = 3;
constexpr unsigned noteTextField = 2;

std::optional<std::uint64_t> readVarint(std::string_view &data)
{
    std::uint64_t value = 0;
    for (unsigned shift = 0; shift < 64 && !data.empty(); shift += 7) {
        const auto byte = static_cast<std::uint8_t>(data.front());
        data.remove_prefix(1);
        value |= std::uint64_t{byte & 0x7Fu} << shift;
        if ((byte & 0x80u) == 0)
            return value;
    }
    return std::nullopt;
}

bool skip(std::string_view &data, std::uint64_t length)
{
    if (length > data.size())
        return false;
    data.remove_prefix(static_cast<size_t>(length));
    return true;
}

} // namespace

std::optional<std::string> inflateGzip(std::string_view data)
{
    z_stream stream{};
    if (inflateInit2(&stream, gzipOnlyWindowBits) != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    std::string output;
    std::array<char, inflateChunk> chunk;
    int result = Z_OK;
    while (result == Z_OK && output.size() <= largestInflatedNote) {
        stream.next_out = reinterpret_cast<Bytef *>(chunk.data());
        stream.avail_out = static_cast<uInt>(chunk.size());
        result = inflate(&stream, Z_NO_FLUSH);
        output.append(chunk.data(), chunk.size() - stream.avail_out);
        if (result == Z_BUF_ERROR && stream.avail_in > 0)
            result = Z_OK;
    }
    inflateEnd(&stream);
    if (result != Z_STREAM_END || output.size() > largestInflatedNote)
        return std::nullopt;
    return output;
}

std::optional<std::string_view> protobufField(std::string_view message, unsigned fieldNumber)
{
    while (!message.empty()) {
        const std::optional<std::uint64_t> key = readVarint(message);
        if (!key)
            return std::nullopt;
        const auto wireType = static_cast<unsigned>(*key & 7u);
        const std::uint64_t number = *key >> 3;
        bool skipped = false;
        switch (wireType) {
        case Varint: skipped = readVarint(message).has_value(); break;
        case Fixed64: skipped = skip(message, 8); break;
        case Fixed32: skipped = skip(message, 4); break;
        case LengthDelimited: {
            const std::optional<std::uint64_t> length = readVarint(message);
            if (!length || *length > message.size())
                return std::nullopt;
            const std::string_view field = message.substr(0, static_cast<size_t>(*length));
            if (number == fieldNumber)
                return field;
            skipped = skip(message, *length);
            break;
        }
        default: break;
        }
        if (!skipped)
            return std::nullopt;
    }
    return std::nullopt;
}

std::string noteBodyText(std::string_view storedData)
{
    const std::optional<std::string> record = inflateGzip(storedData);
    if (!record)
        return {};
    const auto document = protobufField(*record, documentField);
    const auto note = document ? protobufField(*document, noteField) : std::nullopt;
    const auto text = note ? protobufField(*note, noteTextField) : std::nullopt;
    return text ? std::string(*text) : std::string();
}
