#include "recovery/backup/scan_results/apple_message.h"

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
