#include "recovery/backup/scan_results/apple_message.h"

namespace {

// A serialised message is at least a byte, two 64-bit values, an int32 and an empty wide string.
constexpr size_t leastMessageBytes = 1 + 8 + 8 + 4 + 6;

} // namespace

void AppleMessage::serialize(ScanCursor &cursor) const
{
    cursor.writeByte(byteValue);
    cursor.writeInt64(value64a);
    cursor.writeInt64(value64b);
    cursor.writeInt32(number);
    cursor.writeWString(text);
}

void AppleMessage::deserialize(ScanCursor &cursor)
{
    byteValue = cursor.readByte();
    value64a = cursor.readInt64();
    value64b = cursor.readInt64();
    number = cursor.readInt32();
    text = cursor.readWString();
}

void writeAppleMessageList(ScanCursor &cursor, const std::list<AppleMessage> &messages)
{
    cursor.writeInt32(static_cast<std::int32_t>(messages.size()));
    for (const AppleMessage &message : messages)
        message.serialize(cursor);
}

std::list<AppleMessage> readAppleMessageList(ScanCursor &cursor)
{
    std::list<AppleMessage> messages;
    const std::int32_t count = cursor.readInt32();
    if (!cursor.checkCount(count, leastMessageBytes))
        return messages;
    for (std::int32_t i = 0; i < count && !cursor.failed(); ++i)
        messages.emplace_back().deserialize(cursor);
    return messages;
}
