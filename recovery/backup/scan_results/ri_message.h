#pragma once

#include "recovery/backup/scan_results/apple_message.h"
#include "recovery/backup/scan_results/recovery_info_base.h"

#include <array>
#include <list>

/// A phone conversation found by a scan. The buffer can carry it; no scanner of this program makes one.
class RI_Message : public RecoveryInfoBase
{
public:
    RI_Message() : RecoveryInfoBase(RecoveryInfoType::Message, defaultFlags) {}

    void serialize(ScanCursor &cursor) const override;
    void deserialize(ScanCursor &cursor) override;

    std::int32_t messageNumber = -1;
    std::array<std::string, 7> messageBytes;
    std::int32_t messageNumber2 = 0;
    std::uint8_t messageByte = 0;
    std::list<std::string> messageList;
    std::int64_t messageValue64 = 0;
    std::list<AppleMessage> messages;
};
