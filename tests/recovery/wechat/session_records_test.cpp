#include "recovery/backup/backup_index.h"
#include "recovery/wechat/sessions/wx_lsm_data_store.h"
#include "recovery/wechat/sessions/wx_session_data_store.h"
#include "tests/support/files.h"
#include "tools/sample_chats/chat_file_bytes.h"

#include <gtest/gtest.h>

namespace {

using RecordFields = SessionRecordFields;

std::string sessionRecord(RecordFields fields)
{
    if (fields.user.empty())
        fields.user = "wxid_alice";
    if (fields.text.empty())
        fields.text = "last words";
    return sessionRecordBytes(fields);
}

std::string lsmEntry(std::string_view key, std::string_view value)
{
    return lsmEntryBytes(key, value);
}

RecordFields alice()
{
    return {.user = "wxid_alice",
            .alias = "alice_pub",
            .nickname = "Alice",
            .remark = "Ally",
            .type = 3,
            .address = "https://example.org/head/132",
            .localId = 30,
            .time = 1700000000,
            .text = "last words"};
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
    RecordFields fields = alice();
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
    const std::string whole = sessionRecord(alice());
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
    RecordFields tail = alice();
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
    RecordFields first = alice();
    RecordFields second = alice();
    second.text = "a later file";
    RecordFields bob = alice();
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
    RecordFields ten = alice();
    ten.localId = 10;
    RecordFields tenAgain = ten;
    tenAgain.text = "repeated";
    RecordFields eleven = alice();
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
