#pragma once

#include "recovery/backup/scan_results/attach_detail.h"
#include "recovery/backup/scan_results/attachment.h"

#include <cstdint>
#include <list>
#include <string>

/// One phone message inside a message scan result. Its attachments stay out of the buffer.
class AppleMessage final : public PersistentObj
{
public:
    void serialize(ScanCursor &cursor) const override;
    void deserialize(ScanCursor &cursor) override;

    std::uint8_t byteValue = 0;
    std::int64_t value64a = 0;
    std::int64_t value64b = 0;
    std::int32_t number = 0;
    std::u16string text;
    std::list<Attachment> attachments;
    std::list<AttachDetail> attachDetails;
};

/// A message list in the buffer: its count as an int32, then each message.
void writeAppleMessageList(ScanCursor &cursor, const std::list<AppleMessage> &messages);
/// Reads a message list; what a damaged count or message leaves out is missing, and the cursor says it failed.
[[nodiscard]] std::list<AppleMessage> readAppleMessageList(ScanCursor &cursor);
