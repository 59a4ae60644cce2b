#include "tests/support/pictures.h"

#include <zlib.h>

// One row compressed once as a block that refers to nothing before it, and that block again for every row, so that the
// picture is written in a moment.
std::string hugePng(int side)
{
    const auto chunk = [](const char *type, const std::string &data) {
        std::string bytes;
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes += static_cast<char>((data.size() >> shift) & 0xFF);
        const std::string body = type + data;
        bytes += body;
        const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(body.data()), static_cast<uInt>(body.size()));
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes += static_cast<char>((crc >> shift) & 0xFF);
        return bytes;
    };
    const auto bigEndian = [](uLong value) {
        std::string bytes;
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes += static_cast<char>((value >> shift) & 0xFF);
        return bytes;
    };
    std::string row(1 + static_cast<size_t>(side) * 3, '\x80');
    row[0] = 0; // no filter
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string block(deflateBound(&stream, row.size()) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(row.data());
    stream.avail_in = static_cast<uInt>(row.size());
    stream.next_out = reinterpret_cast<Bytef *>(block.data());
    stream.avail_out = static_cast<uInt>(block.size());
    deflate(&stream, Z_FULL_FLUSH);
    block.resize(block.size() - stream.avail_out);
    std::string last(64, '\0');
    stream.next_out = reinterpret_cast<Bytef *>(last.data());
    stream.avail_out = static_cast<uInt>(last.size());
    deflate(&stream, Z_FINISH);
    last.resize(last.size() - stream.avail_out);
    deflateEnd(&stream);

    const uLong rowSum = adler32(1, reinterpret_cast<const Bytef *>(row.data()), static_cast<uInt>(row.size()));
    uLong sum = rowSum;
    std::string data = "\x78\xDA";
    for (int y = 0; y < side; ++y) {
        data += block;
        if (y > 0)
            sum = adler32_combine(sum, rowSum, static_cast<z_off_t>(row.size()));
    }
    data += last + bigEndian(sum);
    const std::string header = bigEndian(static_cast<uLong>(side)) + bigEndian(static_cast<uLong>(side)) +
                               std::string("\x08\x02\x00\x00\x00", 5);
    return "\x89PNG\r\n\x1a\n" + chunk("IHDR", header) + chunk("IDAT", data) + chunk("IEND", {});
}
