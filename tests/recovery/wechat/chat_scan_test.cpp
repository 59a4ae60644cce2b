#include "recovery/backup/backup_index.h"
#include "recovery/backup/digests.h"
#include "recovery/backup/scan_host.h"
#include "recovery/backup/scan_results/recovery_info_list.h"
#include "recovery/backup/scan_results/ri_tencent_wx.h"
#include "recovery/backup/stored_file.h"
#include "recovery/wechat/damaged_chat_reads.h"
#include "recovery/wechat/records/wx_account_map.h"
#include "recovery/wechat/scan_wx.h"
#include "tests/recovery/wechat/folder_scan.h"
#include "tests/support/files.h"
#include "tests/support/sqlite_files.h"
#include "tools/sample_backup/property_lists.h"
#include "tools/sample_backup/sample_database.h"
#include "tools/sample_chats/chat_file_bytes.h"
#include "tools/sample_chats/sample_backup_files.h"
#include "tools/sample_chats/sample_chats.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string_view>
#include <utility>

namespace {

/// Runs the chat scan over a folder and takes the map out of the scan-result buffer, as the chat browser does.
std::unique_ptr<WxAccountMap> scanFolder(const std::string &folder)
{
    FolderScan host(folder);
    ScanWx scanner;
    EXPECT_TRUE(scanner.run(4, &host));
    const std::vector<char> buffer = writeScanResultBuffer(scanner.takeResults());
    RecoveryInfoList records;
    EXPECT_TRUE(readRecoveryInfoList(records, buffer.data(), buffer.size()));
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
    EXPECT_EQ(runsOf(alice.msgIndex), (std::vector<std::pair<int, std::pair<int, int>>>{{0, {1, 10}},
                                                                                        {4, {11, 11}},
                                                                                        {1, {12, 12}},
                                                                                        {3, {13, 13}},
                                                                                        {1, {15, 15}},
                                                                                        {4, {17, 17}},
                                                                                        {0, {20, 30}},
                                                                                        {3, {40, 41}}}));
    EXPECT_EQ(alice.msgIndex.liveCount, 21);
    EXPECT_EQ(alice.msgIndex.deletedCount, 7);
    EXPECT_EQ(alice.msgIndex.lastDeletedTime, 1700000000 + 60 * 41);
    EXPECT_EQ(alice.contact.remark, "小爱");
    EXPECT_TRUE(alice.contact.has(WxContactFlag::Friend));

    const std::vector<WxChatMsg> *page = alice.queryPage(WxMsgDeletedOnly, 100, 0);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->size(), 7u);
    // A carved message comes back whole: text, time and local ID.
    EXPECT_EQ((*page)[0].Message, "被删的第十一条");
    EXPECT_EQ((*page)[0].CreateTime, 1700000000 + 60 * 11);
    EXPECT_EQ((*page)[0].MesLocalID, 11);
    EXPECT_EQ((*page)[1].Message, "索引里的第十二条");
    EXPECT_EQ((*page)[1].Type, -1);
    EXPECT_EQ((*page)[2].Message, "记录里的第十三条");
    EXPECT_EQ((*page)[4].Message, "被删的第十七条");
    EXPECT_EQ((*page)[6].Message, "我发的第四十一条");
    EXPECT_EQ((*page)[6].Des, 0);
    for (const WxChatMsg &message : *page)
        EXPECT_TRUE(message.deleted);

