#include "recovery/backup/scan_results/recovery_info_list.h"
#include "recovery/backup/scan_results/ri_message.h"
#include "recovery/backup/scan_results/ri_photo.h"
#include "recovery/backup/scan_results/ri_tencent_wx.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

std::string written(void (*write)(ScanCursor &))
{
    char bytes[64] = {};
    ScanCursor cursor(bytes, sizeof bytes);
    write(cursor);
    return std::string(bytes, cursor.offset());
}

int releasedMaps = 0;

} // namespace

TEST(ScanCursor, WritesStringsWithLengthAndNul)
{
    EXPECT_EQ(written([](ScanCursor &c) { c.writeString("ab"); }), std::string("\x03\0\0\0ab\0", 7));
    EXPECT_EQ(written([](ScanCursor &c) { c.writeWString(u"ab"); }), std::string("\x06\0\0\0a\0b\0\0\0", 10));
    EXPECT_EQ(written([](ScanCursor &c) { c.writeString(""); }), std::string("\x01\0\0\0\0", 5));
}

TEST(ScanCursor, StopsAtTheEndOfTheBuffer)
{
    char small[6] = {};
    ScanCursor writer(small, sizeof small);
    writer.writeString("abc");
    EXPECT_TRUE(writer.failed());

    // A stored length past the end, or a list count that the bytes cannot hold, gives nothing.
    const std::string longLength("\x40\0\0\0ab", 6);
    ScanCursor reader(longLength.data(), longLength.size());
    EXPECT_EQ(reader.readString(), "");
    EXPECT_TRUE(reader.failed());
    const std::string hugeList("\xFF\xFF\xFF\x7F", 4);
    ScanCursor listReader(hugeList.data(), hugeList.size());
    EXPECT_TRUE(listReader.readStringList().empty());
    EXPECT_TRUE(listReader.failed());

    // The stored length, not the text, decides where the next field begins.
    const std::string padded("\x05\0\0\0a\0zz\0\x07", 10);
    ScanCursor skipping(padded.data(), padded.size());
    EXPECT_EQ(skipping.readString(), "a");
    EXPECT_EQ(skipping.readByte(), 7);
}

TEST(ScanResultBuffer, CarriesTheChatMapAsAnAddress)
{
    auto *map = reinterpret_cast<WxAccountMap *>(0x1122334455667788);
    RecoveryInfoList records;
    records.push_back(std::make_unique<RI_TencentWx>());
    static_cast<RI_TencentWx &>(*records.back()).setAccountMap(map);
    const std::vector<char> buffer = writeScanResultBuffer(records);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()),
              std::string("\x01\0\0\0\x03\0\x04\0\0\0\0\0\0\0\x88\x77\x66\x55\x44\x33\x22\x11", 22));
    char tooShort[21];
    EXPECT_FALSE(writeScanResultBuffer(records, tooShort, sizeof tooShort));

    RecoveryInfoList read;
    ASSERT_TRUE(readRecoveryInfoList(read, buffer.data(), buffer.size()));
    ASSERT_EQ(read.size(), 1u);
    ASSERT_EQ(read[0]->type, RecoveryInfoType::TencentWx);
    EXPECT_EQ(static_cast<RI_TencentWx &>(*read[0]).accountMap(), map);

    RecoveryInfoList none;
    const char zero[4] = {};
    EXPECT_TRUE(readRecoveryInfoList(none, zero, sizeof zero));
    EXPECT_TRUE(none.empty());
}

TEST(ScanResultBuffer, RoundTripsEveryKindAndKeepsWhatPrecedesABadRecord)
{
    RecoveryInfoList records;
    auto photo = std::make_unique<RI_Photo>();
    photo->text1 = u"照片";
    photo->mediaText2 = u"m";
    photo->photoNumbers = {1, 2, 3};
    photo->photoBytes2 = "bytes";
    auto message = std::make_unique<RI_Message>();
    message->messageBytes[6] = "seven";
    message->messageList = {"a", "b"};
    message->messages.emplace_back().text = u"hi";
    records.push_back(std::move(photo));
    records.push_back(std::move(message));
    const std::vector<char> buffer = writeScanResultBuffer(records);
    ASSERT_EQ(buffer.size(), scanResultBufferLength(records));

    RecoveryInfoList read;
    ASSERT_TRUE(readRecoveryInfoList(read, buffer.data(), buffer.size()));
    ASSERT_EQ(read.size(), 2u);
    const auto &readPhoto = static_cast<RI_Photo &>(*read[0]);
    EXPECT_EQ(readPhoto.text1, u"照片");
    EXPECT_EQ(readPhoto.mediaText2, u"m");
    EXPECT_EQ(readPhoto.photoNumbers[2], 3);
    EXPECT_EQ(readPhoto.photoBytes2, "bytes");
    const auto &readMessage = static_cast<RI_Message &>(*read[1]);
    EXPECT_EQ(readMessage.messageNumber, -1);
    EXPECT_EQ(readMessage.messageBytes[6], "seven");
    EXPECT_EQ(readMessage.messageList, (std::list<std::string>{"a", "b"}));
    ASSERT_EQ(readMessage.messages.size(), 1u);
    EXPECT_EQ(readMessage.messages.front().text, u"hi");

    // An unknown type, or a buffer that ends inside a record, keeps the records before it.
    char bytes[256] = {};
    ScanCursor writer(bytes, sizeof bytes);
    writer.writeInt32(2);
    read[0]->serialize(writer);
    const size_t photoEnd = writer.offset();
    writer.writeInt16(9);
    RecoveryInfoList unknownType;
    EXPECT_FALSE(readRecoveryInfoList(unknownType, bytes, writer.offset()));
    EXPECT_EQ(unknownType.size(), 1u);
    RecoveryInfoList cut;
    EXPECT_FALSE(readRecoveryInfoList(cut, bytes, photoEnd - 1));
    EXPECT_TRUE(cut.empty());
}

TEST(ScanResultBuffer, DiscardingFreesTheCarriedMap)
{
    RI_TencentWx::setMapReleaser([](WxAccountMap *) { ++releasedMaps; });
    RecoveryInfoList records;
    records.push_back(std::make_unique<RI_TencentWx>());
    static_cast<RI_TencentWx &>(*records.back()).setAccountMap(reinterpret_cast<WxAccountMap *>(&releasedMaps));
    const std::vector<char> buffer = writeScanResultBuffer(records);
    discardScanResultBuffer(buffer.data(), buffer.size());
    EXPECT_EQ(releasedMaps, 1);
    discardScanResults(records);
    EXPECT_EQ(releasedMaps, 2);
    EXPECT_TRUE(records.empty());
    RI_TencentWx::setMapReleaser(nullptr);
}
