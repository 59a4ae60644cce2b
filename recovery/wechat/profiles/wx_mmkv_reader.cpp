#include "recovery/wechat/profiles/wx_mmkv_reader.h"

#include "common/app_log.h"
#include "platform/whole_file.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

namespace {

// The file begins with the length of its used part, which is not trusted: the items run to the end of the file.
constexpr size_t usedLengthSize = 4;
constexpr int varint32ValueBytes = 5;
constexpr int varintMaxBytes = 10;

/// A bounded reader of the file's varints and length-prefixed fields; every read checks the end.
class CodedInput
{
public:
    CodedInput(std::string_view bytes, size_t position = 0) : m_bytes(bytes), m_position(position) {}

    [[nodiscard]] bool atEnd() const { return m_position >= m_bytes.size(); }
    [[nodiscard]] size_t position() const { return m_position; }

    bool seek(size_t count)
    {
        if (count > m_bytes.size() - m_position)
            return false;
        m_position += count;
        return true;
    }

    /// Five bytes carry the value; up to five more continuation bytes are dropped; a tenth with its high bit set is
    /// malformed.
    std::optional<std::int32_t> varint32()
    {
        std::uint32_t value = 0;
        for (int i = 0; i < varintMaxBytes; ++i) {
            if (atEnd())
                return std::nullopt;
            const auto byte = static_cast<unsigned char>(m_bytes[m_position++]);
            if (i < varint32ValueBytes)
                value |= std::uint32_t{byte & 0x7Fu} << (7 * i);
            if (byte < 0x80)
                return static_cast<std::int32_t>(value);
        }
        return std::nullopt;
    }

    /// A varint length and the place of that many bytes after it.
    bool field(size_t &start, size_t &length)
    {
        const std::optional<std::int32_t> size = varint32();
        if (!size || *size < 0 || static_cast<size_t>(*size) > m_bytes.size() - m_position)
            return false;
        start = m_position;
        length = static_cast<size_t>(*size);
        m_position += length;
        return true;
    }

private:
    std::string_view m_bytes;
    size_t m_position;
};

} // namespace

WxMmkvReader::WxMmkvReader(const std::string &path)
{
    std::optional<std::string> bytes = readFileBytes(path);
    if (!bytes) {
        if (errno != ENOENT)
            logError("fail to open %s: %s", path.c_str(), std::strerror(errno));
        return;
    }
    m_bytes = std::move(*bytes);
    parse();
}

void WxMmkvReader::parse()
{
    CodedInput input(m_bytes);
    if (!input.seek(usedLengthSize) || !input.varint32())
        return;
    while (!input.atEnd()) {
        size_t keyStart = 0;
        size_t keyLength = 0;
        if (!input.field(keyStart, keyLength))
            return;
        // An empty key has no value: zero padding is passed byte by byte.
        if (keyLength == 0)
            continue;
        ValueRef value;
        if (!input.field(value.offset, value.length))
            return;
        std::string key = m_bytes.substr(keyStart, keyLength);
        if (value.length > 0)
            m_values[std::move(key)] = value;
        else
            m_values.erase(key);
    }
}

std::string WxMmkvReader::getString(const std::string &key) const
{
    const auto found = m_values.find(key);
    if (found == m_values.end())
        return {};
    CodedInput input(std::string_view(m_bytes).substr(found->second.offset, found->second.length));
    size_t start = 0;
    size_t length = 0;
    if (!input.field(start, length))
        return {};
    return m_bytes.substr(found->second.offset + start, length);
}