    WxSession &bob = owner.sessions.at("wxid_bob");
    EXPECT_EQ(runsOf(bob.msgIndex),
              (std::vector<std::pair<int, std::pair<int, int>>>{{0, {1, 5}}, {1, {6, 7}}, {4, {8, 8}}, {1, {9, 9}}}));
    const std::vector<WxChatMsg> *bobPage = bob.queryPage(WxMsgDeletedOnly, 12, 0);
    ASSERT_NE(bobPage, nullptr);
    ASSERT_EQ(bobPage->size(), 4u);
    EXPECT_EQ((*bobPage)[2].Message, "Bob eight, deleted");
    EXPECT_EQ((*bobPage)[2].MesLocalID, 8);
    EXPECT_EQ((*bobPage)[3].Message, "Bob nine");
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
        {"wxid_gone", {F::Deleted, F::DeletedContact}, {F::Unknown}},
        {"wxid_unknown2", {F::Unknown, F::Deleted}, {}},
        {"wxid_unknown3", {F::Unknown, F::Deleted}, {}},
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
    EXPECT_EQ(owner.sessions.at("wxid_gone").contact.nickname, "已删除联系人1");
    EXPECT_EQ(owner.sessions.at("wxid_unknown3").contact.md5, chatHash("wxid_orphan"));
    // Carved entries of an unknown user, one ID twice: each row is listed.
    EXPECT_EQ(owner.sessions.at("wxid_unknown2").msgIndex.count(WxMsgDeletedOnly), 4);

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

namespace {

/// Every message of a conversation under a filter, read page by page.
std::vector<std::pair<std::int32_t, std::string>> pagedMessages(WxSession &session, int filter, int pageSize)
{
    std::vector<std::pair<std::int32_t, std::string>> messages;
    session.msgIndex.updatePageCount(filter, pageSize);
    const int pages = session.msgIndex.pageCount;
    for (int page = 0; page < pages; ++page) {
        const std::vector<WxChatMsg> *rows = session.queryPage(filter, pageSize, page);
        if (!rows)
            break;
        for (const WxChatMsg &row : *rows) {
            messages.emplace_back(row.MesLocalID, row.Message);
            if (filter == WxMsgDeletedOnly) {
                EXPECT_TRUE(row.deleted) << session.contact.userName;
            } else if (filter == WxMsgExistingOnly) {
                EXPECT_FALSE(row.deleted) << session.contact.userName;
            }
        }
    }
    return messages;
}

/// Runs statements on the full-text database of the test account's owner.
void changeFullTextIndex(const std::string &backup, const std::string &sql)
{
    const std::string ftsFile = SampleBackupFiles(backup).reserve(
        "AppDomain-com.tencent.xin", "Documents/" + chatHash("wxid_owner") + "/fts/fts_message.db");
    SampleDatabase(ftsFile, SampleDatabase::Opening::Keep).execute(sql);
}

void copyFolder(const std::string &from, const std::string &to)
{
    for (const auto &[name, content] : folderContents(from))
        writeFile(to + name, content);
}

} // namespace

TEST_F(ChatScan, PagesJoinIntoEveryCountedMessage)
{
    const auto map = scanFolder(backup->path());
    ASSERT_TRUE(map);
    for (auto &[accountName, account] : map->accounts()) {
        for (auto &[userName, session] : account.sessions) {
            for (const int filter : {WxMsgAll, WxMsgDeletedOnly, WxMsgExistingOnly}) {
                const int count = session.msgIndex.count(filter);
                const auto whole = pagedMessages(session, filter, std::max(count, 1));
                EXPECT_EQ(static_cast<int>(whole.size()), count) << userName << " filter " << filter;
                for (const int size : {1, 5, 12})
                    EXPECT_EQ(pagedMessages(session, filter, size), whole) << userName << " size " << size;
            }
        }
    }
}

TEST(ChatScanOfCarvedCopies, EachConversationPagesOnlyTheCarvedRowsItHolds)
{
    // A second deleted copy of alice's message 11 lies in the index's free space. Alice claims the first copy; the
    // second goes to a conversation of its own, which must show that copy and not alice's.
    TempFolder backup;
    writeChatTestAccount(backup.path());
    changeFullTextIndex(backup.path(),
                        "INSERT INTO fts_message_table_3_content VALUES(40, 2, 11, 1700000661, 'the other eleven', 0, "
                        "NULL); DELETE FROM fts_message_table_3_content WHERE docid = 40;");

    const auto map = scanFolder(backup.path());
    ASSERT_TRUE(map);
    std::map<std::string, std::vector<std::string>> shown;
    for (auto &[userName, session] : map->find("wxid_owner")->sessions) {
        for (const auto &[localId, text] : pagedMessages(session, WxMsgDeletedOnly, 100))
            if (localId == 11)
                shown[userName].push_back(text);
    }
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown["wxid_alice"], (std::vector<std::string>{"被删的第十一条"}));
    shown.erase("wxid_alice");
    EXPECT_EQ(shown.begin()->second, (std::vector<std::string>{"the other eleven"})) << shown.begin()->first;
}

