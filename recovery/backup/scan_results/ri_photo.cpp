#include "recovery/backup/scan_results/ri_photo.h"

void RI_Photo::serialize(ScanCursor &cursor) const
{
    RI_Media::serialize(cursor);
    cursor.writeInt64(photoValue64);
    for (const std::int32_t number : photoNumbers)
        cursor.writeInt32(number);
    cursor.writeString(photoBytes1);
    cursor.writeString(photoBytes2);
    cursor.writeWString(photoText);
}

void RI_Photo::deserialize(ScanCursor &cursor)
{
    RI_Media::deserialize(cursor);
    photoValue64 = cursor.readInt64();
    for (std::int32_t &number : photoNumbers)
        number = cursor.readInt32();
    photoBytes1 = cursor.readString();
    photoBytes2 = cursor.readString();
    photoText = cursor.readWString();
}
