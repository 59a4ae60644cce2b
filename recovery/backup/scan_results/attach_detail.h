#pragma once

#include "recovery/backup/scan_results/persistent_obj.h"

#include <string>

/// A detail of a phone message's attachment; in the buffer, one wide string.
class AttachDetail final : public PersistentObj
{
public:
    void serialize(ScanCursor &cursor) const override { cursor.writeWString(text); }
    void deserialize(ScanCursor &cursor) override { text = cursor.readWString(); }

    std::u16string text;
};
