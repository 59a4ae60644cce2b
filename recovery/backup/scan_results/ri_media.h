#pragma once

#include "recovery/backup/scan_results/recovery_info_base.h"

/// A scan result about a media file: the base fields and two texts.
class RI_Media : public RecoveryInfoBase
{
public:
    using RecoveryInfoBase::RecoveryInfoBase;

    void serialize(ScanCursor &cursor) const override;
    void deserialize(ScanCursor &cursor) override;

    std::u16string mediaText1;
    std::u16string mediaText2;
};