TEST(ChatScanOfCarvedCopies, RowsOfOneSecondFillTheGapsOfTheirConversationInTheOrderOfTheirIds)
{
    // Alice's carved 17 and three more deleted rows of that same second, stored out of the order of their IDs. Their
    // texts are longer than any freed row, so that they are not written over the deleted rows already there.
    TempFolder backup;
    writeChatTestAccount(backup.path());
    std::string rows;
    for (const auto &[docid, id] : {std::pair{41, 18}, {42, 14}, {43, 16}})
        rows += "INSERT INTO fts_message_table_3_content VALUES(" + std::to_string(docid) + ", 2, " +
                std::to_string(id) + ", 1700001020, 'same second " + std::to_string(id) + " " + std::string(80, '-') +
                "', 0, NULL);";
    changeFullTextIndex(backup.path(), rows + "DELETE FROM fts_message_table_3_content WHERE docid > 40;");

    const auto map = scanFolder(backup.path());
    ASSERT_TRUE(map);
    WxSession &alice = map->find("wxid_owner")->sessions.at("wxid_alice");
    EXPECT_EQ(runsOf(alice.msgIndex), (std::vector<std::pair<int, std::pair<int, int>>>{{0, {1, 10}},
                                                                                        {4, {11, 11}},
                                                                                        {1, {12, 12}},
                                                                                        {3, {13, 13}},
                                                                                        {4, {14, 14}},
                                                                                        {1, {15, 15}},
                                                                                        {4, {16, 18}},
                                                                                        {0, {20, 30}},
                                                                                        {3, {40, 41}}}));
    EXPECT_EQ(alice.msgIndex.deletedCount, 10);
}

TEST(ChatScanOfTheNewerIndex, PagesAnEntryThatLiesAboveWhatItsTableIsListedUpTo)
{
    // Bob's second table is listed up to his message 9; its content holds a deleted message 12 as well.
    TempFolder backup;
    writeChatTestAccount(backup.path());
    changeFullTextIndex(backup.path(),
                        "INSERT INTO fts5_message_table_2_content VALUES(2, 'Bob twelve', 1700000720, 12, 0, NULL, 4)");

    const auto map = scanFolder(backup.path());
    ASSERT_TRUE(map);
    WxSession &bob = map->find("wxid_owner")->sessions.at("wxid_bob");
    EXPECT_EQ(bob.msgIndex.deletedCount, 5);
    std::vector<std::string> texts;
    for (const auto &[localId, text] : pagedMessages(bob, WxMsgDeletedOnly, 100))
        texts.push_back(text);
    EXPECT_EQ(texts,
              (std::vector<std::string>{"Bob six", "Bob seven", "Bob eight, deleted", "Bob nine", "Bob twelve"}));
}

namespace {

/// Bob's message 50 of 20,000 letters, on overflow pages of MM.sqlite, in a new test account.
struct LongMessage {
    TempFolder backup;
    std::string messages;
    std::int64_t pageSize = 0;
    /// The overflow pages of its chain, in its order.
    std::vector<std::int64_t> chain;

    LongMessage()
    {
        writeChatTestAccount(backup.path());
        const std::string table = "Chat_" + chatHash("wxid_bob");
        messages = SampleBackupFiles(backup.path())
                       .reserve("AppDomain-com.tencent.xin", "Documents/" + chatHash("wxid_owner") + "/DB/MM.sqlite");
        SampleDatabase(messages, SampleDatabase::Opening::Keep)
            .execute("INSERT INTO \"" + table + "\" VALUES(50, 1700003000, 1, 1, '" + std::string(20000, 'x') + "')");
        SQLite::Database db(messages, SQLite::OPEN_READONLY);
        SQLite::Statement pages(db, "SELECT pageno, pgsize FROM dbstat WHERE name = ? AND pagetype = 'overflow' "
                                    "ORDER BY path");
        pages.bind(1, table);
        while (pages.executeStep()) {
            chain.push_back(pages.getColumn(0).getInt64());
            pageSize = pages.getColumn(1).getInt64();
        }
    }
};

} // namespace

TEST(ChatScanOfADamagedMessage, APageThatCouldNotBeReadIsReadAgainAndNotTakenFromTheCache)
{
    // A long message whose overflow chain leads outside the file: the scan walks the IDs without reading it, a page
    // of the conversation reads it and fails.
    const LongMessage message;
    ASSERT_FALSE(message.chain.empty());
    patchFile(message.messages, (message.chain.front() - 1) * message.pageSize, bigEndian(0x7fffffff, 4));

    const auto map = scanFolder(message.backup.path());
    ASSERT_TRUE(map);
    WxSession &bob = map->find("wxid_owner")->sessions.at("wxid_bob");
    ASSERT_EQ(bob.msgIndex.liveCount, 6);
    ASSERT_EQ(bob.queryPage(WxMsgAll, 20, 0), nullptr) << "the damaged message was read";
    EXPECT_EQ(bob.queryPage(WxMsgAll, 20, 0), nullptr) << "the failed page came from the cache as a success";
}

