#include "tools/sample_backup/note_body.h"

#include <zlib.h>

#include <cstdint>
#include <stdexcept>

namespace {

enum WireType : std::uint8_t { varintType = 0, lengthDelimitedType = 2 };

void appendVarint(std::string &out, std::uint64_t value)
{
    while (value >= 0x80) {
        out += char((value & 0x7f) | 0x80);
        value >>= 7;
    }
    out += char(value);
}

void appendKey(std::string &out, int field, WireType type)
{
    appendVarint(out, (static_cast<std::uint64_t>(field) << 3) | type);
}

void appendNumber(std::string &out, int field, std::uint64_t value)
{
    appendKey(out, field, varintType);
    appendVarint(out, value);
}

void appendBytes(std::string &out, int field, std::string_view bytes)
{
    appendKey(out, field, lengthDelimitedType);
    appendVarint(out, bytes.size());
    out += bytes;
}

// The length of a text in the app's attribute runs: UTF-16 units.
std::uint64_t utf16Length(std::string_view text)
{
    std::uint64_t units = 0;
    for (unsigned char c : text) {
        if ((c & 0xc0) != 0x80)
            ++units;
        if ((c & 0xf8) == 0xf0)
            ++units;
    }
    return units;
}

constexpr int gzipWindowBits = 15 + 16;
constexpr int memoryLevel = 8;
constexpr unsigned char unixOperatingSystem = 3;

} // namespace

std::string noteDocument(std::string_view text)
{
    std::string position;
    appendNumber(position, 1, 0);
    appendNumber(position, 2, 0);
    std::string run;
    appendBytes(run, 1, position);
    appendNumber(run, 2, utf16Length(text));

    std::string note;
    appendBytes(note, 2, text);
    appendBytes(note, 5, run);

    std::string document;
    appendNumber(document, 1, 0);
    appendNumber(document, 2, 0);
    appendBytes(document, 3, note);

    std::string root;
    appendNumber(root, 1, 0);
    appendBytes(root, 2, document);
    return root;
}

std::string gzipped(std::string_view bytes)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, gzipWindowBits, memoryLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("cannot start compressing");
    gz_header header{};
    header.os = unixOperatingSystem;
    deflateSetHeader(&stream, &header);

    std::string out(deflateBound(&stream, bytes.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("cannot compress a note");
    return out;
}
