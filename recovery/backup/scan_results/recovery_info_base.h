#pragma once

#include "recovery/backup/scan_results/persistent_obj.h"

#include <cstdint>
#include <string>

/// The kinds of scan result, as the buffer names them.
enum class RecoveryInfoType : std::uint16_t {
    Photo = 0,
    Message = 1,
    TencentWx = 3,
};

/// One scan result as it travels in the scan-result buffer. Each kind begins with its 16-bit type.
class RecoveryInfoBase : public PersistentObj
{
public:
    static constexpr std::int32_t defaultFlags = 4;

    RecoveryInfoBase(RecoveryInfoType type, std::int32_t flags) : type(type), flags(flags) {}
    virtual ~RecoveryInfoBase() = default;

    void serialize(ScanCursor &cursor) const override;
    void deserialize(ScanCursor &cursor) override;

    RecoveryInfoType type;
    std::int32_t flags;
    std::int32_t number = 0;
    std::u16string text1;
    std::u16string text2;
    std::u16string text3;
    std::int64_t value64 = 0;

protected:
    /// Type, flags and number: what every kind writes first.
    void serializeHead(ScanCursor &cursor) const;
    void deserializeHead(ScanCursor &cursor);
};