TEST(ChatScanOfADamagedMessage, AMessageWhoseLastOverflowPageIsLostToZerosIsLeftOutAndCounted)
{
    // Its chain ends as the format ends one, and SQLite reads the zeros as the message's characters.
    const LongMessage message;
    ASSERT_GE(message.chain.size(), 2u);
    patchFile(message.messages, (message.chain.back() - 1) * message.pageSize,
              std::string(static_cast<size_t>(message.pageSize), '\0'));

    const int damagedBefore = damagedChatReadCount();
    const auto map = scanFolder(message.backup.path());
    ASSERT_TRUE(map);
    WxSession &bob = map->find("wxid_owner")->sessions.at("wxid_bob");
    for (const auto &[localId, text] : pagedMessages(bob, WxMsgAll, 100))
        EXPECT_NE(localId, 50) << "the message read " << text.size() << " bytes, zeros among them";
    EXPECT_GT(damagedChatReadCount(), damagedBefore);
}

TEST_F(ChatScan, NamesMediaFilesThatHoldTheirBytes)
{
    const auto map = scanFolder(backup->path());
    ASSERT_TRUE(map);
    const WxAccount &owner = *map->find("wxid_owner");
    const std::string alice = chatHash("wxid_alice");
    EXPECT_TRUE(readFile(owner.voicePath(alice, 3)).starts_with("\x02#!SILK_V3"));
    EXPECT_TRUE(readFile(owner.picturePath(alice, 4, true)).starts_with("\xFF\xD8"));
    EXPECT_TRUE(readFile(owner.picturePath(alice, 4, false)).starts_with("\x89PNG"));
    EXPECT_EQ(readFile(owner.videoPath(alice, 5, false)).substr(4, 4), "ftyp");
    EXPECT_TRUE(readFile(owner.videoPath(alice, 5, true)).starts_with("\x89PNG"));
    EXPECT_EQ(owner.voicePath(alice, 42),
              owner.wxBackupFilePath("Documents/" + owner.self.md5 + "/Audio/" + alice + "/42.aud"));
}

TEST_F(ChatScan, EndsNormallyOnDamagedDataAndKeepsTheOtherAccounts)
{
    TempFolder damaged;
    copyFolder(backup->path(), damaged.path());
    const std::string prefix = "Documents/" + chatHash("wxid_owner") + "/";
    BackupIndex index;
    ASSERT_TRUE(index.load(CVersion("15.0"), damaged.path()));
    const auto cut = [&](const std::string &relative, size_t keep) {
        const std::string path = index.pathOf("AppDomain-com.tencent.xin", relative);
        std::string bytes = readFile(path);
        bytes.resize(std::min(bytes.size(), keep));
        writeFile(path, bytes);
    };
    cut(prefix + "DB/MM.sqlite", 5000);
    cut(prefix + "fts/fts_message.db", 3000);
    cut(prefix + "DB/message_1.sqlite", 100);
    cut(prefix + "session/lsm_data/level0/1.dat", 120);
    cut("Documents/MMappedKV/mmsetting.archive.wxid_owner", 9);
    cut("Documents/" + chatHash("wxid_old") + "/mmsetting.archive", 20);

    const auto map = scanFolder(damaged.path());
    ASSERT_TRUE(map);
    const WxAccount *owner = map->find("wxid_owner");
    ASSERT_NE(owner, nullptr);
    EXPECT_TRUE(owner->self.nickname.isEmpty());
    EXPECT_GT(owner->sessions.size(), 10u) << "the contact database is whole";
    EXPECT_EQ(map->find("wxid_old"), nullptr) << "a cut archive names no account";
}

TEST_F(ChatScan, ReadsAReadOnlyCopyAlike)
{
    TempFolder copy;
    copyFolder(backup->path(), copy.path());
    for (const auto &[name, content] : folderContents(copy.path()))
        std::filesystem::permissions(copy.path(name), std::filesystem::perms::owner_read,
                                     std::filesystem::perm_options::replace);
    const auto map = scanFolder(copy.path());
    ASSERT_TRUE(map);
    ASSERT_NE(map->find("wxid_owner"), nullptr);
    EXPECT_EQ(map->find("wxid_owner")->self.nickname, "林小满");
    const WxMsgIndex &alice = map->find("wxid_owner")->sessions.at("wxid_alice").msgIndex;
    EXPECT_EQ(alice.liveCount, 21);
    EXPECT_EQ(alice.deletedCount, 7);
}

