#include "recovery/wechat/sessions/wx_session_record.h"

#include <QString>

#include <array>

namespace {

constexpr int maxVarintBytes = 10;
constexpr size_t maxAliasLength = 64;
constexpr unsigned char aliasRejectByte = 0x38;
constexpr std::uint32_t certificationLowBits = 7;

/// One walk over a record's bytes. The last `trailerSize` bytes count as outside the data for the end test and for
/// strings, but varints and skipped fields may still reach into them.
class RecordWalk
{
public:
    RecordWalk(std::string_view data, WxSessionRecord &record)
        : m_start(reinterpret_cast<const unsigned char *>(data.data())),
          m_end(m_start + data.size()),
          m_cursor(m_start),
          m_record(record)
    {
    }

    bool run();

private:
    enum Mark { IdMark = 1, TypeMark = 2, TextMark = 4, Key96Mark = 8, AllMarks = 15 };

    [[nodiscard]] std::int64_t size() const { return m_end - m_start; }
    [[nodiscard]] std::int64_t position() const { return WxSessionRecord::trailerSize + (m_cursor - m_start); }
    [[nodiscard]] bool atEnd() const { return position() >= size(); }

    bool varint(std::uint64_t &value) { return readVarint64(m_cursor, m_end, value); }
    bool skipVarint()
    {
        std::uint64_t ignored = 0;
        return varint(ignored);
    }
    bool varint32(std::int32_t &value)
    {
        std::uint32_t raw = 0;
        if (!readVarint32(m_cursor, m_end, raw))
            return false;
        value = static_cast<std::int32_t>(raw);
        return true;
    }
    bool skipField()
    {
        std::uint64_t length = 0;
        if (!varint(length) || length > static_cast<std::uint64_t>(m_end - m_cursor))
            return false;
        m_cursor += length;
        return true;
    }
    /// A string that would end within the trailer reads as empty, and the walk goes on at its first byte.
    bool string(std::string &text)
    {
        std::uint64_t length = 0;
        if (!varint(length))
            return false;
        text.clear();
        if (position() < size() && length < static_cast<std::uint64_t>(size() - position())) {
            text.assign(reinterpret_cast<const char *>(m_cursor), length);
            m_cursor += length;
        }
        return true;
    }
    bool wide(QString &text)
    {
        std::string bytes;
        if (!string(bytes))
            return false;
        text = QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size()));
        return true;
    }
    bool alias();
    bool remark();
    bool act(unsigned char key, int occurrence);

    const unsigned char *m_start;
    const unsigned char *m_end;
    const unsigned char *m_cursor;
    WxSessionRecord &m_record;
    std::array<int, 256> keyCounts{};
    int m_marks = 0;
    bool m_senderFromKey82 = false;
};

bool RecordWalk::alias()
{
    const unsigned char *fieldStart = m_cursor;
    std::uint64_t length = 0;
    if (!varint(length))
        return false;
    const bool rejected = m_cursor >= m_end || *m_cursor == aliasRejectByte || length > maxAliasLength;
    if (rejected)
        return true; // entered: the field's bytes are walked next
    m_cursor = fieldStart;
    return wide(m_record.contact.alias);
}

bool RecordWalk::remark()
{
    const int key10 = keyCounts[10];
    const int occurrence = keyCounts[50];
    if ((key10 == 1 && occurrence == 1) || (key10 != 1 && keyCounts[32] == 0 && occurrence == 0))
        return wide(m_record.contact.remark);
    return skipField();
}

bool RecordWalk::act(unsigned char key, int occurrence)
{
    std::string ignored;
    switch (key) {
    case 8:
    case 32:
    case 40:
    case 48:
    case 64:
    case 72: return skipVarint();
    case 10:
        if (occurrence == 2)
            return string(m_record.contact.userName);
        return skipVarint();
    case 16: m_marks |= IdMark; return varint32(m_record.msg.MesLocalID);
    case 18:
        if (occurrence == 0)
            return alias();
        return skipVarint();
    case 24:
        if (occurrence == 1) {
            m_marks |= TypeMark;
            return varint32(m_record.msg.Type);
        }
        return skipVarint();
    case 26:
    case 42:
    case 58:
    case 106:
    case 122: return skipField();
    case 34: return wide(m_record.contact.nickname);
    case 50: return remark();
    case 56: {
        std::uint64_t time = 0;
        if (!varint(time))
            return false;
        m_record.msg.CreateTime = static_cast<std::int64_t>(time);
        return true;
    }
    case 66:
        if (m_senderFromKey82)
            return skipField();
        return string(m_record.sender);
    case 74: return string(ignored);
    case 80:
        if (occurrence == 0)
            return varint32(m_record.contact.type);
        return skipVarint();
    case 82:
        if (!string(ignored))
            return false;
        if (!ignored.empty()) {
            m_record.sender = ignored;
            m_senderFromKey82 = true;
        }
        return true;
    case 88: {
        if (occurrence == 0)
            return skipVarint();
        std::int32_t value = 0;
        if (!varint32(value))
            return false;
        if ((static_cast<std::uint32_t>(value) & certificationLowBits) == 0)
            m_record.certificationFlag = value;
        return true;
    }
    case 90: m_marks |= TextMark; return string(m_record.msg.Message);
    case 96: m_marks |= Key96Mark; return skipVarint();
    case 98:
        if (occurrence == 0)
            return string(ignored);
        return skipField();
    case 114:
        if (occurrence == 0)
            return string(m_record.contact.headImgUrl);
        return skipField();
    // Two-byte keys: the second byte is a varint of its own.
    case 128:
    case 168:
    case 208: return skipVarint() && skipVarint();
    case 138:
    case 154:
    case 162:
    case 170:
    case 186:
    case 194:
    case 202:
    case 226:
    case 242:
    case 250: return skipVarint() && skipField();
    // Here the second key byte is read as the field's length.
    case 130:
    case 136:
    case 160:
    case 176:
    case 184:
    case 192:
    case 200:
    case 218:
    case 232: return skipField();
    default: return false;
    }
}

bool RecordWalk::run()
{
    while (!atEnd()) {
        const unsigned char key = *m_cursor++;
        if (!act(key, keyCounts[key]))
            return false;
        ++keyCounts[key];
        if (m_marks == AllMarks)
            return true;
    }
    return false;
}

} // namespace

bool readVarint64(const unsigned char *&cursor, const unsigned char *end, std::uint64_t &value)
{
    value = 0;
    const unsigned char *position = cursor;
    for (int i = 0; i < maxVarintBytes && position < end; ++i) {
        const unsigned char byte = *position++;
        value |= std::uint64_t{byte & 0x7Fu} << (7 * i);
        if (byte < 0x80) {
            cursor = position;
            return true;
        }
    }
    return false;
}

bool readVarint32(const unsigned char *&cursor, const unsigned char *end, std::uint32_t &value)
{
    std::uint64_t wide = 0;
    if (!readVarint64(cursor, end, wide))
        return false;
    value = static_cast<std::uint32_t>(wide);
    return true;
}

bool WxSessionRecord::parse(std::string_view data)
{
    return RecordWalk(data, *this).run();
}

void WxSessionRecord::setDirection(const std::string &accountUserName)
{
    msg.Des = sender == accountUserName ? 0 : 1;
}
