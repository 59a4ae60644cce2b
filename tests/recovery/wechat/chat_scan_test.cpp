#include "recovery/backup/backup_index.h"
#include "recovery/backup/scan_host.h"
#include "recovery/backup/scan_results/recovery_info_list.h"
#include "recovery/backup/scan_results/ri_tencent_wx.h"
#include "recovery/wechat/records/wx_account_map.h"
#include "recovery/wechat/scan_wx.h"
#include "tests/support/files.h"
#include "tools/sample_chats/sample_chats.h"

#include <gtest/gtest.h>

#include <set>

namespace {

class FolderScan : public ScanHost
{
public:
    explicit FolderScan(const std::string &folder) : m_index(std::make_shared<BackupIndex>())
    {
        if (!m_index->load(CVersion("15.0"), folder))
            m_index.reset();
    }

    [[nodiscard]] std::shared_ptr<BackupIndex> backupIndex() const override { return m_index; }

private:
    std::shared_ptr<BackupIndex> m_index;
};

/// Runs the chat scan over a folder and takes the map out of the scan-result buffer, as the chat browser does.
std::unique_ptr<WxAccountMap> scanFolder(const std::string &folder)
{
    FolderScan host(folder);
    ScanWx scanner;
    EXPECT_TRUE(scanner.run(4, &host));
    const std::unique_ptr<char[]> buffer = writeScanResultBuffer(scanner.takeResults());
    RecoveryInfoList records;
    EXPECT_TRUE(readRecoveryInfoList(records, buffer.get(), scanResultBufferSize));
    if (records.size() != 1 || records[0]->type != RecoveryInfoType::TencentWx)
        return nullptr;
    return std::unique_ptr<WxAccountMap>(static_cast<RI_TencentWx &>(*records[0]).accountMap());
}

std::vector<std::pair<int, std::pair<int, int>>> runsOf(const WxMsgIndex &index)
{
    std::vector<std::pair<int, std::pair<int, int>>> runs;
    for (const WxMsgRun &run : index.runs())
        runs.push_back({static_cast<int>(run.kind), {run.first, run.last}});
    return runs;
}

class ChatScan : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        backup = new TempFolder;
        writeChatTestAccount(backup->path());
    }
    static void TearDownTestSuite() { delete backup; }

    static TempFolder *backup;
};

TempFolder *ChatScan::backup = nullptr;

} // namespace

TEST_F(ChatScan, FindsTheAccountsWithTheirProfilesAndChangesNothing)
{
    const auto before = folderContents(backup->path());
    const auto map = scanFolder(backup->path());
    ASSERT_TRUE(map);
    std::set<std::string> names;
    for (const auto &[name, account] : map->accounts())
        names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"wxid_owner", "wxid_old", "wxid_empty"}));

    const WxAccount &owner = *map->find("wxid_owner");
    EXPECT_EQ(owner.self.nickname, "林小满");
    EXPECT_EQ(owner.self.alias, "owner_pub");
    EXPECT_EQ(owner.self.headImgUrl, "http://wx.qlogo.cn/mmhead/owner/132");
    const WxAccount &old = *map->find("wxid_old");
    EXPECT_EQ(old.self.nickname, "老用户");
    EXPECT_EQ(old.self.alias, "old_pub");
    EXPECT_EQ(old.self.headImgUrl, "http://wx.qlogo.cn/mmhead/old2/132");
    EXPECT_EQ(old.sessions.count("wxid_oldfriend"), 1u);
    const WxAccount &empty = *map->find("wxid_empty");
    EXPECT_TRUE(empty.self.nickname.isEmpty());
    EXPECT_TRUE(empty.sessions.empty());
    EXPECT_EQ(folderContents(backup->path()), before);
}