namespace {

/// Adds peers that only session records name, with no chat table, each right after a recorded peer that has
/// messages: wxid_tablefree in the session data after wxid_recorded, and wxid_lsmpeer in the lsm data after
/// wxid_lsmchat.
void addRecordedPeersWithoutTables(const std::string &folder)
{
    constexpr std::string_view domain = "AppDomain-com.tencent.xin";
    const std::string documents = "Documents/" + chatHash("wxid_owner") + "/";
    const auto record = [](const std::string &user, std::uint64_t id) {
        return sessionRecordBytes({.user = user, .localId = id, .time = 1700000000 + id, .text = user + " last"});
    };
    SampleBackupFiles files(folder);
    files.add(domain, documents + "session/data/31/" + std::string(28, 'a') + "31", record("wxid_tablefree", 3));
    const std::string table = "\"Chat_" + chatHash("wxid_lsmchat") + "\"";
    SampleDatabase(files.reserve(domain, documents + "DB/message_4.sqlite"))
        .execute("CREATE TABLE " + table +
                 " (MesLocalID INTEGER PRIMARY KEY, CreateTime INTEGER, Des INTEGER, Type INTEGER, Message TEXT);"
                 "INSERT INTO " +
                 table + " VALUES(1, 1700000000, 1, 1, 'hello');");
    files.add(domain, documents + "session/lsm_data/level0/2.dat",
              lsmEntryBytes("wxid_lsmchat", record("wxid_lsmchat", 2)) +
                  lsmEntryBytes("wxid_lsmpeer", record("wxid_lsmpeer", 1)));
}

} // namespace

TEST(ChatScanCancel, CancellingAtAnyStepGivesNoResult)
{
    TempFolder backup;
    writeChatTestAccount(backup.path());
    addRecordedPeersWithoutTables(backup.path());
    // Head pictures are asked for at every step: the profiles, the contacts, the session data, the lsm data and the
    // tables that no contact claims. Cancelling at each of them ends the scan with nothing.
    int headCalls = 0;
    {
        FolderScan host(backup.path());
        ScanWx scanner;
        scanner.setHeadImageLoader([&](WxContact &) { ++headCalls; });
        ASSERT_TRUE(scanner.run(4, &host));
        const auto results = scanner.takeResults();
        ASSERT_EQ(results.size(), 1u);
        // The result hands the map over: the test owns it from here.
        const std::unique_ptr<WxAccountMap> map(static_cast<RI_TencentWx &>(*results[0]).accountMap());
        const WxAccount &owner = *map->find("wxid_owner");
        for (const char *peer : {"wxid_tablefree", "wxid_lsmchat", "wxid_lsmpeer"})
            EXPECT_EQ(owner.sessions.count(peer), 1u) << peer;
    }
    for (int cancelAt = 1; cancelAt <= headCalls; ++cancelAt) {
        FolderScan host(backup.path());
        ScanWx scanner;
        int calls = 0;
        scanner.setHeadImageLoader([&](WxContact &) {
            if (++calls == cancelAt)
                scanner.cancel();
        });
        EXPECT_FALSE(scanner.run(4, &host)) << cancelAt;
        EXPECT_TRUE(scanner.takeResults().empty());
    }
    // A second scan of the same folder after a cancelled one is whole.
    EXPECT_EQ(scanFolder(backup.path())->size(), 3u);
}

TEST(ChatScanCancel, ACancelWhileTheIndexIsWalkedEndsTheWalkAndLeavesTheIndexWhole)
{
    TempFolder backup;
    writeChatTestAccount(backup.path());
    FolderScan host(backup.path());
    ASSERT_TRUE(host.backupIndex());
    const size_t entries = host.backupIndex()->entries().size();
    ScanWx scanner;
    // The first head picture is the owner's, asked for while the profile is read from its entry of the index.
    bool cancelled = false;
    scanner.setHeadImageLoader([&](WxContact &) {
        if (!std::exchange(cancelled, true))
            scanner.cancel();
    });
    EXPECT_FALSE(scanner.run(4, &host));
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(host.backupIndex()->entries().size(), entries) << "the walk went on after the cancel";

    FolderScan completed(backup.path());
    ScanWx whole;
    whole.setHeadImageLoader([](WxContact &) {});
    EXPECT_TRUE(whole.run(4, &completed));
    EXPECT_TRUE(completed.backupIndex()->entries().empty());
    const auto results = whole.takeResults();
    ASSERT_EQ(results.size(), 1u);
    // The result hands the map over: the test owns it from here.
    const std::unique_ptr<WxAccountMap> map(static_cast<RI_TencentWx &>(*results[0]).accountMap());
}

