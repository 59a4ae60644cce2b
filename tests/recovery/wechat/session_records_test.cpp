#include "recovery/backup/backup_index.h"
#include "recovery/wechat/sessions/wx_lsm_data_store.h"
#include "recovery/wechat/sessions/wx_session_data_store.h"
#include "tests/support/files.h"

#include <gtest/gtest.h>

namespace {

std::string varint(std::uint64_t value)
{
    std::string bytes;
    do {
        const auto low = static_cast<unsigned char>(value & 0x7F);
        value >>= 7;
        bytes += static_cast<char>(value ? low | 0x80 : low);
    } while (value);
    return bytes;
}

std::string field(char key, std::string_view value)
{
    return std::string(1, key) + varint(value.size()) + std::string(value);
}

struct RecordFields {
    std::string user = "wxid_alice";
    std::string alias = "alice_pub";
    std::string nickname = "Alice";
    std::string remark = "Ally";
    std::uint64_t type = 3;
    std::uint64_t certification = 0;
    std::string address = "https://example.org/head/132";
    std::uint64_t localId = 30;
    std::uint64_t messageType = 1;
    std::uint64_t time = 1700000000;
    std::string sender;
    std::string text = "last words";
};

/// A record as the app writes it: the peer first, then the last message, then ten bytes of trailer.
std::string sessionRecord(const RecordFields &f)
{
    return std::string("\x0A\x00\x0A\x00", 4) + field('\x0A', f.user) + field('\x12', f.alias) +
           field('\x22', f.nickname) + field('\x32', f.remark) + "\x50" + varint(f.type) + std::string("\x58\x00", 2) +
           "\x58" + varint(f.certification) + field('\x72', f.address) + "\x10" + varint(f.localId) +
           std::string("\x18\x00", 2) + "\x18" + varint(f.messageType) + "\x38" + varint(f.time) +
           field('\x52', f.sender) + field('\x5A', f.text) + std::string("\x60\x00", 2) + std::string(10, '\0');
}

std::string lsmEntry(std::string_view key, std::string_view value)
{
    std::string header(40, '\0');
    for (const auto length : {key.size(), value.size()}) {
        for (int i = 0; i < 4; ++i)
            header += static_cast<char>((length >> (8 * i)) & 0xFF);
    }
    return header + std::string(key) + std::string(value);
}

const std::string accountHash(32, 'c');

BackupFileEntry entryFor(const TempFolder &folder, const std::string &relativePath, const std::string &content)
{
    BackupFileEntry entry;
    entry.domain = "AppDomain-com.tencent.xin";
    entry.relativePath = relativePath;
    entry.storedPath = folder.write(std::to_string(std::hash<std::string>{}(relativePath)), content);
    return entry;
}

std::string sessionDataPath(char first = 'a', size_t tailLength = 30)
{
    return "Documents/" + accountHash + "/session/data/" + std::string(2, first) + "/" + std::string(tailLength, 'f');
}

} // namespace

TEST(WxSessionRecord, ReadsThePeerAndTheLastMessage)
{
    RecordFields fields;
    fields.certification = 24;
    fields.sender = "wxid_owner";
    WxSessionRecord record;
    ASSERT_TRUE(record.parse(sessionRecord(fields)));
    EXPECT_EQ(record.contact.userName, "wxid_alice");
    EXPECT_EQ(record.contact.alias, "alice_pub");
    EXPECT_EQ(record.contact.nickname, "Alice");
    EXPECT_EQ(record.contact.remark, "Ally");
    EXPECT_EQ(record.contact.type, 3);
    EXPECT_EQ(record.contact.headImgUrl, "https://example.org/head/132");
    EXPECT_EQ(record.certificationFlag, 24);
    EXPECT_EQ(record.msg.MesLocalID, 30);
    EXPECT_EQ(record.msg.Type, 1);
    EXPECT_EQ(record.msg.CreateTime, 1700000000);
    EXPECT_EQ(record.msg.Message, "last words");
    record.setDirection("wxid_owner");
    EXPECT_EQ(record.msg.Des, 0);
    record.setDirection("wxid_other");
    EXPECT_EQ(record.msg.Des, 1);
}