TEST_F(ChatScan, RebuildsAConversationFromEverySource)
{
    const auto map = scanFolder(backup->path());
    ASSERT_TRUE(map);
    WxAccount &owner = *map->find("wxid_owner");
    WxSession &alice = owner.sessions.at("wxid_alice");
    EXPECT_EQ(runsOf(alice.msgIndex),
              (std::vector<std::pair<int, std::pair<int, int>>>{
                  {0, {1, 10}}, {1, {12, 12}}, {3, {13, 13}}, {1, {15, 15}}, {0, {20, 30}}, {3, {40, 41}}}));
    EXPECT_EQ(alice.msgIndex.liveCount, 21);
    EXPECT_EQ(alice.msgIndex.deletedCount, 5);
    EXPECT_EQ(alice.msgIndex.lastDeletedTime, 1700000000 + 60 * 41);
    EXPECT_EQ(alice.contact.remark, "小爱");
    EXPECT_TRUE(alice.contact.has(WxContactFlag::Friend));

    const std::vector<WxChatMsg> *page = alice.queryPage(WxMsgDeletedOnly, 100, 0);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->size(), 5u);
    EXPECT_EQ((*page)[0].Message, "索引里的第十二条");
    EXPECT_EQ((*page)[0].Type, -1);
    EXPECT_EQ((*page)[1].Message, "记录里的第十三条");
    EXPECT_EQ((*page)[4].Message, "我发的第四十一条");
    EXPECT_EQ((*page)[4].Des, 0);
    for (const WxChatMsg &message : *page)
        EXPECT_TRUE(message.deleted);

    WxSession &bob = owner.sessions.at("wxid_bob");
    EXPECT_EQ(runsOf(bob.msgIndex),
              (std::vector<std::pair<int, std::pair<int, int>>>{{0, {1, 5}}, {1, {6, 7}}, {1, {9, 9}}}));
    const std::vector<WxChatMsg> *bobPage = bob.queryPage(WxMsgDeletedOnly, 12, 0);
    ASSERT_NE(bobPage, nullptr);
    ASSERT_EQ(bobPage->size(), 3u);
    EXPECT_EQ((*bobPage)[2].Message, "Bob nine");
}

TEST_F(ChatScan, FlagsEveryKindOfConversation)
{
    const auto map = scanFolder(backup->path());
    ASSERT_TRUE(map);
    WxAccount &owner = *map->find("wxid_owner");
    using F = WxContactFlag;
    const struct {
        std::string userName;
        std::vector<F> has;
        std::vector<F> hasNot;
    } cases[] = {
        {"wxid_alice", {F::Friend}, {F::Deleted, F::SilentStranger}},
        {"1@chatroom", {F::ChatRoom, F::FromRecord}, {F::Friend}},
        {"2@im.chatroom", {F::ChatRoom}, {F::Friend}},
        {"gh_news", {F::Official}, {F::Friend}},
        {"wxid_cert", {F::Official}, {}},
        {"newsapp", {F::Official}, {}},
        {"filehelper", {F::Friend}, {}},
        {"masssendapp", {F::Friend}, {}},
        {"wxid_silent", {F::SilentStranger}, {F::Friend}},
        {"wxid_stranger", {F::Friend, F::Deleted}, {F::SilentStranger}},
        {"wxid_recorded", {F::Friend, F::Deleted, F::FromRecord}, {}},
        {"wxid_lsmonly", {F::Friend, F::Deleted, F::FromRecord}, {}},
        {"wxid_owner", {F::Owner, F::Friend}, {}},
        {"x@openim", {F::Friend}, {}},
        {"wxid_unknown1", {F::Unknown, F::Deleted}, {}},
    };
    for (const auto &testCase : cases) {
        const auto found = owner.sessions.find(testCase.userName);
        ASSERT_NE(found, owner.sessions.end()) << testCase.userName;
        for (const F flag : testCase.has)
            EXPECT_TRUE(found->second.contact.has(flag)) << testCase.userName << " " << static_cast<int>(flag);
        for (const F flag : testCase.hasNot)
            EXPECT_FALSE(found->second.contact.has(flag)) << testCase.userName << " " << static_cast<int>(flag);
    }
    EXPECT_EQ(owner.sessions.count("brandsessionholder"), 0u);
    EXPECT_EQ(owner.sessions.count("wxid_toolong"), 0u);
    EXPECT_EQ(owner.sessions.at("wxid_unknown1").contact.md5, chatHash("wxid_orphan"));

    // A deleted contact's live messages count as deleted and show only under that filter.
    WxMsgIndex &stranger = owner.sessions.at("wxid_stranger").msgIndex;
    EXPECT_EQ(stranger.count(WxMsgExistingOnly), 0);
    EXPECT_EQ(stranger.count(WxMsgDeletedOnly), 3);
    EXPECT_FALSE(stranger.queryPage(WxMsgExistingOnly, 5, 0));

    WxSession &room = owner.sessions.at("1@chatroom");
    const std::vector<WxChatMsg> *roomPage = room.queryPage(WxMsgAll, 10, 0);
    ASSERT_NE(roomPage, nullptr);
    ASSERT_EQ(roomPage->size(), 4u);
    EXPECT_EQ((*roomPage)[3].Message, "wxid_bob:\n记得带水");
    EXPECT_EQ(room.senderContact((*roomPage)[0].senderUserName()), &owner.sessions.at("wxid_alice").contact);
    EXPECT_EQ(room.senderContact((*roomPage)[1].senderUserName()), nullptr);
}
