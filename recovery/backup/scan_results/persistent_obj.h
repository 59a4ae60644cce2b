#pragma once

#include "recovery/backup/scan_results/scan_cursor.h"

/// Something that writes its fields into a scan-result buffer and reads them back in the same order.
class PersistentObj
{
public:
    virtual void serialize(ScanCursor &cursor) const = 0;
    virtual void deserialize(ScanCursor &cursor) = 0;

protected:
    ~PersistentObj() = default;
};
