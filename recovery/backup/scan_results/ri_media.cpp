#include "recovery/backup/scan_results/ri_media.h"

void RI_Media::serialize(ScanCursor &cursor) const
{
    RecoveryInfoBase::serialize(cursor);
    cursor.writeWString(mediaText1);
    cursor.writeWString(mediaText2);
}

void RI_Media::deserialize(ScanCursor &cursor)
{
    RecoveryInfoBase::deserialize(cursor);
    mediaText1 = cursor.readWString();
    mediaText2 = cursor.readWString();
}
