#include "recovery/backup/scan_results/ri_message.h"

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
    writeAppleMessageList(cursor, messages);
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
    messages = readAppleMessageList(cursor);
}
