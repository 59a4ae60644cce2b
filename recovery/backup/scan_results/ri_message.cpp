#include "recovery/backup/scan_results/ri_message.h"

namespace {

// A serialised message is at least a byte, two 64-bit values, an int32 and an empty wide string.
constexpr size_t leastMessageBytes = 1 + 8 + 8 + 4 + 6;

} // namespace

void RI_Message::serialize(ScanCursor &cursor) const
{
    RecoveryInfoBase::serialize(cursor);
    cursor.writeInt32(messageNumber);
    for (const std::string &bytes : messageBytes)
        cursor.writeString(bytes);
    cursor.writeInt32(messageNumber2);
    cursor.writeByte(messageByte);
    cursor.writeStringList(messageList);
    cursor.writeInt64(messageValue64);
    cursor.writeInt32(static_cast<std::int32_t>(messages.size()));
    for (const AppleMessage &message : messages)
        message.serialize(cursor);
}

void RI_Message::deserialize(ScanCursor &cursor)
{
    RecoveryInfoBase::deserialize(cursor);
    messageNumber = cursor.readInt32();
    for (std::string &bytes : messageBytes)
        bytes = cursor.readString();
    messageNumber2 = cursor.readInt32();
    messageByte = cursor.readByte();
    messageList = cursor.readStringList();
    messageValue64 = cursor.readInt64();
    const std::int32_t count = cursor.readInt32();
    if (!cursor.checkCount(count, leastMessageBytes))
        return;
    for (std::int32_t i = 0; i < count && !cursor.failed(); ++i)
        messages.emplace_back().deserialize(cursor);
}
