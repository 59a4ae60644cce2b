#include "tools/sample_backup/media_files.h"

#include <QBuffer>
#include <QImage>

#include <stdexcept>

namespace {

QImage gradient(std::uint32_t variant, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    const int red = int(variant * 53 % 256), green = int(variant * 97 % 256), blue = int(variant * 151 % 256);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((red + x * 4) % 256, (green + y * 6) % 256, (blue + (x + y) * 2) % 256));
    return image;
}

std::string encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format, 80))
        throw std::runtime_error(std::string("cannot encode a picture as ") + format);
    return bytes.toStdString();
}

std::string bigEndian32(std::uint32_t value)
{
    return {char(value >> 24), char((value >> 16) & 0xff), char((value >> 8) & 0xff), char(value & 0xff)};
}

std::string box(std::string_view type, const std::string &content)
{
    return bigEndian32(static_cast<std::uint32_t>(8 + content.size())) + std::string(type) + content;
}

std::string madeUpBytes(std::uint32_t variant, std::uint32_t count)
{
    std::string bytes(count, '\0');
    std::uint32_t state = variant * 2654435761u + 1;
    for (char &byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = char(state >> 16);
    }
    return bytes;
}

} // namespace

std::string samplePicture(std::uint32_t variant, int width, int height)
{
    return encoded(gradient(variant, width, height), "JPEG");
}

std::string sampleScreenshot(std::uint32_t variant)
{
    return encoded(gradient(variant, 24, 52), "PNG");
}

std::string sampleMovie(std::uint32_t variant)
{
    const std::string fileType = std::string("qt  ") + bigEndian32(0) + "qt  ";
    return box("ftyp", fileType) + box("wide", "") + box("mdat", madeUpBytes(variant, 512));
}

std::string sampleRecording(std::uint32_t variant, std::uint32_t bytes)
{
    const std::string fileType = box("ftyp", std::string("M4A ") + bigEndian32(0) + "M4A mp42isom");
    const std::uint32_t boxHeader = 8;
    const std::uint32_t headers = static_cast<std::uint32_t>(fileType.size()) + boxHeader;
    return fileType + box("mdat", madeUpBytes(variant, bytes > headers ? bytes - headers : 0));
}