TEST(WxSessionRecord, RefusesDataThatIsCutOrUnknown)
{
    const std::string whole = sessionRecord({});
    WxSessionRecord record;
    EXPECT_FALSE(record.parse(whole.substr(0, whole.size() - 14))) << "the key-96 mark is missing";
    EXPECT_FALSE(WxSessionRecord().parse(std::string("\x0A\x00\x07", 3) + std::string(20, '\0'))) << "unknown key";
    EXPECT_FALSE(WxSessionRecord().parse(std::string("\x1A\x7F", 2) + std::string(20, '\0'))) << "field too long";
    EXPECT_FALSE(WxSessionRecord().parse(std::string(12, '\x08') + std::string(11, '\xFF'))) << "endless varint";

    // A third key 24 leaves the type of the second one.
    std::string thrice = whole;
    const std::string typeFields = std::string("\x18\x00\x18\x01", 4);
    thrice.replace(thrice.find(typeFields), typeFields.size(), std::string("\x18\x00\x18\x01\x18\x05", 6));
    ASSERT_TRUE(record.parse(thrice));
    EXPECT_EQ(record.msg.Type, 1);

    // A text that would end inside the trailer reads as empty, and the walk goes on inside it.
    RecordFields tail;
    tail.text = std::string("\x60\x00", 2);
    std::string nearEnd = sessionRecord(tail);
    nearEnd.resize(nearEnd.size() - 12);
    nearEnd += std::string(9, '\0');
    WxSessionRecord cutText;
    EXPECT_TRUE(cutText.parse(nearEnd));
    EXPECT_EQ(cutText.msg.Message, "");
}

TEST(WxSessionDataStore, ReadsOnlyRecordFilesOfAnAccountAndKeepsTheFirst)
{
    TempFolder folder;
    WxSessionDataStore store;
    RecordFields first;
    RecordFields second;
    second.text = "a later file";
    RecordFields bob;
    bob.user = "wxid_bob";
    bob.sender = "wxid_owner";
    store.addFile(entryFor(folder, sessionDataPath('a'), sessionRecord(first)));
    store.addFile(entryFor(folder, sessionDataPath('b'), sessionRecord(second)));
    store.addFile(entryFor(folder, sessionDataPath('c'), sessionRecord(bob)));
    std::string wrongSeparator = sessionDataPath('d');
    wrongSeparator[58] = 'x';
    for (const std::string &ignored : {sessionDataPath('e', 29), sessionDataPath('e', 31), wrongSeparator})
        store.addFile(entryFor(folder, ignored, sessionRecord(RecordFields{.user = "wxid_wrong"})));
    store.addFile(entryFor(folder, sessionDataPath('f'), std::string(9, '\x08')));

    EXPECT_EQ(store.attach(std::string(32, 'd'), "wxid_owner"), nullptr);
    WxSessionRecordMap *records = store.attach(accountHash, "wxid_owner");
    ASSERT_NE(records, nullptr);
    ASSERT_EQ(records->size(), 2u);
    EXPECT_EQ(records->at("wxid_alice").msg.Message, "last words");
    EXPECT_EQ(records->at("wxid_alice").msg.Des, 1);
    EXPECT_EQ(records->at("wxid_bob").msg.Des, 0);
}

TEST(WxLsmDataStore, WalksEntriesPastBadOnesUntilTheFileEnds)
{
    TempFolder folder;
    RecordFields ten;
    ten.localId = 10;
    RecordFields tenAgain = ten;
    tenAgain.text = "repeated";
    RecordFields eleven;
    eleven.localId = 11;
    const std::string content = lsmEntry("wxid_alice", sessionRecord(ten)) + lsmEntry("wxid_alice", "") +
                                lsmEntry("wxid_alice", "garbage") + lsmEntry("wxid_alice", sessionRecord(tenAgain)) +
                                lsmEntry("wxid_alice", sessionRecord(eleven)) +
                                lsmEntry("wxid_alice", sessionRecord(RecordFields{.localId = 12})).substr(0, 80);
    const std::string level = "Documents/" + accountHash + "/session/lsm_data/level0/1.dat";
    const std::string other = "Documents/" + accountHash + "/session/lsm_data/other/1.dat";
    EXPECT_EQ(lsmAccountMd5FromPath(level), accountHash);
    EXPECT_EQ(lsmAccountMd5FromPath(other), "");

    WxLsmDataStore store;
    store.addFile(entryFor(folder, level, content));
    store.addFile(entryFor(folder, other, lsmEntry("wxid_other", sessionRecord({}))));
    WxLsmRecordMap *records = store.attach(accountHash, "wxid_owner");
    ASSERT_NE(records, nullptr);
    ASSERT_EQ(records->size(), 1u);
    const auto &alice = records->at("wxid_alice");
    ASSERT_EQ(alice.size(), 2u);
    EXPECT_EQ(alice.at(10).msg.Message, "last words");
    EXPECT_EQ(alice.at(11).msg.Des, 1);
}
