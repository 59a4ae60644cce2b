#include "recovery/backup/scan_results/recovery_info_base.h"

void RecoveryInfoBase::serializeHead(ScanCursor &cursor) const
{
    cursor.writeInt16(static_cast<std::uint16_t>(type));
    cursor.writeInt32(flags);
    cursor.writeInt32(number);
}

void RecoveryInfoBase::deserializeHead(ScanCursor &cursor)
{
    type = static_cast<RecoveryInfoType>(cursor.readInt16());
    flags = cursor.readInt32();
    number = cursor.readInt32();
}

void RecoveryInfoBase::serialize(ScanCursor &cursor) const
{
    serializeHead(cursor);
    cursor.writeWString(text1);
    cursor.writeWString(text2);
    cursor.writeWString(text3);
    cursor.writeInt64(value64);
}

void RecoveryInfoBase::deserialize(ScanCursor &cursor)
{
    deserializeHead(cursor);
    text1 = cursor.readWString();
    text2 = cursor.readWString();
    text3 = cursor.readWString();
    value64 = cursor.readInt64();
}
