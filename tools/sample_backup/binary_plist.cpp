#include "tools/sample_backup/binary_plist.h"

#include <QString>

#include <algorithm>
#include <stdexcept>

namespace {

enum Marker : std::uint8_t {
    integerMarker = 0x10,
    asciiMarker = 0x50,
    unicodeMarker = 0x60,
    uidMarker = 0x80,
    arrayMarker = 0xa0,
    dictionaryMarker = 0xd0,
};
// A count of 15 or more follows the marker as an integer object.
constexpr std::size_t longCount = 15;
// Every reference fits one byte: a record has far fewer than 256 objects.
constexpr int referenceSize = 1;
constexpr std::size_t trailerPadding = 6;

int integerWidthExponent(std::uint64_t value)
{
    return value <= 0xff ? 0 : value <= 0xffff ? 1 : value <= 0xffffffff ? 2 : 3;
}

} // namespace

BinaryPlist::BinaryPlist() : m_bytes("bplist00") {}

int BinaryPlist::begin()
{
    if (m_offsets.size() >= 255)
        throw std::length_error("too many objects for one-byte references");
    m_offsets.push_back(m_bytes.size());
    return static_cast<int>(m_offsets.size() - 1);
}

void BinaryPlist::appendBigEndian(std::uint64_t value, int bytes)
{
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        m_bytes += char((value >> shift) & 0xff);
}

void BinaryPlist::appendMarker(std::uint8_t kind, std::size_t count)
{
    if (count < longCount) {
        m_bytes += char(kind | count);
        return;
    }
    m_bytes += char(kind | longCount);
    const int exponent = integerWidthExponent(count);
    m_bytes += char(integerMarker | exponent);
    appendBigEndian(count, 1 << exponent);
}

int BinaryPlist::number(std::uint64_t value)
{
    const int reference = begin();
    // One- to four-byte integers are unsigned; eight bytes are signed, which these values never need.
    const int exponent = integerWidthExponent(value);
    m_bytes += char(integerMarker | exponent);
    appendBigEndian(value, 1 << exponent);
    return reference;
}

int BinaryPlist::text(std::string_view utf8)
{
    const int reference = begin();
    const bool ascii =
        std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        appendMarker(asciiMarker, utf8.size());
        m_bytes += utf8;
        return reference;
    }
    const QString text = QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size()));
    appendMarker(unicodeMarker, static_cast<std::size_t>(text.size()));
    for (const QChar unit : text)
        appendBigEndian(unit.unicode(), 2);
    return reference;
}

int BinaryPlist::uid(std::uint8_t value)
{
    const int reference = begin();
    m_bytes += char(uidMarker);
    m_bytes += char(value);
    return reference;
}

int BinaryPlist::array(std::initializer_list<int> items)
{
    const int reference = begin();
    appendMarker(arrayMarker, items.size());
    for (int item : items)
        appendBigEndian(static_cast<std::uint64_t>(item), referenceSize);
    return reference;
}

int BinaryPlist::dictionary(std::initializer_list<std::pair<int, int>> entries)
{
    const int reference = begin();
    appendMarker(dictionaryMarker, entries.size());
    for (const auto &entry : entries)
        appendBigEndian(static_cast<std::uint64_t>(entry.first), referenceSize);
    for (const auto &entry : entries)
        appendBigEndian(static_cast<std::uint64_t>(entry.second), referenceSize);
    return reference;
}

std::string BinaryPlist::finish(int top)
{
    const std::uint64_t tableOffset = m_bytes.size();
    const int offsetSize = 1 << integerWidthExponent(tableOffset);
    for (std::uint64_t offset : m_offsets)
        appendBigEndian(offset, offsetSize);
    m_bytes.append(trailerPadding, '\0');
    m_bytes += char(offsetSize);
    m_bytes += char(referenceSize);
    appendBigEndian(m_offsets.size(), 8);
    appendBigEndian(static_cast<std::uint64_t>(top), 8);
    appendBigEndian(tableOffset, 8);
    return std::move(m_bytes);
}
