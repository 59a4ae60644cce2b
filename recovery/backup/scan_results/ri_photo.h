#pragma once

#include "recovery/backup/scan_results/ri_media.h"

#include <array>

/// A photo found by a scan. The buffer can carry it; no scanner of this program makes one.
class RI_Photo : public RI_Media
{
public:
    RI_Photo() : RI_Media(RecoveryInfoType::Photo, defaultFlags) {}

    void serialize(ScanCursor &cursor) const override;
    void deserialize(ScanCursor &cursor) override;

    std::int64_t photoValue64 = 0;
    std::array<std::int32_t, 3> photoNumbers{};
    std::string photoBytes1;
    std::string photoBytes2;
    std::u16string photoText;
};