TEST(ChatScanWithoutChats, GivesAnEmptyMap)
{
    TempFolder folder;
    const auto noCatalogue = scanFolder(folder.path());
    ASSERT_TRUE(noCatalogue);
    EXPECT_TRUE(noCatalogue->empty());
}

TEST(DemoChats, ShowEveryKindOfMessageWithItsFiles)
{
    TempFolder folder;
    writeDemoChats(folder.path());
    const auto map = scanFolder(folder.path());
    ASSERT_TRUE(map);
    WxAccount *lin = map->find("wxid_lin");
    ASSERT_NE(lin, nullptr);
    EXPECT_EQ(lin->self.nickname, "林小满");
    WxSession &mom = lin->sessions.at("wxid_mom");
    EXPECT_EQ(mom.contact.displayName(), "妈妈");
    EXPECT_EQ(mom.msgIndex.count(WxMsgDeletedOnly), 3);
    std::set<int> types;
    for (auto &[name, session] : lin->sessions) {
        const std::vector<WxChatMsg> *page = session.queryPage(WxMsgAll, 100, 0);
        for (const WxChatMsg &message : page ? *page : std::vector<WxChatMsg>{})
            types.insert(message.Type);
    }
    EXPECT_EQ(types, (std::set<int>{-1, 1, 3, 34, 42, 43, 47, 48, 49, 10000}));
    const std::string momHash = chatHash("wxid_mom");
    EXPECT_TRUE(readFile(lin->voicePath(momHash, 5)).starts_with("\x02#!SILK_V3"));
    EXPECT_FALSE(QImage(QString::fromStdString(lin->picturePath(momHash, 3, true))).isNull());
    EXPECT_FALSE(QImage(QString::fromStdString(lin->videoPath(momHash, 10, true))).isNull());
}

TEST(ChatVolume, CountsEveryMessageOfABusyAccount)
{
    TempFolder folder;
    writeChatVolume(folder.path(), 3, 100, 10);
    const auto map = scanFolder(folder.path());
    ASSERT_TRUE(map);
    WxAccount *bulk = map->find("wxid_bulk");
    ASSERT_NE(bulk, nullptr);
    for (const char *peer : {"wxid_peer0", "wxid_peer1", "wxid_peer2"}) {
        WxMsgIndex &index = bulk->sessions.at(peer).msgIndex;
        EXPECT_EQ(index.count(WxMsgExistingOnly), 90) << peer;
        EXPECT_EQ(index.count(WxMsgDeletedOnly), 10) << peer;
    }
}

namespace {

/// The IDs of each peer's messages whose text a file of the busy account still holds somewhere in its bytes.
std::map<std::string, std::set<std::int64_t>> messagesInFile(const std::string &path)
{
    const std::string bytes = readFile(path);
    const std::string_view start = "第";
    const std::string_view middle = "条消息，来自";
    const std::string_view peerPrefix = "wxid_peer";
    std::map<std::string, std::set<std::int64_t>> found;
    for (size_t at = bytes.find(middle); at != std::string::npos; at = bytes.find(middle, at + 1)) {
        size_t digits = at;
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(bytes[digits - 1])))
            --digits;
        // The account's peers are numbered by one digit.
        const size_t peer = at + middle.size();
        if (digits == at || digits < start.size() || bytes.compare(digits - start.size(), start.size(), start) != 0 ||
            bytes.compare(peer, peerPrefix.size(), peerPrefix) != 0 || peer + peerPrefix.size() >= bytes.size())
            continue;
        found[bytes.substr(peer, peerPrefix.size() + 1)].insert(std::stoll(bytes.substr(digits, at - digits)));
    }
    return found;
}

} // namespace

