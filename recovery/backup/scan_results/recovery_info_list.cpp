#include "recovery/backup/scan_results/recovery_info_list.h"

#include "recovery/backup/scan_results/ri_message.h"
#include "recovery/backup/scan_results/ri_photo.h"
#include "recovery/backup/scan_results/ri_tencent_wx.h"

namespace {

// The smallest record: type, flags, number and the map's address.
constexpr size_t leastRecordBytes = 2 + 4 + 4 + 8;

std::unique_ptr<RecoveryInfoBase> makeRecord(std::uint16_t type)
{
    switch (static_cast<RecoveryInfoType>(type)) {
    case RecoveryInfoType::Photo: return std::make_unique<RI_Photo>();
    case RecoveryInfoType::Message: return std::make_unique<RI_Message>();
    case RecoveryInfoType::TencentWx: return std::make_unique<RI_TencentWx>();
    }
    return nullptr;
}

} // namespace

bool readRecoveryInfoList(RecoveryInfoList &records, const char *buffer, size_t length)
{
    ScanCursor cursor(buffer, length);
    const std::int32_t count = cursor.readInt32();
    if (!cursor.checkCount(count, leastRecordBytes))
        return false;
    for (std::int32_t i = 0; i < count; ++i) {
        std::uint16_t type = 0;
        if (!cursor.peekInt16(type))
            return false;
        std::unique_ptr<RecoveryInfoBase> record = makeRecord(type);
        if (!record)
            return false;
        record->deserialize(cursor);
        if (cursor.failed())
            return false;
        records.push_back(std::move(record));
    }
    return true;
}

namespace {

void writeRecords(const RecoveryInfoList &records, ScanCursor &cursor)
{
    cursor.writeInt32(static_cast<std::int32_t>(records.size()));
    for (const auto &record : records)
        record->serialize(cursor);
}

} // namespace

size_t scanResultBufferLength(const RecoveryInfoList &records)
{
    ScanCursor cursor = ScanCursor::measuring();
    writeRecords(records, cursor);
    return cursor.offset();
}

bool writeScanResultBuffer(const RecoveryInfoList &records, char *buffer, size_t length)
{
    ScanCursor cursor(buffer, length);
    writeRecords(records, cursor);
    return !cursor.failed();
}

std::vector<char> writeScanResultBuffer(const RecoveryInfoList &records)
{
    std::vector<char> buffer(scanResultBufferLength(records));
    writeScanResultBuffer(records, buffer.data(), buffer.size());
    return buffer;
}

void discardScanResultBuffer(const char *buffer, size_t length)
{
    if (!buffer)
        return;
    RecoveryInfoList records;
    readRecoveryInfoList(records, buffer, length);
    discardScanResults(records);
}

void discardScanResults(RecoveryInfoList &records)
{
    for (const auto &record : records) {
        if (record->type == RecoveryInfoType::TencentWx)
            static_cast<RI_TencentWx &>(*record).releaseAccountMap();
    }
    records.clear();
}
