#pragma once

#include "recovery/backup/scan_results/persistent_obj.h"

#include <string>

/// An attachment of a phone message; in the buffer, one byte string.
class Attachment final : public PersistentObj
{
public:
    void serialize(ScanCursor &cursor) const override { cursor.writeString(bytes); }
    void deserialize(ScanCursor &cursor) override { bytes = cursor.readString(); }

    std::string bytes;
};
