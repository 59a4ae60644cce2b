#include "tests/support/pictures.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <zlib.h>

#include <cstdint>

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

std::string uniformJpeg(int side, int components, bool progressive)
{
    const auto segment = [](unsigned char marker, const std::string &body) {
        const size_t length = body.size() + 2;
        return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                           static_cast<char>(length & 0xFF)} +
               body;
    };
    const auto twoBytes = [](int value) {
        return std::string{static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF)};
    };
    // One code of one bit, for the symbol 0: no change of a block's first coefficient, or the end of a block.
    const std::string oneCode = std::string(1, '\x01') + std::string(15, '\0') + std::string(1, '\0');
    std::string frame = std::string(1, '\x08') + twoBytes(side) + twoBytes(side) + static_cast<char>(components);
    std::string scan(1, static_cast<char>(components));
    for (int component = 1; component <= components; ++component) {
        frame += std::string{static_cast<char>(component), '\x11', '\0'};
        scan += std::string{static_cast<char>(component), '\0'};
    }
    // Progressive: the first coefficients only; sequential: every coefficient, the others ended at once.
    scan += progressive ? std::string("\x00\x00\x00", 3) : std::string("\x00\x3F\x00", 3);
    const long long blocks = static_cast<long long>((side + 7) / 8) * ((side + 7) / 8) * components;
    return "\xFF\xD8" + segment(0xDB, std::string(1, '\0') + std::string(64, '\x01')) +
           segment(progressive ? 0xC2 : 0xC0, frame) + segment(0xC4, std::string(1, '\x00') + oneCode) +
           segment(0xC4, std::string(1, '\x10') + oneCode) + segment(0xDA, scan) +
           std::string(static_cast<size_t>((blocks * (progressive ? 1 : 2) + 7) / 8), '\0') + "\xFF\xD9";
}

std::string noisyGif(int side, int frames, int delayMs)
{
    const auto twoBytes = [](int value) {
        return std::string{static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
    };
    // A table of 256 colours, then the extension that repeats the frames for ever.
    std::string gif = "GIF89a" + twoBytes(side) + twoBytes(side) + std::string("\xF7\x00\x00", 3);
    for (int index = 0; index < 256; ++index)
        gif += std::string{static_cast<char>(index), static_cast<char>(255 - index), static_cast<char>(index * 7)};
    gif += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    constexpr int clearCode = 256;
    constexpr int endCode = 257;
    // After a clear code, 254 codes of one pixel each leave the table short of 512 entries: every code keeps 9 bits.
    constexpr long long pixelsPerClear = 254;
    std::uint32_t noise = 1;
    for (int frame = 0; frame < frames; ++frame) {
        gif += std::string("\x21\xF9\x04\x04", 4) + twoBytes(delayMs / 10) + std::string("\x00\x00", 2);
        gif += "," + twoBytes(0) + twoBytes(0) + twoBytes(side) + twoBytes(side) + std::string("\x00\x08", 2);
        std::string codes;
        std::uint32_t pending = 0;
        int pendingBits = 0;
        const auto put = [&](int code) {
            pending |= static_cast<std::uint32_t>(code) << pendingBits;
            for (pendingBits += 9; pendingBits >= 8; pendingBits -= 8) {
                codes += static_cast<char>(pending & 0xFF);
                pending >>= 8;
            }
        };
        const long long pixels = static_cast<long long>(side) * side;
        for (long long pixel = 0; pixel < pixels; ++pixel) {
            if (pixel % pixelsPerClear == 0)
                put(clearCode);
            noise = noise * 1664525u + 1013904223u;
            put(static_cast<int>(noise >> 24));
        }
        put(endCode);
        if (pendingBits > 0)
            codes += static_cast<char>(pending & 0xFF);
        for (size_t at = 0; at < codes.size(); at += 255) {
            const std::string block = codes.substr(at, 255);
            gif += static_cast<char>(block.size()) + block;
        }
        gif += '\0';
    }
    return gif + ";";
}

std::string noisyJpeg(int side)
{
    QImage noise(side, side, QImage::Format_RGB888);
    std::uint32_t state = 1;
    for (int row = 0; row < side; ++row) {
        uchar *line = noise.scanLine(row);
        for (int at = 0; at < side * 3; ++at) {
            state = state * 1664525u + 1013904223u;
            line[at] = static_cast<uchar>(state >> 24);
        }
    }
    QBuffer bytes;
    bytes.open(QIODevice::WriteOnly);
    QImageWriter writer(&bytes, "jpeg");
    writer.setQuality(100);
    writer.write(noise);
    return bytes.data().toStdString();
}