TEST(ChatVolume, LongConversationsBesideOtherAccountsKeepEveryMessageInItsOwnConversation)
{
    constexpr int perConversation = 100000;
    constexpr int deletedEvery = 20;
    TempFolder folder;
    writeChatTestAccount(folder.path());
    writeDemoChats(folder.path());
    writeChatVolume(folder.path(), 3, perConversation, deletedEvery);
    const auto map = scanFolder(folder.path());
    ASSERT_TRUE(map);
    WxAccount *bulk = map->find("wxid_bulk");
    ASSERT_NE(bulk, nullptr);
    for (const auto &[name, session] : bulk->sessions)
        EXPECT_FALSE(session.contact.has(WxContactFlag::Unknown)) << name << " " << session.msgIndex.count(WxMsgAll);
    // Half the deleted messages stay in the index; of the others, those whose text the file still holds show.
    const auto inFile = messagesInFile(bulk->ftsDbPath);
    for (const char *peer : {"wxid_peer0", "wxid_peer1", "wxid_peer2"}) {
        std::set<std::int64_t> deleted;
        for (std::int64_t id = deletedEvery; id <= perConversation; id += deletedEvery)
            if ((id / deletedEvery) % 2 == 1 || (inFile.contains(peer) && inFile.at(peer).contains(id)))
                deleted.insert(id);
        ASSERT_GT(deleted.size(), static_cast<size_t>(perConversation / deletedEvery * 9 / 10)) << peer;
        WxMsgIndex &index = bulk->sessions.at(peer).msgIndex;
        EXPECT_EQ(index.count(WxMsgExistingOnly), perConversation / deletedEvery * (deletedEvery - 1)) << peer;
        EXPECT_EQ(index.count(WxMsgDeletedOnly), static_cast<int>(deleted.size())) << peer;
        std::set<std::int64_t> shownDeleted;
        for (const WxMsgRun &run : index.runs())
            for (std::int64_t id = run.first; id <= run.last; ++id)
                if (run.kind != WxRunKind::Live)
                    shownDeleted.insert(id);
        EXPECT_EQ(shownDeleted, deleted) << peer;
    }
}

TEST_F(ChatScan, ACarvedRowOfAnUnknownUserThatCopiesALiveMessageMakesUpNoContact)
{
    const auto unknownMessages = [](WxAccount &account) {
        int count = 0;
        for (auto &[name, session] : account.sessions)
            if (session.contact.has(WxContactFlag::Unknown))
                count += session.msgIndex.count(WxMsgAll);
        return count;
    };
    const auto whole = scanFolder(backup->path());
    ASSERT_TRUE(whole);
    const int before = unknownMessages(*whole->find("wxid_owner"));
    const struct {
        const char *text;
        int added;
    } cases[] = {{"你好 6", 0}, {"你好 6，另一条", 1}, {"Bob six", 0}};
    for (const auto &test : cases) {
        TempFolder copy;
        copyFolder(backup->path(), copy.path());
        // Alice's live message 6, or Bob's index entry 6, of the same time, in the free space under a user the index no
        // longer names.
        changeFullTextIndex(copy.path(), "INSERT INTO fts_message_table_3_content VALUES(900, 98, 6, 1700000360, '" +
                                             std::string(test.text) +
                                             "', 0, NULL);DELETE FROM fts_message_table_3_content WHERE docid = 900;");
        const auto map = scanFolder(copy.path());
        ASSERT_TRUE(map);
        EXPECT_EQ(unknownMessages(*map->find("wxid_owner")), before + test.added) << test.text;
    }
}

namespace {

/// Lists a database of the test account in the catalogue of the backup in `folder` as a file of `size` bytes.
void listInCatalogue(const std::string &folder, const std::string &database, std::uint64_t size)
{
    const std::string relativePath = "Documents/" + chatHash("wxid_owner") + "/" + database;
    const std::string record = catalogueFileRecord(relativePath, size, true, 1);
    SQLite::Database catalogue(folder + "/Manifest.db", SQLite::OPEN_READWRITE);
    SQLite::Statement list(catalogue, "UPDATE files SET file = ? WHERE relativePath = ?");
    list.bind(1, record.data(), static_cast<int>(record.size()));
    list.bind(2, relativePath);
    ASSERT_EQ(list.exec(), 1);
}

} // namespace

// A backup keeps its stores as files: a named pipe, a folder or a link to one where one of the account's databases is
// kept held what that database held, which is lost as to damage, and the user is told; so does a file of no byte that
// the catalogue lists larger.
TEST(ChatScanOfADamagedMessage, ADatabaseOfTheAccountThatIsNoFileIsCountedAsDamage)
{
    for (const std::string database : {"DB/MM.sqlite", "DB/WCDB_Contact.sqlite", "fts/fts_message.db"})
        for (const std::string kind : {"pipe", "folder", "link to a folder", "no byte"}) {
            const LongMessage message;
            const std::string stored = storedFilePath(
                message.backup.path() + "/",
                backupFileId("AppDomain-com.tencent.xin", "Documents/" + chatHash("wxid_owner") + "/" + database));
            ASSERT_TRUE(std::filesystem::is_regular_file(stored)) << database;
            std::filesystem::remove(stored);
            if (kind == "pipe")
                ASSERT_EQ(mkfifo(stored.c_str(), 0600), 0);
            else if (kind == "folder")
                std::filesystem::create_directory(stored);
            else if (kind == "no byte") {
                listInCatalogue(message.backup.path(), database, 8192);
                writeFile(stored, "");
            } else {
                std::filesystem::create_directory(message.backup.path("elsewhere"));
                std::filesystem::create_directory_symlink(message.backup.path("elsewhere"), stored);
            }
            const int damagedBefore = damagedChatReadCount();
            ASSERT_TRUE(scanFolder(message.backup.path())) << database << ", " << kind;
            EXPECT_GT(damagedChatReadCount(), damagedBefore) << database << ", " << kind;
        }
}

// A contact database or full-text index that the phone left empty, as the catalogue lists it, holds nothing and has
// lost nothing; one emptied though the catalogue lists it larger has lost all that it held.
TEST(ChatScanOfADamagedMessage, AContactDatabaseOrIndexThatThePhoneLeftEmptyIsNoDamage)
{
    for (const std::string database : {"DB/WCDB_Contact.sqlite", "fts/fts_message.db"})
        for (const std::uint64_t listed : {std::uint64_t{0}, std::uint64_t{8192}}) {
            const LongMessage message;
            const std::string stored = storedFilePath(
                message.backup.path() + "/",
                backupFileId("AppDomain-com.tencent.xin", "Documents/" + chatHash("wxid_owner") + "/" + database));
            listInCatalogue(message.backup.path(), database, listed);
            writeFile(stored, "");
            const int damagedBefore = damagedChatReadCount();
            ASSERT_TRUE(scanFolder(message.backup.path())) << database;
            EXPECT_EQ(damagedChatReadCount() != damagedBefore, listed > 0) << database << " listed as " << listed;
        }
}

// The contact database only names the conversations: without it, each conversation that the message tables hold still
// shows every message of its table, under a contact the account cannot name, and the user is told what was lost.
TEST_F(ChatScan, AnAccountWithoutItsContactDatabaseStillShowsTheConversationsOfItsMessageTables)
{
    // Of each conversation with messages: its live and deleted ones, and whether its contact was taken as deleted.
    const auto messagesByTable = [](WxAccount &account) {
        std::map<std::string, std::tuple<int, int, bool>> counts;
        for (auto &[name, session] : account.sessions)
            if (session.msgIndex.count(WxMsgAll) > 0)
                counts[session.contact.md5] = {session.msgIndex.count(WxMsgExistingOnly),
                                               session.msgIndex.count(WxMsgDeletedOnly),
                                               session.contact.has(WxContactFlag::Deleted)};
        return counts;
    };
    // The accounts of no contact database and no message, as wxid_empty, lost nothing and tell no damage.
    const int intactDamage = damagedChatReadCount();
    const auto whole = scanFolder(backup->path());
    ASSERT_TRUE(whole);
    EXPECT_EQ(damagedChatReadCount(), intactDamage);
    const auto expected = messagesByTable(*whole->find("wxid_owner"));
    ASSERT_FALSE(expected.empty());
    for (const std::string kind : {"gone", "pipe", "folder"}) {
        TempFolder copy;
        copyFolder(backup->path(), copy.path());
        const std::string stored = storedFilePath(
            copy.path() + "/", backupFileId("AppDomain-com.tencent.xin",
                                            "Documents/" + chatHash("wxid_owner") + "/DB/WCDB_Contact.sqlite"));
        ASSERT_TRUE(std::filesystem::remove(stored)) << kind;
        if (kind == "pipe")
            ASSERT_EQ(mkfifo(stored.c_str(), 0600), 0);
        else if (kind == "folder")
            std::filesystem::create_directory(stored);
        const int damagedBefore = damagedChatReadCount();
        const auto map = scanFolder(copy.path());
        ASSERT_TRUE(map) << kind;
        const auto shown = messagesByTable(*map->find("wxid_owner"));
        // Every conversation shows each of its messages. That a contact was deleted only its database tells: without
        // it, the messages of a table no contact claims show as its table keeps them.
        for (const auto &[md5, counts] : expected) {
            const auto found = shown.find(md5);
            ASSERT_TRUE(found != shown.end()) << kind << ": " << md5;
            const auto [live, deleted, contactDeleted] = counts;
            const auto [liveShown, deletedShown, contactDeletedShown] = found->second;
            EXPECT_EQ(liveShown + deletedShown, live + deleted) << kind << ": " << md5;
            if (!contactDeleted) {
                EXPECT_EQ(liveShown, live) << kind << ": " << md5;
            }
        }
        EXPECT_GT(damagedChatReadCount(), damagedBefore) << kind;
    }
}
