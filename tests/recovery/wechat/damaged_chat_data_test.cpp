#include "common/paths.h"
#include "recovery/backup/backup_index.h"
#include "recovery/backup/scan_results/recovery_info_list.h"
#include "recovery/backup/scan_results/ri_tencent_wx.h"
#include "recovery/wechat/damaged_chat_reads.h"
#include "recovery/wechat/fts/wx_fts_index.h"
#include "recovery/wechat/fts/wx_fts_tables.h"
#include "recovery/wechat/records/wx_account_map.h"
#include "recovery/wechat/scan_wx.h"
#include "tests/recovery/wechat/chat_damage_probe.h"
#include "tests/recovery/wechat/folder_scan.h"
#include "tests/support/files.h"
#include "tests/support/sqlite_files.h"
#include "tests/support/time_limit.h"
#include "tools/sample_backup/sample_database.h"
#include "tools/sample_chats/sample_backup_files.h"
#include "tools/sample_chats/sample_chats.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

namespace {

constexpr std::string_view appDomain = "AppDomain-com.tencent.xin";

std::unique_ptr<WxAccountMap> scanFolder(const std::string &folder)
{
    FolderScan host(folder);
    ScanWx scanner;
    scanner.setHeadImageLoader([](WxContact &) {});
    EXPECT_TRUE(scanner.run(4, &host));
    const std::vector<char> buffer = writeScanResultBuffer(scanner.takeResults());
    RecoveryInfoList records;
    EXPECT_TRUE(readRecoveryInfoList(records, buffer.data(), buffer.size()));
    if (records.size() != 1)
        return nullptr;
    return std::unique_ptr<WxAccountMap>(static_cast<RI_TencentWx &>(*records[0]).accountMap());
}

/// Changes a database of the test account, at its path below the account's folder.
void changeOwnerDatabase(const std::string &folder, const std::string &relative, const std::string &sql)
{
    SampleDatabase(SampleBackupFiles(folder).reserve(appDomain, "Documents/" + chatHash("wxid_owner") + "/" + relative),
                   SampleDatabase::Opening::Keep)
        .execute(sql);
}

/// Overwrites one page of a database of the test account with bytes that no page holds: the page of a table's root,
/// or with `leaf` the middle one of its leaves. The file's header, on the first page, stays.
void damagePage(const std::string &folder, const std::string &relative, const std::string &table, bool leaf = false)
{
    const std::string file =
        SampleBackupFiles(folder).reserve(appDomain, "Documents/" + chatHash("wxid_owner") + "/" + relative);
    std::int64_t page = 1;
    std::int64_t pageSize = 0;
    {
        SQLite::Database db(file);
        pageSize = db.execAndGet("PRAGMA page_size").getInt64();
        SQLite::Statement pages(db, leaf ? "SELECT pageno FROM dbstat WHERE name = ? AND pagetype = 'leaf' ORDER BY "
                                           "pageno"
                                         : "SELECT rootpage FROM sqlite_master WHERE name = ?");
        pages.bind(1, table);
        std::vector<std::int64_t> found = {1}; // the schema's own table roots on the first page
        while (pages.executeStep())
            found.push_back(pages.getColumn(0).getInt64());
        if (table != "sqlite_master")
            found.erase(found.begin());
        ASSERT_FALSE(found.empty()) << table;
        page = found[found.size() / 2];
    }
    const std::int64_t skipped = page == 1 ? 100 : 0;
    patchFile(file, (page - 1) * pageSize + skipped, std::string(static_cast<size_t>(pageSize - skipped), '\xa5'));
}

std::string describe(const PageDamage &damage, const DamageOutcome &outcome)
{
    std::string text = damage.database + " " + damage.table + " page " + std::to_string(damage.page) +
                       (damage.above.empty() ? "" : " and its root") + ": " +
                       std::to_string(outcome.conversationsShown) + "/" +
                       std::to_string(outcome.conversationsExpected) + " conversations, " +
                       std::to_string(outcome.messagesShown) + "/" + std::to_string(outcome.messagesExpected) +
                       " messages, " + std::to_string(outcome.conversationsAdded) + " conversations added";
    for (size_t i = 0; i < std::min<size_t>(outcome.lost.size(), 5); ++i)
        text += " " + outcome.lost[i];
    for (const std::string &name : outcome.miscounted)
        text += " miscounted " + name;
    return text;
}

/// The account's databases and, for each, the tables of interest.
using TablesByDatabase = std::vector<std::pair<std::string, std::vector<std::string>>>;

const std::vector<std::string> messageDatabases = {"DB/MM.sqlite", "DB/message_1.sqlite", "DB/message_2.sqlite",
                                                   "DB/message_3.sqlite"};

/// One leaf page of each table, first, middle and last where a table has them, and one of its overflow pages.
std::vector<PageDamage> damagesOf(const ChatDamageProbe &probe, const TablesByDatabase &tables)
{
    std::vector<PageDamage> damages;
    for (const auto &[database, names] : tables) {
        for (const std::string &table : names) {
            const std::vector<std::int64_t> leaves = probe.leafPages(database, table);
            std::set<std::int64_t> chosen;
            if (!leaves.empty())
                chosen = {leaves.front(), leaves[leaves.size() / 2], leaves.back()};
            // And one page of a long row, where the table has them.
            if (const std::vector<std::int64_t> overflow = probe.overflowPages(database, table); !overflow.empty())
                chosen.insert(overflow[overflow.size() / 2]);
            for (const std::int64_t page : chosen)
                damages.push_back({database, table, page});
        }
    }
    return damages;
}

/// The contact, user and content tables, and the given message tables in every message database.
TablesByDatabase everyKindOfTable(const std::vector<std::string> &chatTables)
{
    TablesByDatabase tables = {{"DB/WCDB_Contact.sqlite", {"Friend"}},
                               {"fts/fts_message.db", {"fts_username_id", "fts_message_table_2_content"}}};
    for (const std::string &database : messageDatabases)
        tables.emplace_back(database, chatTables);
    return tables;
}

/// The shape of a backup whose tables of several pages a damage sweep goes through.
struct SweptShape {
    int conversations;
    int messages;
    int deletedEvery;
    TablesByDatabase tables;
    /// What changes the chats once written, if anything.
    std::function<void(const std::string &folder)> reshape = {};
};

void expectEveryConversationOutsideTheDamage(const SweptShape &shape)
{
    TempFolder backup;
    const ChatDamageProbe probe(backup.path(), shape.conversations, shape.messages, shape.deletedEvery, shape.reshape);
    ASSERT_GT(probe.whole().size(), static_cast<size_t>(shape.conversations));
    for (const PageDamage &damage : damagesOf(probe, shape.tables)) {
        TempFolder scratch;
        const int damagedBefore = damagedChatReadCount();
        const DamageOutcome outcome = probe.probe(damage, scratch.path());
        EXPECT_TRUE(outcome.lost.empty() && outcome.miscounted.empty()) << describe(damage, outcome);
        EXPECT_EQ(outcome.conversationsShown, outcome.conversationsExpected) << describe(damage, outcome);
        EXPECT_GT(damagedChatReadCount(), damagedBefore) << describe(damage, outcome);
        // A user of the index whose row is lost is found by its entries: no contact is made up for it.
        if (damage.table == "fts_username_id") {
            EXPECT_EQ(outcome.conversationsAdded, 0) << describe(damage, outcome);
        }
        // With the table's root damaged too, its other leaves are found without the tree: nothing more is lost.
        PageDamage andRoot = damage;
        andRoot.above = {probe.rootPage(damage.database, damage.table)};
        if (andRoot.above.front() == damage.page)
            continue;
        TempFolder rootScratch;
        const DamageOutcome withRoot = probe.probe(andRoot, rootScratch.path());
        EXPECT_TRUE(withRoot.lost.empty() && withRoot.miscounted.empty()) << describe(andRoot, withRoot);
        EXPECT_EQ(withRoot.conversationsShown, withRoot.conversationsExpected) << describe(andRoot, withRoot);
        EXPECT_EQ(withRoot.conversationsAdded, outcome.conversationsAdded) << describe(andRoot, withRoot);
    }
}

} // namespace

// Many short conversations give contact and user tables of several pages.
TEST(DamagedChatData, EveryConversationAndMessageOutsideADamagedPageStillShows)
{
    expectEveryConversationOutsideTheDamage(
        {200, 8, 2, {{"DB/WCDB_Contact.sqlite", {"Friend"}}, {"fts/fts_message.db", {"fts_username_id"}}}});
}

// Fewer long ones give message tables of several pages in each database.
TEST(DamagedChatData, EveryMessageOfLongConversationsOutsideADamagedPageStillShows)
{
    expectEveryConversationOutsideTheDamage(
        {20,
         400,
         10,
         {{"fts/fts_message.db", {"fts_message_table_2_content"}},
          // The first database holds each conversation's first IDs, the last one its last.
          {"DB/MM.sqlite", {"Chat_" + chatHash("wxid_peer0"), "Chat_" + chatHash("wxid_peer10")}},
          {"DB/message_3.sqlite", {"Chat_" + chatHash("wxid_peer0"), "Chat_" + chatHash("wxid_peer10")}}}});
}

// SQLite reads the cells a page counts: a chat leaf counting fewer showed its other live messages as deleted ones, a
// leaf of the contacts others' messages under the wrong conversation, and a root counting none lost most messages, all
// without a word. Every message shows as before, and the damage is counted.
TEST(DamagedChatData, APageCountingFewerCellsThanItHoldsLosesNoMessage)
{
    namespace fs = std::filesystem;
    TempFolder backup;
    const ChatDamageProbe probe(backup.path(), 20, 400, 10);
    const std::string chat = "Chat_" + chatHash("wxid_peer0");
    const auto leaf = [&](const std::string &database, const std::string &table, size_t index) {
        return probe.leafPages(database, table).at(index);
    };
    struct Case {
        std::string database;
        std::string table;
        std::int64_t page;
        /// The count written, or past the page's own, half of it.
        std::int64_t count;
    };
    const std::int64_t half = 1 << 16;
    for (const Case &c :
         {Case{"DB/MM.sqlite", chat, leaf("DB/MM.sqlite", chat, 0), 1},
          Case{"DB/MM.sqlite", chat, leaf("DB/MM.sqlite", chat, 1), half},
          Case{"DB/MM.sqlite", chat, probe.rootPage("DB/MM.sqlite", chat), 0},
          Case{"DB/WCDB_Contact.sqlite", "Friend", probe.rootPage("DB/WCDB_Contact.sqlite", "Friend"), 1},
          Case{"fts/fts_message.db", "fts_message_table_2_content",
               probe.rootPage("fts/fts_message.db", "fts_message_table_2_content"), half}}) {
        const std::string name = c.table + " page " + std::to_string(c.page);
        TempFolder scratch;
        fs::copy(backup.path(), scratch.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        const std::string file = probe.storedPath(scratch.path(), c.database);
        std::string bytes = readFile(file);
        // The header's page size, where 1 stands for 65536.
        const size_t pageSize = static_cast<unsigned char>(bytes[16]) << 8 | static_cast<unsigned char>(bytes[17]);
        const size_t at = static_cast<size_t>(c.page - 1) * (pageSize == 1 ? 65536 : pageSize);
        const auto byte = [&](size_t offset) { return static_cast<unsigned char>(bytes[at + offset]); };
        const std::int64_t count = c.count == half ? (byte(3) << 8 | byte(4)) / 2 : c.count;
        ASSERT_LT(count, byte(3) << 8 | byte(4)) << name;
        bytes[at + 3] = static_cast<char>(count >> 8);
        bytes[at + 4] = static_cast<char>(count & 0xff);
        writeFile(file, bytes);
        const int damagedBefore = damagedChatReadCount();
        std::vector<std::string> miscounted;
        std::map<std::string, std::int64_t> lastLiveTimes;
        EXPECT_TRUE(ChatDamageProbe::scan(scratch.path(), miscounted, lastLiveTimes) == probe.whole()) << name;
        EXPECT_TRUE(miscounted.empty()) << name;
        EXPECT_GT(damagedChatReadCount(), damagedBefore) << name;
    }
}

namespace {

/// Makes every seventh message of wxid_bulk a card of several KB, as the app keeps a shared link, in its table and in
/// the index alike, so that their rows go on overflow pages.
void withLongMessages(const std::string &folder)
{
    const std::string card = "'<msg><appmsg><des>' || printf('%.6000c', 'k') || '</des></appmsg></msg>'";
    for (const std::string &database : messageDatabases) {
        const std::string file =
            SampleBackupFiles(folder).reserve(appDomain, "Documents/" + chatHash("wxid_bulk") + "/" + database);
        if (!fileExists(file))
            continue;
        SampleDatabase db(file, SampleDatabase::Opening::Keep);
        std::string sql = "BEGIN;";
        SQLite::Database read(file, SQLite::OPEN_READONLY);
        SQLite::Statement names(read, "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'Chat\\_%' "
                                      "ESCAPE '\\'");
        while (names.executeStep())
            sql += "UPDATE \"" + names.getColumn(0).getString() + "\" SET Message = Message || " + card +
                   " WHERE MesLocalID % 7 = 3;";
        db.execute(sql + "COMMIT;");
    }
    SampleDatabase(
        SampleBackupFiles(folder).reserve(appDomain, "Documents/" + chatHash("wxid_bulk") + "/fts/fts_message.db"),
        SampleDatabase::Opening::Keep)
        .execute("UPDATE fts_message_table_2_content SET c3Message = c3Message || " + card +
                 " WHERE c1MesLocalID % 7 = 3;");
}

} // namespace

// Messages of several KB go on overflow pages: a damaged one loses no other message, and the read of the message whose
// text ran across it is counted as damage.
TEST(DamagedChatData, EveryMessageBesideADamagedPageOfALongMessageStillShows)
{
    expectEveryConversationOutsideTheDamage({6,
                                             400,
                                             10,
                                             {{"fts/fts_message.db", {"fts_message_table_2_content"}},
                                              {"DB/MM.sqlite", {"Chat_" + chatHash("wxid_peer0")}},
                                              {"DB/message_3.sqlite", {"Chat_" + chatHash("wxid_peer5")}}},
                                             withLongMessages});
}

// A developer's probe over the medium sample's chats, every table of every database: run with
// --gtest_also_run_disabled_tests. It prints one line per damaged page.
TEST(DamagedChatData, DISABLED_MediumSampleSweep)
{
    TempFolder backup;
    const ChatDamageProbe probe(backup.path(), 200, 500, 20);
    std::vector<std::string> chatTables;
    for (const std::string &table : probe.tables("DB/MM.sqlite"))
        if (table.starts_with("Chat_"))
            chatTables.push_back(table);
    // Every twentieth conversation keeps the sweep within minutes.
    std::vector<std::string> sampled;
    for (size_t i = 0; i < chatTables.size(); i += 20)
        sampled.push_back(chatTables[i]);
    for (const PageDamage &damage : damagesOf(probe, everyKindOfTable(sampled))) {
        TempFolder scratch;
        const DamageOutcome outcome = probe.probe(damage, scratch.path());
        std::printf("%s\n", describe(damage, outcome).c_str());
        EXPECT_TRUE(outcome.lost.empty() && outcome.miscounted.empty()) << describe(damage, outcome);
    }
}

// A content table of the index lost from a schema that still reads, or its table of users, which leaves the index
// no message: the rest shows, and the lost users are counted.
TEST(DamagedChatData, AFullTextTableThatDoesNotReadLeavesTheOtherMessagesShown)
{
    for (const char *table : {"fts5_message_table_1_content", "fts_username_id"}) {
        TempFolder backup;
        writeChatTestAccount(backup.path());
        changeOwnerDatabase(backup.path(), "fts/fts_message.db", std::string("DROP TABLE ") + table + ";");
        const int damagedBefore = damagedChatReadCount();
        const auto map = scanFolder(backup.path());
        ASSERT_TRUE(map) << table;
        WxMsgIndex &bob = map->find("wxid_owner")->sessions.at("wxid_bob").msgIndex;
        EXPECT_EQ(bob.count(WxMsgExistingOnly), 5) << table;
        // Message 9 lies in the second table, which reads.
        bool nine = false;
        for (const WxMsgRun &run : bob.runs())
            nine = nine || (run.first <= 9 && 9 <= run.last && run.kind == WxRunKind::FtsIndex);
        EXPECT_EQ(nine, std::string_view(table) != "fts_username_id") << table;
        if (std::string_view(table) == "fts_username_id") {
            EXPECT_GT(damagedChatReadCount(), damagedBefore);
        }
    }
}

// A full-text index whose table of users is lost, as with its schema record, ends no scan: every live message still
// shows, and the damage is counted.
TEST(DamagedChatData, AFullTextIndexWithoutItsTableOfUsersLeavesEveryLiveMessageShown)
{
    const auto liveOf = [](WxAccountMap &map) {
        std::map<std::string, int> live;
        for (auto &[name, session] : map.find("wxid_owner")->sessions)
            if (const int count = session.msgIndex.count(WxMsgExistingOnly); count > 0)
                live[name] = count;
        return live;
    };
    TempFolder intact;
    writeChatTestAccount(intact.path());
    const auto whole = scanFolder(intact.path());
    ASSERT_TRUE(whole);
    TempFolder backup;
    writeChatTestAccount(backup.path());
    changeOwnerDatabase(backup.path(), "fts/fts_message.db", "DROP TABLE fts_username_id;");
    const int damagedBefore = damagedChatReadCount();
    const auto map = scanFolder(backup.path());
    ASSERT_TRUE(map);
    EXPECT_EQ(liveOf(*map), liveOf(*whole));
    EXPECT_GT(damagedChatReadCount(), damagedBefore);
}

TEST(DamagedChatData, MadeUpNamesNeverTakeARealOne)
{
    TempFolder backup;
    writeChatTestAccount(backup.path());
    // Real names equal to the ones the scan would make up for the unknown user's carved messages and the table that
    // no contact claims.
    changeOwnerDatabase(backup.path(), "DB/WCDB_Contact.sqlite",
                        "INSERT INTO Friend (userName, type, certificationFlag) VALUES('wxid_unknown2', 3, 0);"
                        "INSERT INTO Friend (userName, type, certificationFlag) VALUES('wxid_unknown3', 3, 0);");
    const auto map = scanFolder(backup.path());
    ASSERT_TRUE(map);
    const WxAccount &owner = *map->find("wxid_owner");
    for (const char *friendName : {"wxid_unknown2", "wxid_unknown3"}) {
        const WxSession &real = owner.sessions.at(friendName);
        EXPECT_FALSE(real.contact.has(WxContactFlag::Unknown)) << friendName;
        EXPECT_EQ(real.msgIndex.count(WxMsgAll), 0) << friendName;
    }
    int carvedConversations = 0;
    bool orphanShown = false;
    for (const auto &[name, session] : owner.sessions) {
        if (!session.contact.has(WxContactFlag::Unknown))
            continue;
        EXPECT_EQ(session.contact.nickname.right(static_cast<int>(name.size()) - 12),
                  QString::fromStdString(name.substr(12)));
        carvedConversations += session.msgIndex.count(WxMsgDeletedOnly) == 4 ? 1 : 0;
        orphanShown =
            orphanShown || (session.contact.md5 == chatHash("wxid_orphan") && session.msgIndex.count(WxMsgAll) > 0);
    }
    EXPECT_EQ(carvedConversations, 1);
    EXPECT_TRUE(orphanShown);
}

TEST(DamagedChatData, ATableWithoutRowidsIsStillRead)
{
    TempFolder backup;
    writeChatTestAccount(backup.path());
    changeOwnerDatabase(backup.path(), "fts/fts_message.db",
                        "CREATE TABLE keyed (tableId INTEGER, userNameId INTEGER, msgLocalId INTEGER, "
                        "PRIMARY KEY (userNameId, tableId, msgLocalId)) WITHOUT ROWID;"
                        "INSERT INTO keyed SELECT * FROM fts5_rowid_index_table;"
                        "DROP TABLE fts5_rowid_index_table;"
                        "ALTER TABLE keyed RENAME TO fts5_rowid_index_table;");
    const auto map = scanFolder(backup.path());
    ASSERT_TRUE(map);
    const WxMsgIndex &bob = map->find("wxid_owner")->sessions.at("wxid_bob").msgIndex;
    EXPECT_EQ(bob.count(WxMsgExistingOnly), 5);
    EXPECT_EQ(bob.count(WxMsgDeletedOnly), 4);
}

TEST(DamagedChatData, AMessageTableThatDoesNotReadHidesNoOtherTable)
{
    TempFolder backup;
    writeChatTestAccount(backup.path());
    // A table of the chat name's form without the ID column, before a whole one in the same database.
    const std::string broken = "\"Chat_" + chatHash("wxid_broken") + "\"";
    const std::string after = "\"Chat_" + chatHash("wxid_after") + "\"";
    SampleDatabase(SampleBackupFiles(backup.path())
                       .reserve(appDomain, "Documents/" + chatHash("wxid_owner") + "/DB/message_5.sqlite"))
        .execute("CREATE TABLE " + broken + " (CreateTime INTEGER, Message TEXT);CREATE TABLE " + after +
                 " (MesLocalID INTEGER PRIMARY KEY, CreateTime INTEGER, Des INTEGER, Type INTEGER, Message TEXT);"
                 "INSERT INTO " +
                 after + " VALUES(1, 1700000000, 1, 1, 'still here');");
    const auto map = scanFolder(backup.path());
    ASSERT_TRUE(map);
    int shown = 0;
    for (const auto &[name, session] : map->find("wxid_owner")->sessions)
        shown += session.contact.md5 == chatHash("wxid_after") ? session.msgIndex.count(WxMsgAll) : 0;
    EXPECT_EQ(shown, 1);
}

TEST(DamagedChatData, AContactTableThatDoesNotReadLeavesEveryOtherSourceShown)
{
    TempFolder backup;
    writeChatTestAccount(backup.path());
    changeOwnerDatabase(backup.path(), "DB/WCDB_Contact.sqlite",
                        "DROP TABLE OpenIMContact;CREATE TABLE OpenIMContact (userName TEXT);");
    const auto map = scanFolder(backup.path());
    ASSERT_TRUE(map);
    const WxAccount &owner = *map->find("wxid_owner");
    // The friends read before the failure, the account's own conversation, the peers of the session records and
    // the table that no contact claims.
    for (const char *userName : {"wxid_alice", "wxid_owner", "wxid_recorded", "wxid_lsmonly"})
        EXPECT_EQ(owner.sessions.count(userName), 1u) << userName;
    EXPECT_EQ(owner.sessions.at("wxid_alice").msgIndex.count(WxMsgDeletedOnly), 7);
    bool orphanShown = false;
    for (const auto &[name, session] : owner.sessions)
        orphanShown = orphanShown || session.contact.md5 == chatHash("wxid_orphan");
    EXPECT_TRUE(orphanShown);
}

TEST(DamagedChatData, AContactDatabaseThatDoesNotOpenLeavesEveryOtherSourceShown)
{
    TempFolder backup;
    writeChatTestAccount(backup.path());
    damagePage(backup.path(), "DB/WCDB_Contact.sqlite", "sqlite_master");
    const int damagedBefore = damagedChatReadCount();
    const auto map = scanFolder(backup.path());
    ASSERT_TRUE(map);
    EXPECT_GT(damagedChatReadCount(), damagedBefore) << "the unreadable contacts were passed over without a word";
    const WxAccount &owner = *map->find("wxid_owner");
    for (const char *userName : {"wxid_owner", "wxid_recorded", "wxid_lsmonly"})
        EXPECT_EQ(owner.sessions.count(userName), 1u) << userName;
    int messages = 0;
    for (const auto &[name, session] : owner.sessions)
        messages += session.contact.md5 == chatHash("wxid_orphan") ? session.msgIndex.count(WxMsgAll) : 0;
    EXPECT_EQ(messages, 2);
}

// SQLite refuses a file whose header's text is damaged, though its pages are intact: each chat database is still read
// from them, every live message stays live and the damage is counted.
// A header whose text is damaged leaves the file to its pages; one that names no text encoding is read as UTF-8.
// A schema page that counts no cell or too few, though its cells are there, leaves the file to its pages as well.
TEST(DamagedChatData, AChatDatabaseWhoseHeaderTextOrEncodingIsDamagedIsReadWhole)
{
    // Each conversation's live and deleted messages, by their texts.
    const auto countsOf = [](WxAccountMap &map) {
        std::map<std::string, std::vector<std::string>> counts;
        for (auto &[name, session] : map.find("wxid_owner")->sessions)
            for (const int filter : {WxMsgExistingOnly, WxMsgDeletedOnly}) {
                const int count = session.msgIndex.count(filter);
                const std::vector<WxChatMsg> *page = count > 0 ? session.queryPage(filter, count, 0) : nullptr;
                counts[name].push_back(std::to_string(filter) + ": " + std::to_string(count));
                for (const WxChatMsg &message : page ? *page : std::vector<WxChatMsg>{})
                    counts[name].push_back(message.Message);
            }
        return counts;
    };
    TempFolder intact;
    writeChatTestAccount(intact.path());
    const auto whole = scanFolder(intact.path());
    ASSERT_TRUE(whole);
    const auto expected = countsOf(*whole);
    // The header's text, its encoding, its page size made twice the pages', and the schema page's count of cells,
    // which SQLite reads as an empty schema, or lowered to one, which hides the other tables from it.
    const std::pair<std::int64_t, std::string> damages[] = {{0, std::string(16, '\0')},
                                                            {59, std::string(1, '\x06')},
                                                            {16, std::string("\x20\x00", 2)},
                                                            {103, std::string(2, '\0')},
                                                            {103, std::string("\x00\x01", 2)}};
    for (const auto &[offset, bytes] : damages)
        for (const char *database : {"DB/MM.sqlite", "DB/message_1.sqlite", "fts/fts_message.db"}) {
            // That message database holds one table, which a count of one leaves intact.
            if (bytes == std::string("\x00\x01", 2) && database == std::string("DB/message_1.sqlite"))
                continue;
            TempFolder backup;
            writeChatTestAccount(backup.path());
            patchFile(SampleBackupFiles(backup.path())
                          .reserve(appDomain, "Documents/" + chatHash("wxid_owner") + "/" + database),
                      offset, bytes);
            const int damagedBefore = damagedChatReadCount();
            const auto map = scanFolder(backup.path());
            ASSERT_TRUE(map) << database << " at " << offset;
            EXPECT_EQ(countsOf(*map), expected) << database << " at " << offset;
            EXPECT_GT(damagedChatReadCount(), damagedBefore) << database << " at " << offset;
        }
}

TEST(DamagedChatData, EveryReadThatLosesRecordsToDamageIsCounted)
{
    struct Case {
        const char *name;
        const char *database;
        const char *table;
        const char *fill;     ///< makes the table span several leaves, of which the middle one is damaged
        bool andRoot = false; ///< the root of that table is damaged too
    };
    std::string rows;
    for (int id = 100; id < 400; ++id)
        rows += "INSERT INTO \"Chat_" + chatHash("wxid_alice") + "\" VALUES(" + std::to_string(id) +
                ", 1700000000, 1, 1, printf('%.500c', 'x'));";
    const Case cases[] = {
        {"intact", nullptr, nullptr, nullptr},
        {"contact table", "DB/WCDB_Contact.sqlite", "Friend", nullptr},
        {"full-text users", "fts/fts_message.db", "fts_username_id", nullptr},
        {"full-text schema", "fts/fts_message.db", "sqlite_master", nullptr},
        {"full-text entries", "fts/fts_message.db", "fts_message_table_3_content", nullptr},
        {"full-text rows", "fts/fts_message.db", "fts5_rowid_index_table", nullptr},
        {"message table", "DB/message_1.sqlite", nullptr, rows.c_str()},
        {"message table and its root", "DB/message_1.sqlite", nullptr, rows.c_str(), true},
    };
    for (const Case &test : cases) {
        TempFolder backup;
        writeChatTestAccount(backup.path());
        if (test.fill) {
            changeOwnerDatabase(backup.path(), test.database, test.fill);
            damagePage(backup.path(), test.database, "Chat_" + chatHash("wxid_alice"), true);
            if (test.andRoot)
                damagePage(backup.path(), test.database, "Chat_" + chatHash("wxid_alice"));
        } else if (test.database) {
            damagePage(backup.path(), test.database, test.table);
        }
        const int damagedBefore = damagedChatReadCount();
        const auto map = scanFolder(backup.path());
        ASSERT_TRUE(map) << test.name;
        EXPECT_EQ(damagedChatReadCount() != damagedBefore, test.database != nullptr) << test.name;
    }
}

// SQLite drops the changes of a write-ahead log past a frame that does not hold, without a word: the read of each chat
// database whose log is so damaged is counted, and one whose log is intact is not.
TEST(DamagedChatData, ADamagedLogOfAChatDatabaseIsCountedAsDamage)
{
    const std::string pending = "CREATE TABLE kept_later (v TEXT); INSERT INTO kept_later VALUES ('newest')";
    for (const char *database : {"DB/MM.sqlite", "DB/WCDB_Contact.sqlite", "fts/fts_message.db"}) {
        for (const bool damaged : {false, true}) {
            TempFolder backup;
            writeChatTestAccount(backup.path());
            const std::string file = SampleBackupFiles(backup.path())
                                         .reserve(appDomain, "Documents/" + chatHash("wxid_owner") + "/" + database);
            addPendingLog(file, pending);
            if (damaged) {
                // A byte of the page of the last frame, whose checksum then fails.
                const std::string log = readFile(file + "-wal");
                const std::int64_t pageSize =
                    static_cast<unsigned char>(log[10]) << 8 | static_cast<unsigned char>(log[11]);
                patchFile(
                    file + "-wal", static_cast<std::int64_t>(log.size()) - pageSize / 2,
                    std::string(1, static_cast<char>(log[log.size() - static_cast<size_t>(pageSize) / 2] ^ 0x55)));
            }
            const int damagedBefore = damagedChatReadCount();
            const auto map = scanFolder(backup.path());
            ASSERT_TRUE(map) << database;
            EXPECT_EQ(damagedChatReadCount() != damagedBefore, damaged)
                << database << (damaged ? " damaged" : " intact");
        }
    }
}

TEST(DamagedChatData, LostContactRowsTurnNoLiveMessageOfAnIntactTableIntoADeletedOne)
{
    TempFolder backup;
    writeChatTestAccount(backup.path());
    // The live messages of each conversation's table, by the table's name.
    const auto liveByTable = [](const WxAccount &account) {
        std::map<std::string, int> live;
        for (const auto &[name, session] : account.sessions)
            live[session.contact.md5] += session.msgIndex.count(WxMsgExistingOnly);
        return live;
    };
    const auto whole = scanFolder(backup.path());
    ASSERT_TRUE(whole);
    const std::map<std::string, int> before = liveByTable(*whole->find("wxid_owner"));

    damagePage(backup.path(), "DB/WCDB_Contact.sqlite", "Friend");
    const auto damaged = scanFolder(backup.path());
    ASSERT_TRUE(damaged);
    const std::map<std::string, int> after = liveByTable(*damaged->find("wxid_owner"));
    for (const auto &[table, live] : before)
        EXPECT_GE(after.count(table) ? after.at(table) : 0, live) << table;
}

TEST(DamagedChatData, AConversationWhoseContactLayOnADamagedPageKeepsItsNameAndLiveMessages)
{
    TempFolder backup;
    writeChatTestAccount(backup.path());
    // wxid_bob is named by a live row of the full-text users, wxid_gone only by a deleted one.
    changeOwnerDatabase(backup.path(), "DB/MM.sqlite",
                        "CREATE TABLE \"Chat_" + chatHash("wxid_gone") +
                            "\" (MesLocalID INTEGER PRIMARY KEY, CreateTime INTEGER, Des INTEGER, Type INTEGER, "
                            "Message TEXT);INSERT INTO \"Chat_" +
                            chatHash("wxid_gone") +
                            "\" VALUES(1, 1700000000, 1, 1, 'one'), (2, 1700000060, 0, 1, 'two');");
    // With every contact row read, a table that no contact claims stays a deleted contact's.
    const auto whole = scanFolder(backup.path());
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole->find("wxid_owner")->sessions.at("wxid_gone").contact.has(WxContactFlag::Deleted));

    damagePage(backup.path(), "DB/WCDB_Contact.sqlite", "Friend");
    const auto map = scanFolder(backup.path());
    ASSERT_TRUE(map);
    const WxAccount &owner = *map->find("wxid_owner");
    for (const auto &[userName, live] : {std::pair<std::string, int>{"wxid_bob", 5}, {"wxid_gone", 2}}) {
        ASSERT_EQ(owner.sessions.count(userName), 1u) << userName;
        const WxSession &session = owner.sessions.at(userName);
        EXPECT_EQ(session.msgIndex.count(WxMsgExistingOnly), live) << userName;
        EXPECT_FALSE(session.contact.has(WxContactFlag::Deleted)) << userName;
        EXPECT_FALSE(session.contact.has(WxContactFlag::Unknown)) << userName;
        for (const auto &[name, other] : owner.sessions)
            EXPECT_FALSE(name != userName && other.contact.md5 == chatHash(userName)) << name << " takes " << userName;
    }
}

namespace {

/// Each conversation's messages by local ID, and whether each shows as deleted.
using ShownMessages = std::map<std::string, std::map<std::int64_t, bool>>;

/// The messages of an account's conversations; made-up conversations left out.
ShownMessages messagesShown(const WxAccount &account)
{
    ShownMessages shown;
    for (const auto &[name, session] : account.sessions) {
        if (session.contact.has(WxContactFlag::Unknown))
            continue;
        for (const WxMsgRun &run : session.msgIndex.runs())
            for (std::int64_t id = run.first; id <= run.last; ++id)
                shown[name][id] = run.kind != WxRunKind::Live;
    }
    return shown;
}

/// How many live messages of tables that no peer claims show under unknown contacts.
std::int64_t underUnknownContacts(const WxAccount &account)
{
    std::int64_t live = 0;
    for (const auto &[name, session] : account.sessions)
        if (session.contact.has(WxContactFlag::Unknown))
            for (const WxMsgRun &run : session.msgIndex.runs())
                live += run.kind == WxRunKind::DeletedLive ? run.length() : 0;
    return live;
}

/// What an account's conversations, the owner's unless named, show in the intact backup that `write` makes.
ShownMessages shownWhole(const std::function<void(const std::string &)> &write,
                         const std::string &account = "wxid_owner")
{
    TempFolder intact;
    write(intact.path());
    const auto whole = scanFolder(intact.path());
    EXPECT_TRUE(whole && whole->find(account));
    return whole && whole->find(account) ? messagesShown(*whole->find(account)) : ShownMessages{};
}

/// Scans a damaged backup and checks that the read was counted as damage.
std::unique_ptr<WxAccountMap> scanCountingDamage(const std::string &folder, const std::string &name)
{
    const int damagedBefore = damagedChatReadCount();
    auto map = scanFolder(folder);
    EXPECT_TRUE(map) << name;
    EXPECT_GT(damagedChatReadCount(), damagedBefore) << name;
    return map;
}

/// Every message shown was shown before, live or deleted as it was.
void expectNothingNewOrChanged(const ShownMessages &before, const ShownMessages &after, const std::string &name)
{
    for (const auto &[peer, messages] : after) {
        for (const auto &[id, deleted] : messages) {
            const auto earlier = before.find(peer);
            const bool known = earlier != before.end() && earlier->second.contains(id);
            EXPECT_TRUE(known && earlier->second.at(id) == deleted)
                << name << " " << peer << ":" << id << (known ? " shown as " : " made up as ")
                << (deleted ? "deleted" : "live");
        }
    }
}

/// Every message of the two conversations of `wxid_bulk`'s volume shows as it did, but those of the second that `lost`
/// passes over, and nearly all of them, at least `checked`, are checked.
void expectBothPeersAsBefore(const ShownMessages &before, const ShownMessages &after, const std::string &name,
                             const std::function<bool(std::int64_t id, bool deleted)> &lost, int checked = 3900)
{
    int kept = 0;
    for (const char *peer : {"wxid_peer0", "wxid_peer1"})
        for (const auto &[id, deleted] : before.at(peer)) {
            if (std::string(peer) == "wxid_peer1" && lost(id, deleted))
                continue;
            const bool same = after.contains(peer) && after.at(peer).contains(id) && after.at(peer).at(id) == deleted;
            EXPECT_TRUE(same) << name << " " << peer << ":" << id << (deleted ? " deleted" : " live");
            kept += same;
        }
    EXPECT_GT(kept, checked) << name;
}

/// Every message that `wxid_bulk`'s conversations show, live or deleted, is its own: its text names its peer, as the
/// volume writes it. Returns how many were read.
int expectEachTextOfItsOwnPeer(WxAccount &account, const std::string &name)
{
    int read = 0;
    for (auto &[peer, session] : account.sessions) {
        if (!peer.starts_with("wxid_peer"))
            continue;
        int wrong = 0;
        const int pages = (session.msgIndex.count(WxMsgAll) + 999) / 1000;
        for (int page = 0; page < pages; ++page) {
            const std::vector<WxChatMsg> *messages = session.queryPage(WxMsgAll, 1000, page);
            for (const WxChatMsg &message : messages ? *messages : std::vector<WxChatMsg>{}) {
                ++read;
                if (!message.Message.ends_with(peer) && ++wrong <= 3)
                    ADD_FAILURE() << name << " " << peer << ":" << message.MesLocalID << " shows \"" << message.Message
                                  << "\"";
            }
        }
        EXPECT_EQ(wrong, 0) << name << " " << peer << ": messages of another conversation";
    }
    return read;
}

/// Scans `folder`, damaged, counting the damage: every message of both peers shows as in `before`, and nothing is new
/// or changed; with `ownTexts`, each message's text is its own conversation's too.
void expectEveryMessageAsBefore(const ShownMessages &before, const std::string &folder, const std::string &name,
                                bool ownTexts = false)
{
    const auto map = scanCountingDamage(folder, name);
    ASSERT_TRUE(map && map->find("wxid_bulk")) << name;
    const ShownMessages after = messagesShown(*map->find("wxid_bulk"));
    expectNothingNewOrChanged(before, after, name);
    expectBothPeersAsBefore(before, after, name, [](std::int64_t, bool) { return false; });
    if (ownTexts) {
        EXPECT_GT(expectEachTextOfItsOwnPeer(*map->find("wxid_bulk"), name), 3900) << name;
    }
}

/// Scans `folder`, damaged: every message of both peers shows as in `before` but wxid_peer1's from `lostFrom` to
/// `lostTo`, which may be lost, and nothing is new or changed.
void expectAsBeforeButFromTo(const ShownMessages &before, const std::string &folder, const std::string &name,
                             std::int64_t lostFrom, std::int64_t lostTo)
{
    const auto map = scanCountingDamage(folder, name);
    ASSERT_TRUE(map && map->find("wxid_bulk")) << name;
    const ShownMessages after = messagesShown(*map->find("wxid_bulk"));
    expectBothPeersAsBefore(
        before, after, name, [&](std::int64_t id, bool) { return id >= lostFrom && id <= lostTo; }, 3800);
    expectNothingNewOrChanged(before, after, name);
}

/// As `expectAsBeforeButFromTo`, but the index entries of the lost messages from `lostFrom` to `lostTo` may show as
/// deleted ones, as for a middle leaf lost alone.
void expectAsBeforeButALostLeafFromTo(const ShownMessages &before, const std::string &folder, const std::string &name,
                                      std::int64_t lostFrom, std::int64_t lostTo, int checked = 3800)
{
    const auto map = scanCountingDamage(folder, name);
    ASSERT_TRUE(map && map->find("wxid_bulk")) << name;
    ShownMessages after = messagesShown(*map->find("wxid_bulk"));
    const auto lost = [&](std::int64_t id) { return id >= lostFrom && id <= lostTo; };
    expectBothPeersAsBefore(
        before, after, name, [&](std::int64_t id, bool) { return lost(id); }, checked);
    std::erase_if(after["wxid_peer1"], [&](const auto &shown) { return lost(shown.first) && shown.second; });
    expectNothingNewOrChanged(before, after, name);
}

/// The leaves of `table` in `file`, whose bytes are `bytes`, in the order of their first rowids.
std::vector<std::int64_t> leavesInKeyOrder(const std::string &file, const std::string &bytes, const std::string &table)
{
    std::vector<std::int64_t> leaves = pagesOf(file, table, "leaf");
    std::ranges::sort(leaves, {}, [&](std::int64_t leaf) { return rowidsOnLeafPage(bytes, leaf, 4096).front(); });
    return leaves;
}

/// Writes a file of `wxid_bulk`'s volume again, the rows of wxid_peer1's last leaf last, after a table that took the
/// page next to page 1 was dropped: that leaf takes the page, below the table's other leaves.
void writeLastLeafOnALowPage(const std::string &file)
{
    const std::string table = "Chat_" + chatHash("wxid_peer1");
    const std::string from =
        std::to_string(rowidsOnLeafPage(readFile(file), pagesOf(file, table, "leaf").back(), 4096).front());
    const std::string other = "\"Chat_" + chatHash("wxid_peer0") + "\"";
    const std::string own = "\"" + table + "\"";
    const std::string columns =
        " (MesLocalID INTEGER PRIMARY KEY, CreateTime INTEGER, Des INTEGER, Type INTEGER, Message TEXT);";
    const std::string rewritten = file + ".rewritten";
    SampleDatabase(file, SampleDatabase::Opening::Keep)
        .execute("ATTACH " + sqlText(rewritten) +
                 " AS n; CREATE TABLE n.pad(x); INSERT INTO n.pad VALUES(zeroblob(3000)); CREATE TABLE n." + other +
                 columns + "INSERT INTO n." + other + " SELECT * FROM main." + other + "; CREATE TABLE n." + own +
                 columns + "INSERT INTO n." + own + " SELECT * FROM main." + own + " WHERE MesLocalID < " + from +
                 "; DROP TABLE n.pad; INSERT INTO n." + own + " SELECT * FROM main." + own +
                 " WHERE MesLocalID >= " + from + "; DETACH n;");
    std::filesystem::rename(rewritten, file);
}

} // namespace

TEST(DamagedChatData, AContactDatabaseWhoseSchemaPageIsDamagedKeepsTheContactsOfItsPages)
{
    // More tables, as the app keeps, give a schema of several pages below the first one; without them the whole
    // schema lies on the first page, and the contact tables are found by the shape of their records: of the columns
    // the app gives them, or of the five that are read. Either way the first page is damaged past the file's header.
    const auto write = [](const std::string &folder, int spareTables, bool appColumns) {
        writeChatVolume(folder, 20, 10, 5);
        const std::string file = SampleBackupFiles(folder).reserve(appDomain, "Documents/" + chatHash("wxid_bulk") +
                                                                                  "/DB/WCDB_Contact.sqlite");
        std::string sql;
        for (int n = 0; n < spareTables; ++n)
            sql += "CREATE TABLE spare_" + std::to_string(n) + " (" + std::string(120, 'c') + " TEXT);";
        if (appColumns)
            sql += "CREATE TABLE app (userName TEXT PRIMARY KEY, type INTEGER DEFAULT 0, certificationFlag INTEGER "
                   "DEFAULT 0, imgStatus INTEGER DEFAULT 0, encodeUserName TEXT, dbContactLocal BLOB, dbContactOther "
                   "BLOB, dbContactRemark BLOB, dbContactHeadImage BLOB, dbContactProfile BLOB, dbContactSocial BLOB, "
                   "dbContactChatRoom BLOB, dbContactBrand BLOB);"
                   "INSERT INTO app (userName, type, certificationFlag, dbContactRemark, dbContactHeadImage, "
                   "encodeUserName) SELECT userName, type, certificationFlag, dbContactRemark, dbContactHeadImage, "
                   "userName FROM Friend;"
                   "DROP TABLE Friend;ALTER TABLE app RENAME TO Friend;";
        // Contacts of other apps, in a table of the same shape whose rowids repeat those of the first contacts.
        sql += "CREATE TABLE OpenIMContact AS SELECT * FROM Friend WHERE 0;"
               "INSERT INTO OpenIMContact (userName, type, certificationFlag, dbContactRemark) VALUES "
               "('one@openim', 3, 0, X'0A034f6e65'), ('two@openim', 3, 0, X'0A0354776f');VACUUM;";
        SampleDatabase(file, SampleDatabase::Opening::Keep).execute(sql);
        return file;
    };
    const auto nicknames = [](const WxAccount &account) {
        std::map<std::string, QString> names;
        for (const auto &[name, session] : account.sessions)
            names[name] = session.contact.nickname;
        return names;
    };
    TempFolder intact;
    write(intact.path(), 0, false);
    const auto whole = scanFolder(intact.path());
    ASSERT_TRUE(whole);
    ASSERT_EQ(nicknames(*whole->find("wxid_bulk")).at("wxid_peer7"), QString("朋友7"));
    ASSERT_EQ(nicknames(*whole->find("wxid_bulk")).at("two@openim"), QString("Two"));
    // Or only the schema's leaf that holds the first contact table's record is damaged: the other's record reads, and
    // neither its rows nor the other schema leaves' records, of as many fields, come under the first.
    const struct {
        int spareTables;
        bool appColumns;
        bool onlyFirstTablesLeaf = false;
    } cases[] = {{0, false}, {0, true}, {60, false}, {60, false, true}};
    for (const auto &test : cases) {
        const std::string name = std::to_string(test.spareTables) + " spare tables" +
                                 (test.appColumns ? ", the app's columns" : "") +
                                 (test.onlyFirstTablesLeaf ? ", only the first table's schema leaf" : "");
        TempFolder backup;
        const std::string file = write(backup.path(), test.spareTables, test.appColumns);
        const std::vector<std::int64_t> schemaLeaves = pagesOf(file, "sqlite_schema", "leaf");
        ASSERT_EQ(schemaLeaves.size() >= 2, test.spareTables > 0) << name;
        if (test.onlyFirstTablesLeaf) {
            const std::string bytes = readFile(file);
            const auto leaf = std::ranges::find_if(schemaLeaves, [&](std::int64_t page) {
                const std::string_view text(bytes.data() + (page - 1) * 4096, 4096);
                return text.find("CREATE TABLE Friend") != text.npos && text.find("OpenIMContact") == text.npos;
            });
            ASSERT_NE(leaf, schemaLeaves.end()) << name;
            patchFile(file, (*leaf - 1) * 4096, std::string(4096, '\xa5'));
        } else {
            patchFile(file, 100, std::string(4096 - 100, '\xa5'));
        }
        const auto map = scanCountingDamage(backup.path(), name);
        ASSERT_TRUE(map);
        EXPECT_EQ(nicknames(*map->find("wxid_bulk")), nicknames(*whole->find("wxid_bulk"))) << name;
    }
}

TEST(DamagedChatData, AMessageTableTheSchemaCannotListTurnsNoLiveMessageIntoADeletedOne)
{
    const std::string bob = "\"Chat_" + chatHash("wxid_bob") + "\"";
    const struct {
        const char *name;
        std::string rootpage; ///< the root page given to Bob's table, or empty to damage a page
        std::string damaged;  ///< the table whose root page is damaged
        /// How many more messages show under unknown contacts: those of the tables that only the pages hold.
        int tablesOfItsPagesShow = 0;
    } cases[] = {
        // The twenty-two live messages of eight peers, and one of a table whose name is no message table's.
        {"schema page", "", "sqlite_master", 23},
        {"root past the end", "99999", ""},
        {"root on the schema page", "1", ""},
        // Alice's index holds her first two messages, which only this table holds.
        {"table's only page", "", "Chat_" + chatHash("wxid_alice")},
    };
    const auto before = shownWhole(writeChatTestAccount);
    const std::int64_t unknownBefore = [] {
        TempFolder intact;
        writeChatTestAccount(intact.path());
        const auto map = scanFolder(intact.path());
        return map ? underUnknownContacts(*map->find("wxid_owner")) : 0;
    }();
    for (const auto &test : cases) {
        TempFolder backup;
        writeChatTestAccount(backup.path());
        if (test.rootpage.empty())
            damagePage(backup.path(), "DB/MM.sqlite", test.damaged);
        else
            changeOwnerDatabase(backup.path(), "DB/MM.sqlite",
                                "PRAGMA writable_schema=ON;UPDATE sqlite_master SET rootpage = " + test.rootpage +
                                    " WHERE tbl_name = '" + bob.substr(1, bob.size() - 2) + "';");
        const auto map = scanCountingDamage(backup.path(), test.name);
        ASSERT_TRUE(map);
        const auto after = messagesShown(*map->find("wxid_owner"));
        // Nothing shows that did not before, and what was live shows as live or not at all.
        expectNothingNewOrChanged(before, after, test.name);
        // Bob's message that only the index's free space holds is deleted whatever became of his table.
        EXPECT_TRUE(after.contains("wxid_bob") && after.at("wxid_bob").contains(8) && after.at("wxid_bob").at(8))
            << test.name;
        if (test.tablesOfItsPagesShow) {
            // Alice's entries in the index give her table its name; the other tables, whose peers nothing names, show
            // under unknown contacts with their live messages.
            for (std::int64_t id = 1; id <= 7; ++id)
                EXPECT_TRUE(after.at("wxid_alice").contains(id) && !after.at("wxid_alice").at(id)) << id;
            EXPECT_EQ(underUnknownContacts(*map->find("wxid_owner")), unknownBefore + test.tablesOfItsPagesShow)
                << test.name;
        }
    }
}

namespace {

/// Alice's table in DB/message_1.sqlite made to span several leaves, rows 100 to 399, each also in the full-text
/// index, with two more entries there, 400 and 401, whose rows are gone.
void writeLongAliceTable(const std::string &folder)
{
    writeChatTestAccount(folder);
    std::string rows;
    std::string entries;
    for (int id = 100; id < 402; ++id) {
        if (id < 400)
            rows += "INSERT INTO \"Chat_" + chatHash("wxid_alice") + "\" VALUES(" + std::to_string(id) +
                    ", 1700000000, 1, 1, printf('%.500c', 'x'));";
        entries += "INSERT INTO fts_message_table_3_content VALUES(" + std::to_string(1000 + id) + ", 2, " +
                   std::to_string(id) + ", 1700000000, 'entry " + std::to_string(id) + "', 0, NULL);";
    }
    changeOwnerDatabase(folder, "DB/message_1.sqlite", "BEGIN;" + rows + "COMMIT;");
    changeOwnerDatabase(folder, "fts/fts_message.db", "BEGIN;" + entries + "COMMIT;");
}

/// Rewrites the cell pointers of the first or the middle leaf of Alice's table in DB/message_1.sqlite; a cell given
/// is written into the free room before the cells, and counted.
void rewriteAliceLeaf(const std::string &folder, bool first,
                      const std::function<void(std::vector<std::uint16_t> &)> &change,
                      std::optional<std::uint16_t> cellCount = std::nullopt, const std::string &addedCell = {})
{
    const std::string file =
        SampleBackupFiles(folder).reserve(appDomain, "Documents/" + chatHash("wxid_owner") + "/DB/message_1.sqlite");
    std::int64_t page = 0;
    std::int64_t pageSize = 0;
    {
        SQLite::Database db(file);
        pageSize = db.execAndGet("PRAGMA page_size").getInt64();
        SQLite::Statement pages(db, "SELECT pageno FROM dbstat WHERE name = ? AND pagetype = 'leaf' ORDER BY pageno");
        pages.bind(1, "Chat_" + chatHash("wxid_alice"));
        std::vector<std::int64_t> leaves;
        while (pages.executeStep())
            leaves.push_back(pages.getColumn(0).getInt64());
        ASSERT_GE(leaves.size(), 3u);
        page = first ? leaves.front() : leaves[leaves.size() / 2];
    }
    std::string bytes = readFile(file);
    const size_t start = static_cast<size_t>((page - 1) * pageSize);
    const auto byte = [&](size_t at) { return static_cast<std::uint8_t>(bytes[start + at]); };
    const size_t cells = (size_t{byte(3)} << 8) | byte(4);
    std::vector<std::uint16_t> pointers;
    for (size_t i = 0; i < cells; ++i)
        pointers.push_back(static_cast<std::uint16_t>((byte(8 + 2 * i) << 8) | byte(9 + 2 * i)));
    change(pointers);
    if (!addedCell.empty()) {
        const size_t at = ((size_t{byte(5)} << 8) | byte(6)) - addedCell.size();
        ASSERT_GE(at, 8 + 2 * (pointers.size() + 1)) << "room for the cell";
        patchFile(file, static_cast<std::int64_t>(start + at), addedCell);
        pointers.push_back(static_cast<std::uint16_t>(at));
        cellCount = static_cast<std::uint16_t>(pointers.size());
    }
    std::string patch;
    for (const std::uint16_t pointer : pointers)
        patch += bigEndian(pointer, 2);
    patchFile(file, static_cast<std::int64_t>(start + 8), patch);
    if (cellCount)
        patchFile(file, static_cast<std::int64_t>(start + 3), bigEndian(*cellCount, 2));
}

/// The conversations whose runs list a message twice, or disagree with their count, or whose page holds more
/// messages than counted. A page may hold fewer, when a page whose cells lie hides rows from a seek.
std::vector<std::string> miscounted(WxAccount &account)
{
    std::vector<std::string> wrong;
    for (auto &[name, session] : account.sessions) {
        std::set<std::int64_t> ids;
        std::int64_t listed = 0;
        for (const WxMsgRun &run : session.msgIndex.runs()) {
            listed += run.last - run.first + 1;
            for (std::int64_t id = run.first; id <= run.last; ++id)
                ids.insert(id);
        }
        const int count = session.msgIndex.count(WxMsgAll);
        const std::vector<WxChatMsg> *page = count > 0 ? session.queryPage(WxMsgAll, count, 0) : nullptr;
        if (listed != count || static_cast<std::int64_t>(ids.size()) != listed ||
            (page ? static_cast<int>(page->size()) : 0) > count)
            wrong.push_back(name);
    }
    return wrong;
}

} // namespace

TEST(DamagedChatData, KeysAPageCannotHoldOrThatComeOutOfOrderTurnNoLiveMessageIntoADeletedOne)
{
    const std::string alice = "\"Chat_" + chatHash("wxid_alice") + "\"";
    const auto addRow = [&](const std::string &key) {
        return [&, key](const std::string &folder) {
            changeOwnerDatabase(folder, "DB/message_1.sqlite",
                                "INSERT INTO " + alice + " VALUES(" + key + ", 1700000000, 1, 1, 'stray');");
        };
    };
    const struct {
        const char *name;
        std::function<void(const std::string &)> damage;
        bool keepsEveryMessage; ///< only the stray row is lost
        bool keepsEveryLiveMessage = false;
    } cases[] = {
        {"key past 31 bits", addRow("2147483653"), true},
        {"key past 32 bits", addRow("4294967299"), true},
        {"negative key", addRow("-5"), true},
        {"cell count raised",
         [](const std::string &folder) {
             rewriteAliceLeaf(
                 folder, true, [](auto &) {}, std::uint16_t{600});
         },
         true, true},
        {"first leaf reversed",
         [](const std::string &folder) { rewriteAliceLeaf(folder, true, [](auto &p) { std::ranges::reverse(p); }); },
         false, true},
        {"middle leaf reversed",
         [](const std::string &folder) { rewriteAliceLeaf(folder, false, [](auto &p) { std::ranges::reverse(p); }); },
         false},
        // Message 401 is deleted: a cell of it that the page does not hold is no live message.
        {"a cell before the cells",
         [](const std::string &folder) {
             rewriteAliceLeaf(
                 folder, false, [](auto &) {}, std::nullopt,
                 std::string("\x0e\x83\x11\x06\x00\x01\x01\x01\x17\x01\x01\x01ghost", 17));
         },
         true, true},
        {"one key for every cell",
         [](const std::string &folder) {
             rewriteAliceLeaf(folder, true, [](auto &p) { std::ranges::fill(p, p.back()); });
         },
         false},
        // The ends of the table read true: only its pages tell the lie.
        {"one key for every cell of a middle leaf",
         [](const std::string &folder) {
             rewriteAliceLeaf(folder, false, [](auto &p) { std::ranges::fill(p, p.back()); });
         },
         false},
    };
    TempFolder intact;
    writeLongAliceTable(intact.path());
    const auto whole = scanFolder(intact.path());
    ASSERT_TRUE(whole);
    const auto before = messagesShown(*whole->find("wxid_owner"));
    ASSERT_GE(before.at("wxid_alice").size(), 302u);
    const std::vector<std::string> miscountedBefore = miscounted(*whole->find("wxid_owner"));
    for (const auto &test : cases) {
        TempFolder backup;
        writeLongAliceTable(backup.path());
        test.damage(backup.path());
        const auto map = scanCountingDamage(backup.path(), test.name);
        ASSERT_TRUE(map);
        WxAccount &owner = *map->find("wxid_owner");
        EXPECT_EQ(miscounted(owner), miscountedBefore) << test.name;
        const auto after = messagesShown(owner);
        if (test.keepsEveryMessage) {
            EXPECT_EQ(after, before) << test.name;
        }
        // A page whose cells are whole, only out of order, loses none of its rows.
        for (const auto &[id, deleted] : before.at("wxid_alice"))
            EXPECT_TRUE(!test.keepsEveryLiveMessage || deleted ||
                        (after.at("wxid_alice").contains(id) && !after.at("wxid_alice").at(id)))
                << test.name << " " << id;
        expectNothingNewOrChanged(before, after, test.name);
        // The entries whose rows are gone stay deleted messages.
        EXPECT_TRUE(after.contains("wxid_alice") && after.at("wxid_alice").contains(401) &&
                    after.at("wxid_alice").at(401))
            << test.name;
    }
}

TEST(DamagedChatData, AMessageDeletedInTheLogOfATableReadFromItsPagesShowsAsDeleted)
{
    TempFolder backup;
    writeLongAliceTable(backup.path());
    // Keys out of order on the first leaf: the table is read from its pages.
    rewriteAliceLeaf(backup.path(), true, [](auto &pointers) { std::ranges::reverse(pointers); });
    const std::string alice = "\"Chat_" + chatHash("wxid_alice") + "\"";
    addPendingLog(SampleBackupFiles(backup.path())
                      .reserve(appDomain, "Documents/" + chatHash("wxid_owner") + "/DB/message_1.sqlite"),
                  "DELETE FROM " + alice + " WHERE MesLocalID = 399");
    const auto map = scanFolder(backup.path());
    ASSERT_TRUE(map);
    const auto shown = messagesShown(*map->find("wxid_owner"));
    ASSERT_TRUE(shown.contains("wxid_alice") && shown.at("wxid_alice").contains(399));
    EXPECT_TRUE(shown.at("wxid_alice").at(399)) << "the pages read were those of the file without its log";
}

TEST(DamagedChatData, AnIndexEntryWhoseNumbersNoMessageCanHaveShowsNowhere)
{
    const struct {
        const char *name;
        const char *sql;
    } cases[] = {
        {"ID past 32 bits", "INSERT INTO fts_message_table_3_content VALUES(700, 2, 4294967314, 1700000000, 'x', 0, "
                            "NULL);"},
        {"user past 32 bits", "INSERT INTO fts_message_table_3_content VALUES(700, 4294967298, 19, 1700000000, 'x', "
                              "0, NULL);"},
        {"fts5 ID past 32 bits", "INSERT INTO fts5_rowid_index_table VALUES(11, 4, 4294967306);"},
    };
    const auto before = shownWhole(writeChatTestAccount);
    for (const auto &test : cases) {
        TempFolder backup;
        writeChatTestAccount(backup.path());
        changeOwnerDatabase(backup.path(), "fts/fts_message.db", test.sql);
        const auto map = scanCountingDamage(backup.path(), test.name);
        ASSERT_TRUE(map);
        // The new row may take the free space of a carved one, so that this shows less; never more.
        expectNothingNewOrChanged(before, messagesShown(*map->find("wxid_owner")), test.name);
    }
}

TEST(DamagedChatData, ALeafWhoseCellsGiveKeysBelowTheWalkEndsTheScan)
{
    // A cell count raised past the page's cells makes its pointers run into the records, which then give keys of any
    // size, some below the ones read before them.
    const TimeLimit limit(std::chrono::seconds(30));
    TempFolder backup;
    writeChatVolume(backup.path(), 1, 500, 20);
    const std::string file =
        SampleBackupFiles(backup.path()).reserve(appDomain, "Documents/" + chatHash("wxid_bulk") + "/DB/MM.sqlite");
    const auto whole = scanFolder(backup.path());
    ASSERT_TRUE(whole);
    const auto before = messagesShown(*whole->find("wxid_bulk"));
    const std::vector<std::int64_t> leaves = pagesOf(file, "Chat_" + chatHash("wxid_peer0"), "leaf");
    ASSERT_GE(leaves.size(), 2u);
    const std::vector<std::int64_t> lastLeaf = rowidsOnLeafPage(readFile(file), leaves.back(), 4096);
    ASSERT_FALSE(lastLeaf.empty());
    patchFile(file, (leaves.front() - 1) * 4096 + 3, bigEndian(600, 2));
    const auto map = scanCountingDamage(backup.path(), "cell count raised");
    ASSERT_TRUE(map);
    const ShownMessages shown = messagesShown(*map->find("wxid_bulk"));
    const auto &after = shown.at("wxid_peer0");
    // No live message shows as deleted, and those that the other databases hold all show.
    int elsewhere = 0;
    for (const auto &[id, deleted] : before.at("wxid_peer0")) {
        if (deleted)
            continue;
        EXPECT_FALSE(after.contains(id) && after.at(id)) << id;
        if (id > lastLeaf.back()) {
            ++elsewhere;
            EXPECT_TRUE(after.contains(id)) << id;
        }
    }
    EXPECT_GT(elsewhere, 300);
}

TEST(DamagedChatData, AMessageDatabaseWhoseSchemaDoesNotReadStillShowsTheTablesItsPagesHold)
{
    // Two hundred tables give a schema of several leaves below the first page; each holds the first ten messages of
    // its conversation. Of each conversation's forty, the twentieth is deleted and still listed by the index, between
    // the tables of two databases, and the fortieth is deleted and lies in the index's free space.
    const auto mm = [](const std::string &folder) {
        return SampleBackupFiles(folder).reserve(appDomain, "Documents/" + chatHash("wxid_bulk") + "/DB/MM.sqlite");
    };
    // The table whose root is changed spans several leaves below an interior page. The backup is written once and
    // copied for each case.
    TempFolder written;
    writeChatVolume(written.path(), 200, 40, 20);
    SampleDatabase(mm(written.path()), SampleDatabase::Opening::Keep)
        .execute("UPDATE \"Chat_" + chatHash("wxid_peer0") + "\" SET Message = Message || printf('%.1500c', '.');");
    const auto write = [&](const std::string &folder) {
        std::filesystem::copy(written.path(), folder,
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
    };
    const auto setRoot = [&](const std::string &root) {
        return [&, root](const std::string &folder) {
            SampleDatabase(mm(folder), SampleDatabase::Opening::Keep)
                .execute("PRAGMA writable_schema=ON;UPDATE sqlite_master SET rootpage = " + root +
                         " WHERE name = 'Chat_" + chatHash("wxid_peer0") + "';");
        };
    };
    const auto wreckSchemaPage = [&](bool first, bool leaf) {
        return [&, first, leaf](const std::string &folder) {
            const std::vector<std::int64_t> leaves = pagesOf(mm(folder), "sqlite_schema", "leaf");
            ASSERT_GE(leaves.size(), 3u);
            if (leaf)
                wreckPage(mm(folder), leaves[leaves.size() / 2]);
            if (first)
                patchFile(mm(folder), 100, std::string(4096 - 100, '\xa5'));
        };
    };
    // The index names no peer: its entries of each user, which the peer's tables of the other databases name, tell
    // whose the tables are whose records lay on a schema leaf.
    const auto withoutIndexUsers = [&](std::function<void(const std::string &)> damage) {
        return [&, damage](const std::string &folder) {
            damage(folder);
            SampleDatabase(SampleBackupFiles(folder).reserve(appDomain, "Documents/" + chatHash("wxid_bulk") +
                                                                            "/fts/fts_message.db"),
                           SampleDatabase::Opening::Keep)
                .execute("DELETE FROM fts_username_id;");
        };
    };
    const struct {
        const char *name;
        std::function<void(const std::string &)> damage;
        /// How many of the database's live messages show under unknown contacts: those of the tables whose records
        /// lay on a schema leaf, when nothing tells whose they are. The others show under their peers.
        int unknown = 0;
    } cases[] = {
        {"first page", wreckSchemaPage(true, false)},
        {"root past the end", setRoot("99999")},
        {"root on the first page", setRoot("1")},
        // The tables whose records lay on the leaf are named by the index's messages that they hold.
        {"schema leaf", wreckSchemaPage(false, true)},
        {"first page and a schema leaf", wreckSchemaPage(true, true)},
        {"schema leaf, its peers' index users lost", withoutIndexUsers(wreckSchemaPage(false, true))},
        {"schema leaf, the index emptied",
         [&](const std::string &folder) {
             wreckSchemaPage(false, true)(folder);
             SampleDatabase(SampleBackupFiles(folder).reserve(appDomain, "Documents/" + chatHash("wxid_bulk") +
                                                                             "/fts/fts_message.db"),
                            SampleDatabase::Opening::Keep)
                 .execute("PRAGMA secure_delete = ON;DELETE FROM fts_username_id;DELETE FROM "
                          "fts_message_table_2_content;");
         },
         160},
        // The leaves below a damaged page of a table that the schema names are that table's, not a lost one.
        {"first page and a table's interior page",
         [&](const std::string &folder) {
             const std::vector<std::int64_t> interior =
                 pagesOf(mm(folder), "Chat_" + chatHash("wxid_peer0"), "internal");
             ASSERT_FALSE(interior.empty());
             wreckSchemaPage(true, false)(folder);
             wreckPage(mm(folder), interior.front());
         }},
    };
    const ShownMessages before = [&] {
        TempFolder intact;
        write(intact.path());
        const auto map = scanFolder(intact.path());
        return map ? messagesShown(*map->find("wxid_bulk")) : ShownMessages{};
    }();
    const auto inFirstDatabase = [](const ShownMessages &shown) {
        int live = 0;
        for (const auto &[peer, messages] : shown)
            for (const auto &[id, deleted] : messages)
                live += !deleted && id <= 10;
        return live;
    };
    ASSERT_EQ(inFirstDatabase(before), 2000);
    {
        TempFolder intact;
        write(intact.path());
        ASSERT_GE(pagesOf(mm(intact.path()), "Chat_" + chatHash("wxid_peer0"), "leaf").size(), 3u);
    }
    for (const auto &test : cases) {
        TempFolder backup;
        write(backup.path());
        test.damage(backup.path());
        const auto map = scanCountingDamage(backup.path(), test.name);
        ASSERT_TRUE(map);
        const ShownMessages after = messagesShown(*map->find("wxid_bulk"));
        expectNothingNewOrChanged(before, after, test.name);
        EXPECT_EQ(inFirstDatabase(after), 2000 - test.unknown) << test.name;
        EXPECT_EQ(underUnknownContacts(*map->find("wxid_bulk")), test.unknown) << test.name;
        // Where every table still read, the deleted messages beyond their stretches show as before.
        if (test.unknown == 0) {
            EXPECT_TRUE(after == before) << test.name;
        }
    }
}

// A table whose record a damaged schema leaf lost takes a peer's name only from messages that agree with it: one whose
// first messages repeat another peer's, word for word and to the second, is no table of that peer when its later
// messages are not that peer's. Its peer gone from the index, nothing names it.
namespace {

/// The peers of `wxid_bulk`'s volume whose message tables' records lie on a leaf of a database's schema, in its order.
std::vector<std::string> peersRecordedOn(const std::string &file, std::int64_t leaf, int conversations)
{
    SQLite::Database db(file, SQLite::OPEN_READONLY);
    SQLite::Statement cells(db, "SELECT pageno, ncell FROM dbstat WHERE name = 'sqlite_schema' AND pagetype = 'leaf' "
                                "ORDER BY path");
    std::int64_t first = 0;
    std::int64_t count = 0;
    while (cells.executeStep() && (count = cells.getColumn(1).getInt64(), cells.getColumn(0).getInt64() != leaf))
        first += count;
    std::map<std::string, std::string> peerOfTable;
    for (int peer = 0; peer < conversations; ++peer)
        peerOfTable["Chat_" + chatHash("wxid_peer" + std::to_string(peer))] = "wxid_peer" + std::to_string(peer);
    std::vector<std::string> peers;
    SQLite::Statement names(db, "SELECT name FROM sqlite_master LIMIT " + std::to_string(count) + " OFFSET " +
                                    std::to_string(first));
    while (names.executeStep())
        if (const auto peer = peerOfTable.find(names.getColumn(0).getString()); peer != peerOfTable.end())
            peers.push_back(peer->second);
    return peers;
}

/// A stored file of `wxid_bulk`, at its path below the account's folder.
std::string bulkFile(const std::string &folder, const std::string &relative)
{
    return SampleBackupFiles(folder).reserve(appDomain, "Documents/" + chatHash("wxid_bulk") + "/" + relative);
}

/// The root page of a table of a database file, as its schema records it.
std::int64_t tableRoot(const std::string &file, const std::string &table)
{
    return SQLite::Database(file)
        .execAndGet("SELECT rootpage FROM sqlite_master WHERE name = '" + table + "'")
        .getInt64();
}

/// Removes a peer of `wxid_bulk` from its contacts and its table from every message database, leaving no trace.
void loseContactAndTable(const std::string &folder, const std::string &peer)
{
    SampleDatabase(bulkFile(folder, "DB/WCDB_Contact.sqlite"), SampleDatabase::Opening::Keep)
        .execute("DELETE FROM Friend WHERE userName = " + sqlText(peer) + ";");
    for (const std::string &database : messageDatabases)
        if (fileExists(bulkFile(folder, database)))
            SampleDatabase(bulkFile(folder, database), SampleDatabase::Opening::Keep)
                .execute("DROP TABLE IF EXISTS \"Chat_" + chatHash(peer) + "\";");
}

/// Writes `wxid_bulk`'s volume of 200 conversations, and gives the middle leaf of the schema of its first message
/// database, with the peers whose tables' records lie on it.
std::pair<std::int64_t, std::vector<std::string>> volumeWithMiddleSchemaLeaf(const std::string &folder, int messages,
                                                                             int deletedEvery)
{
    writeChatVolume(folder, 200, messages, deletedEvery);
    const std::string file = bulkFile(folder, "DB/MM.sqlite");
    const std::vector<std::int64_t> leaves = pagesOf(file, "sqlite_schema", "leaf");
    EXPECT_GE(leaves.size(), 3u);
    const std::int64_t leaf = leaves.size() < 3 ? 1 : leaves[leaves.size() / 2];
    return {leaf, peersRecordedOn(file, leaf, 200)};
}

} // namespace

TEST(DamagedChatData, ALostTableWhoseFirstMessagesRepeatAnotherPeersIsNotGivenToThatPeer)
{
    const auto file = [](const std::string &folder, const std::string &relative) {
        return SampleBackupFiles(folder).reserve(appDomain, "Documents/" + chatHash("wxid_bulk") + "/" + relative);
    };
    const std::string mm = "DB/MM.sqlite";
    // Two peers whose tables' records lie on the middle leaf of the schema.
    std::vector<std::string> peers;
    std::int64_t leaf = 0;
    const auto write = [&](const std::string &folder) {
        std::tie(leaf, peers) = volumeWithMiddleSchemaLeaf(folder, 40, 20);
        ASSERT_GE(peers.size(), 3u);
        peers.erase(peers.begin());
        peers.resize(2);
        SampleDatabase(file(folder, mm), SampleDatabase::Opening::Keep)
            .execute("UPDATE \"Chat_" + chatHash(peers[0]) + "\" SET Message = replace(Message, '" + peers[0] + "', '" +
                     peers[1] + "') WHERE MesLocalID <= 3;");
        SampleDatabase(file(folder, "fts/fts_message.db"), SampleDatabase::Opening::Keep)
            .execute("DELETE FROM fts_username_id WHERE UsrName = '" + peers[0] + "';");
    };
    const auto texts = [](WxAccount &account, const std::string &peer) {
        std::map<std::int32_t, std::string> shown;
        WxSession &session = account.sessions.at(peer);
        const int count = session.msgIndex.count(WxMsgExistingOnly);
        if (const std::vector<WxChatMsg> *page = count > 0 ? session.queryPage(WxMsgExistingOnly, count, 0) : nullptr)
            for (const WxChatMsg &message : *page)
                shown[message.MesLocalID] = message.Message;
        return shown;
    };
    TempFolder intact;
    write(intact.path());
    const auto whole = scanFolder(intact.path());
    ASSERT_TRUE(whole);
    const std::map<std::int32_t, std::string> before = texts(*whole->find("wxid_bulk"), peers[1]);
    ASSERT_EQ(before.size(), 38u);
    TempFolder backup;
    write(backup.path());
    wreckPage(file(backup.path(), mm), leaf);
    const auto map = scanCountingDamage(backup.path(), "schema leaf");
    ASSERT_TRUE(map);
    WxAccount &account = *map->find("wxid_bulk");
    EXPECT_EQ(texts(account, peers[1]), before);
    // The other peer's ten messages of the database show under an unknown contact.
    EXPECT_EQ(underUnknownContacts(account), 10);
}

// A root that does not read keeps SQLite from every entry's text; one of the table's leaves copied over it reads as the
// whole table without an error, and SQLite finds none of the other entries' texts.
TEST(DamagedChatData, TheIndexMessagesBelowADamagedRootOfTheFullTextIndexShowWithTheirTexts)
{
    for (const bool copied : {false, true}) {
        const char *name = copied ? "a leaf copied over the root" : "the root wrecked";
        TempFolder backup;
        writeChatVolume(backup.path(), 1, 500, 20);
        const std::string file = SampleBackupFiles(backup.path())
                                     .reserve(appDomain, "Documents/" + chatHash("wxid_bulk") + "/fts/fts_message.db");
        std::int64_t root = 0;
        {
            SQLite::Database db(file);
            root = db.execAndGet("SELECT rootpage FROM sqlite_master WHERE name = 'fts_message_table_2_content'")
                       .getInt64();
        }
        ASSERT_FALSE(pagesOf(file, "fts_message_table_2_content", "internal").empty());
        if (copied) {
            const std::vector<std::int64_t> leaves = pagesOf(file, "fts_message_table_2_content", "leaf");
            ASSERT_GT(leaves.size(), 2u);
            patchFile(file, (root - 1) * 4096,
                      readFile(file).substr(static_cast<size_t>((leaves[1] - 1) * 4096), 4096));
        } else {
            wreckPage(file, root);
        }
        const auto map = scanFolder(backup.path());
        ASSERT_TRUE(map) << name;
        WxSession &peer = map->find("wxid_bulk")->sessions.at("wxid_peer0");
        ASSERT_EQ(peer.msgIndex.count(WxMsgExistingOnly), 475) << name;
        EXPECT_EQ(peer.msgIndex.count(WxMsgDeletedOnly), 25) << name;
        const int count = peer.msgIndex.count(WxMsgAll);
        const std::vector<WxChatMsg> *page = peer.queryPage(WxMsgAll, count, 0);
        ASSERT_NE(page, nullptr) << name;
        ASSERT_EQ(static_cast<int>(page->size()), count) << name;
        for (const WxChatMsg &message : *page)
            EXPECT_TRUE(message.Message.starts_with("第"))
                << name << ": " << message.MesLocalID << " " << message.CreateTime;
    }
}

TEST(DamagedChatData, AFullTextIndexWhoseFirstPageIsDamagedStillShowsItsEntries)
{
    const auto write = [](const std::string &folder) { writeChatVolume(folder, 1, 500, 20); };
    const ShownMessages before = [&] {
        TempFolder intact;
        write(intact.path());
        const auto map = scanFolder(intact.path());
        return map ? messagesShown(*map->find("wxid_bulk")) : ShownMessages{};
    }();
    // Every twentieth message is deleted: the index still lists half of them, its free space holds the others.
    ASSERT_TRUE(before.contains("wxid_peer0"));
    for (int id = 20; id <= 500; id += 20)
        ASSERT_TRUE(before.at("wxid_peer0").contains(id) && before.at("wxid_peer0").at(id)) << id;
    // Tables of the index's other layouts, as the app keeps them, give a schema of several pages; without them the
    // whole schema lies on the first page. Either way the first page, past the file's header, is damaged, so that
    // SQLite opens no table of it.
    for (const int spareTables : {0, 60}) {
        const std::string name = std::to_string(spareTables) + " spare tables";
        TempFolder backup;
        write(backup.path());
        const std::string file = SampleBackupFiles(backup.path())
                                     .reserve(appDomain, "Documents/" + chatHash("wxid_bulk") + "/fts/fts_message.db");
        std::string tables;
        for (int n = 0; n < spareTables; ++n)
            tables += "CREATE TABLE fts_spare_" + std::to_string(n) + " (" + std::string(120, 'c') + " TEXT);";
        if (!tables.empty())
            SampleDatabase(file, SampleDatabase::Opening::Keep).execute(tables);
        ASSERT_EQ(pagesOf(file, "sqlite_schema", "leaf").size() >= 2, spareTables > 0) << name;
        patchFile(file, 100, std::string(4096 - 100, '\xa5'));
        const auto map = scanCountingDamage(backup.path(), name);
        ASSERT_TRUE(map);
        const ShownMessages after = messagesShown(*map->find("wxid_bulk"));
        expectNothingNewOrChanged(before, after, name);
        ASSERT_TRUE(after.contains("wxid_peer0")) << name;
        for (int id = 20; id <= 500; id += 20)
            EXPECT_TRUE(after.at("wxid_peer0").contains(id) && after.at("wxid_peer0").at(id)) << name << " " << id;
        EXPECT_EQ(map->find("wxid_bulk")->sessions.at("wxid_peer0").msgIndex.count(WxMsgExistingOnly), 475) << name;
    }
}

// A developer's probe over the medium sample's chats: run with --gtest_also_run_disabled_tests. It prints what the
// account shows with the first page of a database damaged, or a message table's root changed.
TEST(DamagedChatData, DISABLED_MediumSampleFirstPageProbe)
{
    const auto stored = [](const std::string &folder, const std::string &relative) {
        return SampleBackupFiles(folder).reserve(appDomain, "Documents/" + chatHash("wxid_bulk") + "/" + relative);
    };
    const auto setRoot = [&](const std::string &root) {
        return [&, root](const std::string &folder) {
            SampleDatabase(stored(folder, "DB/MM.sqlite"), SampleDatabase::Opening::Keep)
                .execute("PRAGMA writable_schema=ON;UPDATE sqlite_master SET rootpage = " + root +
                         " WHERE name = 'Chat_" + chatHash("wxid_peer0") + "';");
        };
    };
    const auto wreckFirstPage = [&](const std::string &relative) {
        return [&, relative](const std::string &folder) {
            patchFile(stored(folder, relative), 100, std::string(4096 - 100, '\xa5'));
        };
    };
    const std::pair<const char *, std::function<void(const std::string &)>> cases[] = {
        {"intact", [](const std::string &) {}},
        {"first page of the index", wreckFirstPage("fts/fts_message.db")},
        {"first page of MM.sqlite", wreckFirstPage("DB/MM.sqlite")},
        {"first page of the contacts", wreckFirstPage("DB/WCDB_Contact.sqlite")},
        {"first pages of the index and MM.sqlite",
         [&](const std::string &folder) {
             wreckFirstPage("fts/fts_message.db")(folder);
             wreckFirstPage("DB/MM.sqlite")(folder);
         }},
        {"first page and a middle content leaf of the index",
         [&](const std::string &folder) {
             const std::string file = stored(folder, "fts/fts_message.db");
             const std::vector<std::int64_t> leaves = pagesOf(file, "fts_message_table_2_content", "leaf");
             wreckPage(file, leaves[leaves.size() / 2]);
             wreckFirstPage("fts/fts_message.db")(folder);
         }},
        {"root past the end", setRoot("99999")},
        {"root on the first page", setRoot("1")},
    };
    for (const auto &[name, damage] : cases) {
        TempFolder backup;
        writeChatVolume(backup.path(), 200, 500, 20);
        damage(backup.path());
        const auto map = scanFolder(backup.path());
        ASSERT_TRUE(map);
        int deleted = 0;
        int live = 0;
        for (const auto &[peer, messages] : messagesShown(*map->find("wxid_bulk")))
            for (const auto &[id, isDeleted] : messages)
                ++(isDeleted ? deleted : live);
        WxAccount &account = *map->find("wxid_bulk");
        FtsMsgTable content;
        content.name = "fts_message_table_2_content";
        content.userIdColumn = "c0usernameid";
        content.mesLocalIdColumn = "c1MesLocalID";
        content.createTimeColumn = "c2CreateTime";
        WxFtsIndex *index = account.ftsIndex();
        const auto nicknamed = std::ranges::count_if(
            account.sessions, [](const auto &session) { return !session.second.contact.nickname.isEmpty(); });
        std::printf("%s: %d live, %d deleted; index users %zu, entries %zu; %td nicknames\n", name, live, deleted,
                    index ? index->userNames().size() : 0, index ? index->entries(content).size() : 0, nicknamed);
    }
}

TEST(DamagedChatData, AFullTextIndexOfBothLayoutsWhoseFirstPageIsDamagedStillShowsWhatItHeld)
{
    const auto before = shownWhole(writeChatTestAccount);
    TempFolder backup;
    writeChatTestAccount(backup.path());
    // The whole schema of the index lies on its first page.
    const std::string file = SampleBackupFiles(backup.path())
                                 .reserve(appDomain, "Documents/" + chatHash("wxid_owner") + "/fts/fts_message.db");
    ASSERT_EQ(pagesOf(file, "sqlite_schema", "leaf").size(), 1u);
    patchFile(file, 100, std::string(4096 - 100, '\xa5'));
    const auto map = scanCountingDamage(backup.path(), "first page");
    ASSERT_TRUE(map);
    // Bob's entries lie in the newer layout, Alice's in the older one.
    EXPECT_TRUE(messagesShown(*map->find("wxid_owner")) == before);
}

// A developer's probe: the time a scan takes where every leaf of a message database's schema is lost, against the
// intact scan, for conversations in their hundreds.
TEST(DamagedChatData, DISABLED_TimeOfTablesLostWithTheWholeSchemaProbe)
{
    for (const int conversations : {200, 400, 800}) {
        TempFolder backup;
        writeChatVolume(backup.path(), conversations, 20, 10);
        const std::string mm =
            SampleBackupFiles(backup.path()).reserve(appDomain, "Documents/" + chatHash("wxid_bulk") + "/DB/MM.sqlite");
        const auto intactStart = std::chrono::steady_clock::now();
        ASSERT_TRUE(scanFolder(backup.path()));
        std::printf("intact %.2f\n",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - intactStart).count());
        const std::vector<std::int64_t> leaves = pagesOf(mm, "sqlite_schema", "leaf");
        for (const std::int64_t leaf : leaves)
            if (leaf != 1)
                wreckPage(mm, leaf);
        patchFile(mm, 100, std::string(4096 - 100, '\xa5'));
        const auto start = std::chrono::steady_clock::now();
        const auto map = scanFolder(backup.path());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_TRUE(map);
        std::printf("conversations %d schema leaves %zu seconds %.2f unknown %lld\n", conversations, leaves.size(),
                    seconds, static_cast<long long>(underUnknownContacts(*map->find("wxid_bulk"))));
    }
}

TEST(DamagedChatData, AFullTextUserWhoseRowIsLostShowsInTheConversationWhoseLiveMessagesItsEntriesAre)
{
    // Every fifth message is deleted; the index keeps the entries of all of them. The users' rows of two peers are
    // lost, leaving no trace: wxid_peer4's table is intact, wxid_peer3's gone with its contact, so that its entries,
    // whose IDs and times those of every other peer repeat, agree with no conversation's live messages in their text.
    const auto write = [](const std::string &folder, bool lose) {
        writeChatVolume(folder, 6, 40, 5);
        const auto stored = [&](const std::string &relative) {
            return SampleBackupFiles(folder).reserve(appDomain, "Documents/" + chatHash("wxid_bulk") + "/" + relative);
        };
        if (!lose)
            return;
        SampleDatabase(stored("fts/fts_message.db"), SampleDatabase::Opening::Keep)
            .execute("PRAGMA secure_delete = ON;DELETE FROM fts_username_id WHERE UsrName IN ('wxid_peer3', "
                     "'wxid_peer4');");
        loseContactAndTable(folder, "wxid_peer3");
    };
    TempFolder intact;
    write(intact.path(), false);
    const auto whole = scanFolder(intact.path());
    ASSERT_TRUE(whole);
    ShownMessages before = messagesShown(*whole->find("wxid_bulk"));
    ASSERT_EQ(before.at("wxid_peer4").size(), 40u);
    before.erase("wxid_peer3");
    TempFolder backup;
    write(backup.path(), true);
    const auto map = scanFolder(backup.path());
    ASSERT_TRUE(map);
    const WxAccount &account = *map->find("wxid_bulk");
    EXPECT_EQ(messagesShown(account), before);
    EXPECT_EQ(account.sessions.at("wxid_peer4").msgIndex.count(WxMsgDeletedOnly), 8);
}

TEST(DamagedChatData, AFullTextUserWhoseRowIsLostIsFoundThoughItsFirstEntriesAreAllDeletedMessages)
{
    // wxid_peer4 deleted the first 40 of its 60 messages, whose entries the index keeps: the live messages that tell
    // whose entries they are come only after them. Then the index loses the users' row of wxid_peer4.
    const auto write = [](const std::string &folder, bool lose) {
        writeChatVolume(folder, 6, 60, 5);
        const auto stored = [&](const std::string &relative) {
            return SampleBackupFiles(folder).reserve(appDomain, "Documents/" + chatHash("wxid_bulk") + "/" + relative);
        };
        const std::string table = "Chat_" + chatHash("wxid_peer4");
        for (const std::string &database : messageDatabases)
            if (fileExists(stored(database)) && SQLite::Database(stored(database)).tableExists(table))
                SampleDatabase(stored(database), SampleDatabase::Opening::Keep)
                    .execute("PRAGMA secure_delete = ON;DELETE FROM \"" + table + "\" WHERE MesLocalID <= 40;");
        if (lose)
            SampleDatabase(stored("fts/fts_message.db"), SampleDatabase::Opening::Keep)
                .execute("PRAGMA secure_delete = ON;DELETE FROM fts_username_id WHERE UsrName = 'wxid_peer4';");
    };
    TempFolder intact;
    write(intact.path(), false);
    const auto whole = scanFolder(intact.path());
    ASSERT_TRUE(whole);
    const ShownMessages before = messagesShown(*whole->find("wxid_bulk"));
    ASSERT_GT(whole->find("wxid_bulk")->sessions.at("wxid_peer4").msgIndex.count(WxMsgDeletedOnly), 32);
    TempFolder backup;
    write(backup.path(), true);
    const auto map = scanFolder(backup.path());
    ASSERT_TRUE(map);
    EXPECT_EQ(messagesShown(*map->find("wxid_bulk")), before);
}

TEST(DamagedChatData, APeerThatTwoLostFullTextUsersAgreeWithGoesToTheOneWithMoreOfItsMessages)
{
    // The index holds wxid_peer4's entries twice: under its own user and again, for its first 20 messages, under a
    // second user whose row is long gone. Then it loses wxid_peer4's row too, so that two lost users agree with the
    // one table, the second with fewer of its messages. A third user repeats as many of wxid_peer2's messages as
    // wxid_peer2's own lost user holds, so that neither is more its owner than the other.
    const auto write = [](const std::string &folder, bool lose) {
        writeChatVolume(folder, 6, 40, 5);
        SampleDatabase index(bulkFile(folder, "fts/fts_message.db"), SampleDatabase::Opening::Keep);
        index.execute("INSERT INTO fts_message_table_2_content SELECT docid + 100000, 99, c1MesLocalID, c2CreateTime, "
                      "c3Message, c4reservedInt, c5reservedText FROM fts_message_table_2_content WHERE c0usernameid = "
                      "6 AND c1MesLocalID <= 20;"
                      "INSERT INTO fts_message_table_2_content SELECT docid + 200000, 98, c1MesLocalID, c2CreateTime, "
                      "c3Message, c4reservedInt, c5reservedText FROM fts_message_table_2_content WHERE c0usernameid = "
                      "4;");
        if (lose)
            index.execute("PRAGMA secure_delete = ON;"
                          "DELETE FROM fts_username_id WHERE UsrName IN ('wxid_peer2', 'wxid_peer4');");
    };
    TempFolder intact;
    write(intact.path(), false);
    const auto whole = scanFolder(intact.path());
    ASSERT_TRUE(whole);
    const ShownMessages before = messagesShown(*whole->find("wxid_bulk"));
    const int deletedOfPeer4 = whole->find("wxid_bulk")->sessions.at("wxid_peer4").msgIndex.count(WxMsgDeletedOnly);
    ASSERT_GT(deletedOfPeer4, 0);
    TempFolder backup;
    write(backup.path(), true);
    const auto map = scanFolder(backup.path());
    ASSERT_TRUE(map);
    const WxAccount &account = *map->find("wxid_bulk");
    ShownMessages after = messagesShown(account);
    EXPECT_EQ(after.at("wxid_peer4"), before.at("wxid_peer4"));
    EXPECT_EQ(account.sessions.at("wxid_peer4").msgIndex.count(WxMsgDeletedOnly), deletedOfPeer4);
    // Of two users that agree with wxid_peer2 alike, neither is told its owner: its deleted messages that only the
    // index holds show nowhere as its own.
    EXPECT_LT(account.sessions.at("wxid_peer2").msgIndex.count(WxMsgDeletedOnly),
              whole->find("wxid_bulk")->sessions.at("wxid_peer2").msgIndex.count(WxMsgDeletedOnly));
    for (const auto &[peer, messages] : before) {
        if (peer != "wxid_peer2" && peer != "wxid_peer4") {
            EXPECT_EQ(after[peer], messages) << peer;
        }
    }
}

TEST(DamagedChatData, ALostFullTextUserIsNotGivenToAPeerThatRepeatsOneOfItsMessagesAmongOthers)
{
    // wxid_peer3's users' row is lost, and so are its table and contact: its entries agree with no conversation. The
    // index holds no entry of wxid_peer4, whose message 7 repeats wxid_peer3's word for word, at the same time, as
    // the app's messages of one ID and time may; its other messages have other texts.
    TempFolder backup;
    const std::string folder = backup.path();
    writeChatVolume(folder, 6, 40, 5);
    const std::string table = "Chat_" + chatHash("wxid_peer4");
    for (const std::string &database : messageDatabases)
        if (fileExists(bulkFile(folder, database)) && SQLite::Database(bulkFile(folder, database)).tableExists(table))
            SampleDatabase(bulkFile(folder, database), SampleDatabase::Opening::Keep)
                .execute("UPDATE \"" + table + "\" SET Message = '第7条消息，来自wxid_peer3' WHERE MesLocalID = 7;");
    SampleDatabase index(bulkFile(folder, "fts/fts_message.db"), SampleDatabase::Opening::Keep);
    index.execute("PRAGMA secure_delete = ON;DELETE FROM fts_message_table_2_content WHERE c0usernameid = 6;"
                  "DELETE FROM fts_username_id WHERE UsrName = 'wxid_peer4';");
    ShownMessages before;
    {
        const auto whole = scanFolder(folder);
        ASSERT_TRUE(whole);
        before = messagesShown(*whole->find("wxid_bulk"));
        before.erase("wxid_peer3");
    }
    index.execute("DELETE FROM fts_username_id WHERE UsrName = 'wxid_peer3';");
    loseContactAndTable(folder, "wxid_peer3");
    const auto map = scanFolder(folder);
    ASSERT_TRUE(map);
    ShownMessages after = messagesShown(*map->find("wxid_bulk"));
    for (const auto &[peer, messages] : before) {
        EXPECT_EQ(after[peer], messages) << peer;
    }
    EXPECT_EQ(after.size(), before.size());
}

TEST(DamagedChatData, ALostTableWhoseFirstMessagesTheIndexLacksIsNamedByTheLaterOnes)
{
    // A peer whose table's record lies on the middle leaf of the schema, and whose first 35 messages are of kinds that
    // the index holds no words of. Its table there holds the first 50 of its 200 messages.
    std::string peer;
    std::int64_t leaf = 0;
    const auto write = [&](const std::string &folder) {
        std::vector<std::string> peers;
        std::tie(leaf, peers) = volumeWithMiddleSchemaLeaf(folder, 200, 20);
        ASSERT_FALSE(peers.empty());
        peer = peers.front();
        SampleDatabase index(bulkFile(folder, "fts/fts_message.db"), SampleDatabase::Opening::Keep);
        std::vector<std::string> contents;
        {
            SQLite::Database db(bulkFile(folder, "fts/fts_message.db"), SQLite::OPEN_READONLY);
            SQLite::Statement names(db, "SELECT name FROM sqlite_master WHERE name LIKE 'fts_message_table_%_content'");
            while (names.executeStep())
                contents.push_back(names.getColumn(0).getString());
        }
        for (const std::string &content : contents)
            index.execute("PRAGMA secure_delete = ON;DELETE FROM " + content +
                          " WHERE c1MesLocalID <= 35 AND c0usernameid = (SELECT usernameid FROM fts_username_id WHERE "
                          "UsrName = '" +
                          peer + "');");
    };
    TempFolder intact;
    write(intact.path());
    const auto whole = scanFolder(intact.path());
    ASSERT_TRUE(whole);
    const ShownMessages before = messagesShown(*whole->find("wxid_bulk"));
    ASSERT_GE(before.at(peer).size(), 190u);
    TempFolder backup;
    std::filesystem::copy(intact.path(), backup.path(), std::filesystem::copy_options::recursive);
    wreckPage(bulkFile(backup.path(), "DB/MM.sqlite"), leaf);
    const auto map = scanCountingDamage(backup.path(), "schema leaf");
    ASSERT_TRUE(map);
    const ShownMessages after = messagesShown(*map->find("wxid_bulk"));
    ASSERT_TRUE(after.contains(peer));
    EXPECT_EQ(after.at(peer), before.at(peer));
}

namespace {

/// Damages every page of the schema of `wxid_bulk`'s first message database, its file header kept, and empties the
/// list of users of its full-text index.
void loseSchemaAndIndexUsers(const std::string &folder)
{
    const std::string mm = bulkFile(folder, "DB/MM.sqlite");
    for (const std::int64_t leaf : pagesOf(mm, "sqlite_schema", "leaf"))
        if (leaf != 1)
            wreckPage(mm, leaf);
    patchFile(mm, 100, std::string(4096 - 100, '\xa5'));
    SampleDatabase(bulkFile(folder, "fts/fts_message.db"), SampleDatabase::Opening::Keep)
        .execute("DELETE FROM fts_username_id;");
}

} // namespace

TEST(DamagedChatData, ADeletedMessageOfAUserAndTableBothLostShowsOnce)
{
    // wxid_peer7's only table lies in the first message database, whose whole schema is lost with the index's list of
    // users. Its user's entries name the lost table, whose conversation shows the user's deleted messages: those the
    // index still lists and those carved from its free space, each once, as the intact backup shows them.
    TempFolder backup;
    writeChatVolume(backup.path(), 200, 20, 3);
    for (const char *database : {"DB/message_1.sqlite", "DB/message_2.sqlite", "DB/message_3.sqlite"})
        SampleDatabase(bulkFile(backup.path(), database), SampleDatabase::Opening::Keep)
            .execute("DROP TABLE \"Chat_" + chatHash("wxid_peer7") + "\";");
    const auto whole = scanFolder(backup.path());
    ASSERT_TRUE(whole);
    std::map<std::int64_t, int> intact;
    for (const WxMsgRun &run : whole->find("wxid_bulk")->sessions.at("wxid_peer7").msgIndex.runs())
        for (std::int64_t id = run.first; id <= run.last; ++id)
            ++intact[id];
    loseSchemaAndIndexUsers(backup.path());
    const auto map = scanCountingDamage(backup.path(), "schema and index users");
    ASSERT_TRUE(map);
    std::map<std::int64_t, int> shown;
    for (const auto &[name, session] : map->find("wxid_bulk")->sessions)
        for (const WxMsgRun &run : session.msgIndex.runs())
            for (std::int64_t id = run.first; id <= run.last && session.contact.has(WxContactFlag::Unknown); ++id)
                ++shown[id];
    // Its live messages 1, 2, 4 and 5, the deleted ones that the index lists, and the carved 6, 12 and 18.
    ASSERT_EQ(intact.size(), 20u);
    EXPECT_EQ(shown, intact);
}

TEST(DamagedChatData, TablesAndIndexUsersLostTogetherAreNamedByTheirPeersOtherTables)
{
    // The whole schema of the first message database is lost, and so is the index's list of users: the tables there
    // hold the first five messages of each conversation, whose later ones lie in the intact tables of the other
    // databases. The index's entries of each user agree with both: its peer's intact tables name the user, and the
    // user names the lost table.
    TempFolder backup;
    writeChatVolume(backup.path(), 200, 20, 10);
    const auto whole = scanFolder(backup.path());
    ASSERT_TRUE(whole);
    const ShownMessages before = messagesShown(*whole->find("wxid_bulk"));
    loseSchemaAndIndexUsers(backup.path());
    const auto map = scanCountingDamage(backup.path(), "schema and index users");
    ASSERT_TRUE(map);
    const WxAccount &account = *map->find("wxid_bulk");
    EXPECT_TRUE(messagesShown(account) == before);
    EXPECT_EQ(underUnknownContacts(account), 0);
}

TEST(DamagedChatData, TheTreesOfOneLostTableBelowADamagedInteriorPageMakeOneConversation)
{
    // wxid_peer0's table in the first message database spans several leaves below an interior page; the database's
    // whole schema is lost and so is that page. Each of the leaves is then a tree that no record names, and each is
    // the peer's, as their messages tell. Its long messages are long in the index too.
    TempFolder backup;
    writeChatVolume(backup.path(), 200, 40, 20);
    const std::string mm = bulkFile(backup.path(), "DB/MM.sqlite");
    const std::string table = "Chat_" + chatHash("wxid_peer0");
    SampleDatabase(mm, SampleDatabase::Opening::Keep)
        .execute("UPDATE \"" + table + "\" SET Message = Message || printf('%.1500c', '.');");
    SampleDatabase(bulkFile(backup.path(), "fts/fts_message.db"), SampleDatabase::Opening::Keep)
        .execute(
            "UPDATE fts_message_table_2_content SET c3Message = c3Message || printf('%.1500c', '.') WHERE c0usernameid = (SELECT usernameid FROM fts_username_id WHERE UsrName = 'wxid_peer0') AND "
            "c1MesLocalID <= 10;");
    const auto whole = scanFolder(backup.path());
    ASSERT_TRUE(whole);
    const ShownMessages before = messagesShown(*whole->find("wxid_bulk"));
    const std::vector<std::int64_t> interior = pagesOf(mm, table, "internal");
    ASSERT_FALSE(interior.empty());
    ASSERT_GE(pagesOf(mm, table, "leaf").size(), 3u);
    for (const std::int64_t leaf : pagesOf(mm, "sqlite_schema", "leaf"))
        if (leaf != 1)
            wreckPage(mm, leaf);
    patchFile(mm, 100, std::string(4096 - 100, '\xa5'));
    wreckPage(mm, interior.front());
    const auto map = scanCountingDamage(backup.path(), "schema and an interior page");
    ASSERT_TRUE(map);
    const WxAccount &account = *map->find("wxid_bulk");
    EXPECT_TRUE(messagesShown(account) == before);
    EXPECT_EQ(underUnknownContacts(account), 0);
}

namespace {

/// Each conversation's messages as (local ID, text, deleted); made-up conversations left out.
std::map<std::string, std::set<std::tuple<std::int64_t, std::string, bool>>> textsShown(WxAccount &account)
{
    std::map<std::string, std::set<std::tuple<std::int64_t, std::string, bool>>> shown;
    for (auto &[name, session] : account.sessions) {
        if (session.contact.has(WxContactFlag::Unknown))
            continue;
        const std::vector<WxChatMsg> *page = session.queryPage(WxMsgAll, 1000, 0);
        for (const WxChatMsg &message : page ? *page : std::vector<WxChatMsg>{})
            shown[name].emplace(message.MesLocalID, message.Message, message.deleted);
    }
    return shown;
}

} // namespace

// All message tables share one shape of record, so a leaf of one conversation copied over another's reads as a page of
// either tree. Its rows go to the conversation that the index says they are, or to none: never to the one whose page
// it overwrote.
TEST(DamagedChatData, ALeafCopiedOverAnotherConversationsGivesItsRowsToOneConversationAtMost)
{
    const std::string demo = "Documents/" + chatHash("wxid_lin") + "/";
    const std::string zhangwei = "Chat_" + chatHash("wxid_zhangwei");
    const auto copyZhangweiOverMom = [&](const std::string &folder) {
        const std::string file = SampleBackupFiles(folder).reserve(appDomain, demo + "DB/MM.sqlite");
        const std::vector<std::int64_t> mom = pagesOf(file, "Chat_" + chatHash("wxid_mom"), "leaf");
        const std::vector<std::int64_t> other = pagesOf(file, zhangwei, "leaf");
        ASSERT_FALSE(mom.empty() || other.empty());
        const std::string bytes = readFile(file);
        const std::int64_t pageSize = SQLite::Database(file).execAndGet("PRAGMA page_size").getInt64();
        patchFile(file, (mom.front() - 1) * pageSize,
                  bytes.substr(static_cast<size_t>((other.front() - 1) * pageSize), static_cast<size_t>(pageSize)));
    };
    // Zhangwei's messages in the index, as the app writes them.
    const auto indexZhangwei = [&](const std::string &folder) {
        const std::string messages = SampleBackupFiles(folder).reserve(appDomain, demo + "DB/MM.sqlite");
        std::string entries = "INSERT INTO fts_username_id VALUES(1, 6, 2, 1, 3, 'wxid_zhangwei');";
        SQLite::Database db(messages);
        SQLite::Statement rows(db, "SELECT MesLocalID, CreateTime, Message FROM \"" + zhangwei + "\"");
        for (int docid = 100; rows.executeStep(); ++docid)
            entries += "INSERT INTO fts_message_table_2_content VALUES(" + std::to_string(docid) + ", 3, " +
                       rows.getColumn(0).getString() + ", " + rows.getColumn(1).getString() + ", " +
                       sqlText(rows.getColumn(2).getString()) + ", 0, NULL);";
        SampleDatabase(SampleBackupFiles(folder).reserve(appDomain, demo + "fts/fts_message.db"),
                       SampleDatabase::Opening::Keep)
            .execute(entries);
    };
    for (const bool indexed : {false, true}) {
        const std::string name = indexed ? "the index tells" : "nothing tells";
        TempFolder intact;
        writeDemoChats(intact.path());
        if (indexed)
            indexZhangwei(intact.path());
        const auto whole = scanFolder(intact.path());
        ASSERT_TRUE(whole && whole->find("wxid_lin")) << name;
        const auto before = textsShown(*whole->find("wxid_lin"));
        ASSERT_EQ(before.at("wxid_zhangwei").size(), 6u) << name;

        TempFolder damaged;
        writeDemoChats(damaged.path());
        if (indexed)
            indexZhangwei(damaged.path());
        copyZhangweiOverMom(damaged.path());
        const auto map = scanCountingDamage(damaged.path(), name);
        ASSERT_TRUE(map && map->find("wxid_lin")) << name;
        const auto after = textsShown(*map->find("wxid_lin"));
        // Nothing shows that did not show, in the same conversation, before.
        for (const auto &[peer, messages] : after)
            for (const auto &message : messages)
                EXPECT_TRUE(before.contains(peer) && before.at(peer).contains(message))
                    << name << ": " << peer << " " << std::get<0>(message) << " " << std::get<1>(message);
        if (indexed) {
            const auto shown = after.find("wxid_zhangwei");
            EXPECT_TRUE(shown != after.end() && shown->second == before.at("wxid_zhangwei")) << name;
        }
    }
}

// A leaf copied from one conversation's table over a leaf of another's, or of its own, brings rows whose local IDs that
// table also holds on its own leaves: dropping the copy's rows must drop that page's rows, not every row of those IDs,
// and the messages that lay on the overwritten page are lost, not deleted. The copy may come from another message
// database of the account, whose tables hold later IDs of the same conversations. Where the index keeps no entry of the
// copied rows, they are the copied conversation's when the overwritten one's own messages of their IDs tell against
// them; where it keeps neither's, the tree in which they lie in key order between their neighbours is theirs. A
// database that does not open, whose tables are read from its pages, is checked alike. A leaf of the conversation's own
// table in another file, copied over its last leaf, fits that tree's keys: its rows show once, from the file where they
// follow on from the table's own rows.
TEST(DamagedChatData, ALeafCopiedOverAnotherConversationsTakesNoneOfItsOwnRowsOfTheSameIDs)
{
    // The conversations whose index entries of the copied rows' IDs are gone.
    enum class Unindexed { None, Copied, Both };
    struct Case {
        const char *name;
        const char *from;
        size_t leaf;
        Unindexed unindexed = Unindexed::None;
        bool opens = true;
        const char *copied = "wxid_peer0";
        /// The overwritten leaf of the table, from its end when negative.
        int over = 1;
        /// Whether the file's tables gained a column after the copied leaf's rows were written.
        bool older = false;
        /// Whether only the overwritten conversation's table gained one, every row of it rewritten with it.
        bool narrower = false;
    };
    for (const Case &test :
         {Case{"within the file", "DB/MM.sqlite", 3}, Case{"from another file", "DB/message_1.sqlite", 0},
          Case{"from another file's middle", "DB/message_1.sqlite", 2},
          Case{"within the file, copied unindexed", "DB/MM.sqlite", 3, Unindexed::Copied},
          Case{"of the same IDs, copied unindexed", "DB/MM.sqlite", 1, Unindexed::Copied},
          Case{"from another file's middle, copied unindexed", "DB/message_1.sqlite", 2, Unindexed::Copied},
          Case{"within the file, unindexed", "DB/MM.sqlite", 3, Unindexed::Both},
          Case{"from another file's middle, unindexed", "DB/message_1.sqlite", 2, Unindexed::Both},
          Case{"within the file, unopened", "DB/MM.sqlite", 3, Unindexed::None, false},
          Case{"from another file, unopened", "DB/message_1.sqlite", 0, Unindexed::None, false},
          Case{"within its own table", "DB/MM.sqlite", 3, Unindexed::None, true, "wxid_peer1"},
          Case{"its own from another file over its last", "DB/message_1.sqlite", 2, Unindexed::None, true, "wxid_peer1",
               -1},
          Case{"rows older than a column", "DB/MM.sqlite", 0, Unindexed::None, true, "wxid_peer0", 2, true},
          Case{"of a table of fewer columns", "DB/MM.sqlite", 0, Unindexed::None, true, "wxid_peer0", 2, false,
               true}}) {
        TempFolder intact;
        TempFolder damaged;
        for (const std::string &folder : {intact.path(), damaged.path()}) {
            writeChatVolume(folder, 2, 2000, 20);
            if (test.narrower)
                SampleDatabase(bulkFile(folder, "DB/MM.sqlite"), SampleDatabase::Opening::Keep)
                    .execute("ALTER TABLE \"Chat_" + chatHash("wxid_peer1") +
                             "\" ADD COLUMN TableVer INTEGER DEFAULT 1;UPDATE \"Chat_" + chatHash("wxid_peer1") +
                             "\" SET TableVer = 2;");
            if (!test.older)
                continue;
            // The rows of the copied conversation's first leaf are older than a column its file's tables gained.
            const std::string messages = bulkFile(folder, "DB/MM.sqlite");
            const std::string table = "Chat_" + chatHash(test.copied);
            const std::vector<std::int64_t> first = pagesOf(messages, table, "leaf");
            ASSERT_FALSE(first.empty()) << test.name;
            const std::int64_t last = rowidsOnLeafPage(readFile(messages), first.front(), 4096).back();
            SampleDatabase db(messages, SampleDatabase::Opening::Keep);
            for (const char *peer : {"wxid_peer0", "wxid_peer1"})
                db.execute("ALTER TABLE \"Chat_" + chatHash(peer) +
                           "\" ADD COLUMN TableVer INTEGER DEFAULT 1;UPDATE \"Chat_" + chatHash(peer) +
                           "\" SET TableVer = 2 WHERE MesLocalID > " + std::to_string(last) + ";");
        }
        const std::string file = bulkFile(damaged.path(), "DB/MM.sqlite");
        const std::string source = bulkFile(damaged.path(), test.from);
        const std::vector<std::int64_t> from = pagesOf(source, "Chat_" + chatHash(test.copied), "leaf");
        const std::vector<std::int64_t> over = pagesOf(file, "Chat_" + chatHash("wxid_peer1"), "leaf");
        ASSERT_GT(from.size(), test.leaf) << test.name;
        ASSERT_GE(over.size(), 4u) << test.name;
        const std::string bytes = readFile(file);
        const std::string sourceBytes = readFile(source);
        const size_t overLeaf = test.over < 0 ? over.size() - 1 : static_cast<size_t>(test.over);
        const std::vector<std::int64_t> overwrittenIds = rowidsOnLeafPage(bytes, over[overLeaf], 4096);
        // The IDs between the rows on either side of the overwritten page, where its deleted rows may have lain too.
        const std::int64_t lostFrom = rowidsOnLeafPage(bytes, over[overLeaf - 1], 4096).back() + 1;
        const std::int64_t lostTo = overLeaf + 1 < over.size()
                                        ? rowidsOnLeafPage(bytes, over[overLeaf + 1], 4096).front() - 1
                                        : rowidsOnLeafPage(sourceBytes, from[0], 4096).front() - 1;
        const std::vector<std::int64_t> copiedIds = rowidsOnLeafPage(sourceBytes, from[test.leaf], 4096);
        ASSERT_FALSE(overwrittenIds.empty() || copiedIds.empty()) << test.name;
        // The index kept none of those messages, in either backup.
        for (const std::string &folder : {intact.path(), damaged.path()})
            if (test.unindexed != Unindexed::None)
                SampleDatabase(bulkFile(folder, "fts/fts_message.db"), SampleDatabase::Opening::Keep)
                    .execute(std::string("DELETE FROM fts_message_table_2_content WHERE c0usernameid IN (SELECT "
                                         "usernameid FROM fts_username_id WHERE UsrName = 'wxid_peer0' OR UsrName = ") +
                             (test.unindexed == Unindexed::Both ? "'wxid_peer1'" : "''") +
                             ") AND c1MesLocalID BETWEEN " + std::to_string(copiedIds.front()) + " AND " +
                             std::to_string(copiedIds.back()) + ";");
        const auto whole = scanFolder(intact.path());
        ASSERT_TRUE(whole) << test.name;
        const ShownMessages before = messagesShown(*whole->find("wxid_bulk"));
        // A table whose root lies past the end of the file keeps SQLite from reading its schema.
        if (!test.opens)
            SampleDatabase(file, SampleDatabase::Opening::Keep)
                .execute("CREATE TABLE Spare (x); PRAGMA writable_schema = ON; UPDATE sqlite_master SET rootpage = "
                         "99999 WHERE name = 'Spare'; PRAGMA writable_schema = OFF;");
        patchFile(file, (over[overLeaf] - 1) * 4096,
                  sourceBytes.substr(static_cast<size_t>((from[test.leaf] - 1) * 4096), 4096));
        const auto map = scanCountingDamage(damaged.path(), test.name);
        ASSERT_TRUE(map) << test.name;
        const ShownMessages after = messagesShown(*map->find("wxid_bulk"));
        expectNothingNewOrChanged(before, after, test.name);
        // Every message of the overwritten conversation off the overwritten page shows as it did, those of the copied
        // page's IDs too, and every one of the conversation copied from. The index entries of the lost page's messages
        // show as no deleted ones.
        int kept = 0;
        for (const char *peer : {"wxid_peer0", "wxid_peer1"}) {
            for (const auto &[id, deleted] : before.at(peer)) {
                if (std::string(peer) == "wxid_peer1" && id >= lostFrom && id <= lostTo)
                    continue;
                const bool same =
                    after.contains(peer) && after.at(peer).contains(id) && after.at(peer).at(id) == deleted;
                EXPECT_TRUE(same) << test.name << " " << peer << ":" << id;
                kept += same;
            }
        }
        EXPECT_GT(kept, 3900) << test.name;
    }
}

// The root of a conversation's table that points to its first leaf twice reads to SQLite without an error: the leaf it
// pointed to before lies in no tree, and the walk gives the first leaf's keys again. SQLite does not look at where a
// page's header puts its cells to read the page, so the same holds where that field points past the page. The lost
// leaf's messages are read from the pages and show as live; the index entries of its stretch, where live rows may have
// lain, show as no deleted messages; and the read is damage.
TEST(DamagedChatData, ARootThatLeadsToALeafTwiceTurnsNoLiveMessageIntoADeletedOneWhereverItsHeaderPutsItsCells)
{
    const ShownMessages before =
        shownWhole([](const std::string &folder) { writeChatVolume(folder, 2, 2000, 20); }, "wxid_bulk");
    // The root's right child pointed at the first leaf too: the last leaf, intact, is read from the pages whole, and
    // nothing of it stays doubtful.
    // The third cell's child led to the first leaf: the leaf it led to follows a deleted ID, which shows all the same.
    for (const auto &[name, cellsPastThePage, cell] :
         {std::tuple{"its header intact", false, 1}, std::tuple{"its cells said to lie past the page", true, 1},
          std::tuple{"its third child the first leaf", false, 2},
          std::tuple{"its right child the first leaf", false, -1}}) {
        const bool rightChild = cell < 0;
        TempFolder damaged;
        writeChatVolume(damaged.path(), 2, 2000, 20);
        const std::string file = bulkFile(damaged.path(), "DB/MM.sqlite");
        const std::string table = "Chat_" + chatHash("wxid_peer1");
        const std::int64_t root = SQLite::Database(file)
                                      .execAndGet("SELECT rootpage FROM sqlite_master WHERE name = '" + table + "'")
                                      .getInt64();
        const std::string bytes = readFile(file);
        const size_t start = static_cast<size_t>(root - 1) * 4096;
        const auto number = [&](size_t at) {
            return static_cast<size_t>(static_cast<unsigned char>(bytes[start + at]) << 8 |
                                       static_cast<unsigned char>(bytes[start + at + 1]));
        };
        ASSERT_EQ(bytes[start], '\x05') << "the root is an interior page";
        ASSERT_GE(number(3), 3u);
        // The second or third cell's child, or the right child, becomes the first cell's: that leaf is lost.
        const size_t pointer = rightChild ? start + 8 : start + number(12 + 2 * static_cast<size_t>(cell));
        const std::int64_t lostLeaf =
            static_cast<std::int64_t>(number(pointer - start) << 16 | number(pointer - start + 2));
        const std::vector<std::int64_t> lostIds = rowidsOnLeafPage(bytes, lostLeaf, 4096);
        ASSERT_FALSE(lostIds.empty());
        patchFile(file, static_cast<std::int64_t>(pointer), bytes.substr(start + number(12), 4));
        if (cellsPastThePage)
            patchFile(file, static_cast<std::int64_t>(start + 5), bigEndian(0xFFF0, 2));
        const auto map = scanCountingDamage(damaged.path(), name);
        ASSERT_TRUE(map) << name;
        const ShownMessages after = messagesShown(*map->find("wxid_bulk"));
        expectNothingNewOrChanged(before, after, name);
        // Every message shows as it did, the deleted ones at the ends of the leaf left out of the tree included.
        expectBothPeersAsBefore(before, after, name, [](std::int64_t, bool) { return false; });
    }
}

// A copy of the earlier database's last leaf over the first leaf of a later database's table: the IDs of the page it
// overwrote, from the earlier database's last row on, are doubtful, and every message off the page shows as before.
TEST(DamagedChatData, ACopyOverTheFirstLeafOfALaterDatabaseChangesNoMessageOffThatPage)
{
    const auto write = [](const std::string &folder) { writeChatVolume(folder, 2, 2000, 20); };
    const ShownMessages before = shownWhole(write, "wxid_bulk");
    const std::string table = "Chat_" + chatHash("wxid_peer1");
    const std::string name = "the earlier database's last leaf copied over it";
    TempFolder damaged;
    write(damaged.path());
    const std::string earlier = bulkFile(damaged.path(), "DB/MM.sqlite");
    const std::string later = bulkFile(damaged.path(), "DB/message_1.sqlite");
    const std::vector<std::int64_t> earlierLeaves = pagesOf(earlier, table, "leaf");
    const std::vector<std::int64_t> laterLeaves = pagesOf(later, table, "leaf");
    ASSERT_GE(laterLeaves.size(), 2u) << name;
    const std::string bytes = readFile(later);
    const std::int64_t lostFrom = rowidsOnLeafPage(readFile(earlier), earlierLeaves.back(), 4096).back() + 1;
    const std::int64_t lostTo = rowidsOnLeafPage(bytes, laterLeaves[1], 4096).front() - 1;
    patchFile(later, (laterLeaves.front() - 1) * 4096,
              readFile(earlier).substr(static_cast<size_t>(earlierLeaves.back() - 1) * 4096, 4096));
    const auto map = scanCountingDamage(damaged.path(), name);
    ASSERT_TRUE(map && map->find("wxid_bulk")) << name;
    const ShownMessages after = messagesShown(*map->find("wxid_bulk"));
    expectNothingNewOrChanged(before, after, name);
    expectBothPeersAsBefore(before, after, name, [&](std::int64_t id, bool) { return id >= lostFrom && id <= lostTo; });
}

// The first leaf of a conversation's table in a database damaged: its messages are lost, and with them the index
// entries from the earlier database's last message to the page's last row, which may be its live messages as well as
// deleted ones; none shows as deleted. Every other message shows as it did, and the read is damage.
TEST(DamagedChatData, ALostFirstLeafOfADatabaseTurnsNoLiveMessageIntoADeletedOne)
{
    const auto write = [](const std::string &folder) { writeChatVolume(folder, 2, 2000, 20); };
    const ShownMessages before = shownWhole(write, "wxid_bulk");
    const std::string table = "Chat_" + chatHash("wxid_peer1");
    // A middle leaf damaged as well is passed later: the stretch below the first row stays that of the first leaf. With
    // the root damaged too, the leaves are read from the file's pages, and only a page that nothing accounts for
    // between the root and the oldest leaf read tells that the first leaf may be lost: a middle leaf lost with the root
    // leaves the deleted message before the first row shown.
    struct Case {
        const char *database;
        bool first;
        bool middle;
        bool root;
    };
    for (const Case &test :
         {Case{"DB/MM.sqlite", true, false, false}, Case{"DB/message_1.sqlite", true, false, false},
          Case{"DB/message_3.sqlite", true, false, false}, Case{"DB/message_1.sqlite", true, true, false},
          Case{"DB/MM.sqlite", true, false, true}, Case{"DB/message_1.sqlite", true, false, true},
          Case{"DB/message_1.sqlite", false, true, true}}) {
        const std::string name = std::string(test.database) + (test.first ? " first leaf" : "") +
                                 (test.middle ? " middle leaf" : "") + (test.root ? " root" : "");
        TempFolder damaged;
        write(damaged.path());
        const std::string file = bulkFile(damaged.path(), test.database);
        const std::vector<std::int64_t> leaves = pagesOf(file, table, "leaf");
        ASSERT_GE(leaves.size(), 3u) << name;
        const std::string bytes = readFile(file);
        const std::vector<std::int64_t> onPage = rowidsOnLeafPage(bytes, leaves.front(), 4096);
        const std::vector<std::int64_t> onMiddle = rowidsOnLeafPage(bytes, leaves[leaves.size() / 2], 4096);
        ASSERT_FALSE(onPage.empty() || onMiddle.empty()) << name;
        std::int64_t lostFrom = 1;
        for (const auto &[id, deleted] : before.at("wxid_peer1"))
            if (id < onPage.front() && !deleted)
                lostFrom = id + 1;
        if (test.root)
            patchFile(file, (tableRoot(file, table) - 1) * 4096, std::string(4096, '\xa5'));
        if (test.first)
            patchFile(file, (leaves.front() - 1) * 4096, std::string(4096, '\xa5'));
        if (test.middle)
            patchFile(file, (leaves[leaves.size() / 2] - 1) * 4096, std::string(4096, '\xa5'));
        const auto map = scanCountingDamage(damaged.path(), name);
        ASSERT_TRUE(map && map->find("wxid_bulk")) << name;
        ShownMessages after = messagesShown(*map->find("wxid_bulk"));
        // The index entries of a middle leaf's stretch show as deleted ones, as for that leaf alone.
        const auto onTheMiddle = [&](std::int64_t id) {
            return test.middle && id >= onMiddle.front() - 1 && id <= onMiddle.back() + 1;
        };
        expectBothPeersAsBefore(
            before, after, name,
            [&](std::int64_t id, bool) {
                return (test.first && id >= lostFrom && id <= onPage.back()) || onTheMiddle(id);
            },
            3800);
        std::erase_if(after["wxid_peer1"], [&](const auto &shown) { return onTheMiddle(shown.first); });
        expectNothingNewOrChanged(before, after, name);
    }
}

namespace {

/// `wxid_bulk`'s volume of two conversations of 8,000 messages, its first database in pages small enough that each
/// table's tree has a level of pages between its root and its leaves.
void writeVolumeOfSmallPages(const std::string &folder)
{
    writeChatVolume(folder, 2, 8000, 20);
    SampleDatabase(bulkFile(folder, "DB/MM.sqlite"), SampleDatabase::Opening::Keep)
        .execute("PRAGMA page_size=512; VACUUM;");
}

} // namespace

// Every leaf of a table's tree lies as deep as every other. A pointer of the root that leads to the first leaf below
// the page it led to reads without an error, and leaves the pages between out of the tree: their messages are read from
// the file's pages and show live, and the read is damage.
TEST(DamagedChatData, APointerThatLeadsToALeafBelowThePageItLedToTurnsNoLiveMessageIntoADeletedOne)
{
    const auto write = writeVolumeOfSmallPages;
    const ShownMessages before = shownWhole(write, "wxid_bulk");
    for (const char *child : {"first", "middle", "last"}) {
        TempFolder damaged;
        write(damaged.path());
        const std::string file = bulkFile(damaged.path(), "DB/MM.sqlite");
        const std::int64_t root = tableRoot(file, "Chat_" + chatHash("wxid_peer1"));
        const std::int64_t cells = cellCountOf(file, root);
        ASSERT_GE(cells, 2) << child;
        const std::int64_t slot = std::string(child) == "first"    ? 0
                                  : std::string(child) == "middle" ? cells / 2
                                                                   : cells;
        ASSERT_TRUE(pointPastChild(file, root, slot)) << child;
        expectEveryMessageAsBefore(before, damaged.path(), child);
    }
}

// Pages above the leaves that lie in other ways than a pointer past a page: a pointer to the page itself, to the page
// above it, to page 1 or past the file's end; two pages above the leaves that point to each other; a count of cells
// raised past those the page holds; two cells that give the same child. SQLite reads some of them without an error:
// the walk ends, no message shows twice, as deleted where it was live or at all where it was not, and the read is
// damage; every message of the leaves that the pages still reach shows as it did.
TEST(DamagedChatData, PagesAboveTheLeavesThatLieTurnNoLiveMessageIntoADeletedOneAndMakeNoneUp)
{
    const auto write = writeVolumeOfSmallPages;
    const ShownMessages before = shownWhole(write, "wxid_bulk");
    enum class Lie { ToItself, ToItsParent, ToPageOne, PastTheEnd, Loop, CellsRaised, SameChildTwice };
    for (const auto &[name, lie] : {std::pair{"a pointer of the root to the root", Lie::ToItself},
                                    std::pair{"a pointer of a page below the root to the root", Lie::ToItsParent},
                                    std::pair{"a pointer of the root to page 1", Lie::ToPageOne},
                                    std::pair{"a pointer of the root past the file's end", Lie::PastTheEnd},
                                    std::pair{"two pages below the root that point to each other", Lie::Loop},
                                    std::pair{"the root's count of cells raised", Lie::CellsRaised},
                                    std::pair{"two cells of the root that give the same child", Lie::SameChildTwice}}) {
        TempFolder damaged;
        write(damaged.path());
        const std::string file = bulkFile(damaged.path(), "DB/MM.sqlite");
        const std::int64_t root = tableRoot(file, "Chat_" + chatHash("wxid_peer1"));
        const std::int64_t cells = cellCountOf(file, root);
        ASSERT_GE(cells, 2) << name;
        const std::int64_t middle = cells / 2;
        const std::int64_t below = childOf(file, root, middle);
        const std::int64_t next = childOf(file, root, middle + 1);
        ASSERT_TRUE(childOf(file, below, 0) > 0 && childOf(file, next, 0) > 0) << name;
        switch (lie) {
        case Lie::ToItself: ASSERT_TRUE(pointChildAt(file, root, middle, root)) << name; break;
        case Lie::ToItsParent: ASSERT_TRUE(pointChildAt(file, below, 0, root)) << name; break;
        case Lie::ToPageOne: ASSERT_TRUE(pointChildAt(file, root, middle, 1)) << name; break;
        case Lie::PastTheEnd:
            ASSERT_TRUE(pointChildAt(file, root, middle, std::filesystem::file_size(file) / 512 + 10)) << name;
            break;
        case Lie::Loop:
            ASSERT_TRUE(pointChildAt(file, below, 0, next) && pointChildAt(file, next, 0, below)) << name;
            break;
        case Lie::CellsRaised:
            patchFile(file, (root - 1) * 512 + 3, bigEndian(static_cast<std::uint32_t>(cells + 40), 2));
            break;
        case Lie::SameChildTwice: ASSERT_TRUE(pointChildAt(file, root, middle + 1, below)) << name; break;
        }
        expectEveryMessageAsBefore(before, damaged.path(), name);
    }
}

// The last leaf of a conversation's table in a database damaged, with its root or alone, or a leaf of another account's
// table copied over one of its middle leaves: the first held the messages up to the first one of the next database, the
// second brings later IDs than the table's own. With the root lost, only the page that nothing accounts for, past the
// leaves that read, tells that the last leaf may be lost: a middle leaf lost with it leaves the deleted messages after
// the file's last row shown, and the index entries of its own stretch show as deleted ones, as for a middle leaf alone.
// Neither gives the table more IDs than its own rows reach, the
// messages that lay on the page are lost, neither deleted nor made up, and every message of the later databases shows
// as it did.
TEST(DamagedChatData, ALostLastLeafOrAForeignLeafOfLaterIDsChangesNoMessageOffThatPage)
{
    const ShownMessages before =
        shownWhole([](const std::string &folder) { writeChatVolume(folder, 2, 2000, 20); }, "wxid_bulk");
    TempFolder otherAccount;
    writeChatVolume(otherAccount.path(), 1, 8000, 20);
    const std::string foreign = readFile(bulkFile(otherAccount.path(), "DB/message_1.sqlite"));
    const std::vector<std::int64_t> foreignLeaves =
        pagesOf(bulkFile(otherAccount.path(), "DB/message_1.sqlite"), "Chat_" + chatHash("wxid_peer0"), "leaf");
    ASSERT_GE(foreignLeaves.size(), 3u);
    ASSERT_EQ(rowidsOnLeafPage(foreign, foreignLeaves.front(), 4096).front(), 2001);
    // Of the other account's first database, a leaf of IDs that this account's second database holds, other messages.
    const std::string near = readFile(bulkFile(otherAccount.path(), "DB/MM.sqlite"));
    const std::vector<std::int64_t> nearLeaves =
        pagesOf(bulkFile(otherAccount.path(), "DB/MM.sqlite"), "Chat_" + chatHash("wxid_peer0"), "leaf");
    const auto nearLeaf = std::ranges::find_if(
        nearLeaves, [&](std::int64_t leaf) { return rowidsOnLeafPage(near, leaf, 4096).front() > 600; });
    ASSERT_NE(nearLeaf, nearLeaves.end());
    // The same leaf of the other account with most of its rows deleted: a run of IDs wider than the stretch its copy
    // takes from this account.
    const std::int64_t gappedLeaf = foreignLeaves[foreignLeaves.size() / 2];
    const std::vector<std::int64_t> gappedIds = rowidsOnLeafPage(foreign, gappedLeaf, 4096);
    SQLite::Database(bulkFile(otherAccount.path(), "DB/message_1.sqlite"), SQLite::OPEN_READWRITE)
        .exec("DELETE FROM \"Chat_" + chatHash("wxid_peer0") + "\" WHERE MesLocalID > " +
              std::to_string(gappedIds.front() + 6) + " AND MesLocalID < " + std::to_string(gappedIds.back() - 6));
    const std::string gapped = readFile(bulkFile(otherAccount.path(), "DB/message_1.sqlite"));
    // Of another account whose last database begins a little later, a leaf of IDs from below this account's last one
    // to past it, other messages under the IDs that the index holds of this conversation.
    TempFolder acrossAccount;
    writeChatVolume(acrossAccount.path(), 1, 2040, 20);
    const std::string acrossFile = bulkFile(acrossAccount.path(), "DB/message_3.sqlite");
    const std::string acrossBytes = readFile(acrossFile);
    std::string across;
    for (const std::int64_t leaf : pagesOf(acrossFile, "Chat_" + chatHash("wxid_peer0"), "leaf"))
        if (const std::vector<std::int64_t> ids = rowidsOnLeafPage(acrossBytes, leaf, 4096);
            ids.front() < 1990 && ids.back() > 2020)
            across = acrossBytes.substr(static_cast<size_t>(leaf - 1) * 4096, 4096);
    ASSERT_FALSE(across.empty());
    enum class Damage {
        LastLeaf,
        LastLeafAndRoot,
        LeafTypedLastLeafAndRoot,
        LowLastLeafAndRoot,
        MiddleLeafAndRoot,
        MiddleAndLastLeafAndRoot,
        MiddleLeafAndRootBesideALaterTableLost,
        ForeignLeaf,
        ForeignLastLeaf,
        ForeignLastLeafAndRoot,
        GappedForeignLastLeaf,
        ForeignLastLeafOfNextIds,
        ForeignLastLeafRightAfter,
        ForeignLastLeafRightAfterAndMiddleLeaf,
        ForeignLastLeafRightAfterAndLeafBefore,
        ForeignSecondFileLastLeafRightAfterAndLeafBefore,
        ForeignLastLeafRightAfterAndLeafBeforeOfARaisedKey,
        ForeignSecondFileLastLeafRightAfterAndLeafBeforeOfARaisedKey,
        ForeignLastLeafAcrossTheEndAndNextFirstLeaf,
        ForeignSecondFileLastLeafAcrossTheEndAndNextFirstLeaf,
        LoweredKey
    };
    for (const auto &[name, damage] :
         {std::pair{"its last leaf damaged", Damage::LastLeaf},
          std::pair{"its last leaf and its root damaged", Damage::LastLeafAndRoot},
          // Damage whose first byte is that of a table leaf is no leaf all the same.
          std::pair{"its last leaf damaged from the byte of a leaf, and its root", Damage::LeafTypedLastLeafAndRoot},
          // Its last leaf lies on a page freed below its other leaves, which nothing past them tells is lost.
          std::pair{"its last leaf on a page below its others damaged, and its root", Damage::LowLastLeafAndRoot},
          // Its last message made long, so that its row runs on over pages past the table's leaves, which no tree
          // reaches either and which are no lost leaf.
          std::pair{"a middle leaf and its root damaged", Damage::MiddleLeafAndRoot},
          // The lost middle leaf leaves a step between the keys read as wide as the last leaf's stretch.
          std::pair{"a middle leaf, its last leaf and its root damaged", Damage::MiddleAndLastLeafAndRoot},
          // The pages past its leaves that nothing accounts for are another table's.
          std::pair{"a middle leaf and its root damaged, and the root and a leaf of a table written later",
                    Damage::MiddleLeafAndRootBesideALaterTableLost},
          std::pair{"another account's leaf over a middle one", Damage::ForeignLeaf},
          // Its IDs lie past those of the next databases: the file would answer for all of theirs.
          std::pair{"another account's leaf over its last one", Damage::ForeignLastLeaf},
          // Its root damaged too: the walk past the root finds the copy's rows past the next databases, read from the
          // file's pages, and keeps them out all the same.
          std::pair{"another account's leaf over its last one, its root damaged", Damage::ForeignLastLeafAndRoot},
          // Its own rows leave more IDs between than the stretch its copy took, below the next databases.
          std::pair{"another account's leaf of a wide run of deleted messages over its last one",
                    Damage::GappedForeignLastLeaf},
          // Its IDs lie within those of the next database, which holds other messages under them.
          std::pair{"another account's leaf of the next database's IDs over its last one",
                    Damage::ForeignLastLeafOfNextIds},
          // Its IDs follow right after the last database's, as a stretch of the conversation moved into an earlier
          // file would: none of its messages is in the index under this conversation.
          std::pair{"another account's leaf of the IDs right after the last database over its last one",
                    Damage::ForeignLastLeafRightAfter},
          // A lost middle leaf leaves a step between the file's rows as wide as the stretch the copy took.
          std::pair{"another account's leaf of the IDs right after the last database over its last one, and a middle "
                    "leaf damaged",
                    Damage::ForeignLastLeafRightAfterAndMiddleLeaf},
          // The lost leaf lies between the file's rows below the next databases and the copy's past them, but the key
          // that the page above gives it lies below those databases: it held none of the rows that would join them.
          std::pair{"another account's leaf of the IDs right after the last database over its last one, and the leaf "
                    "before it damaged",
                    Damage::ForeignLastLeafRightAfterAndLeafBefore},
          // So in the second database, whose range would then span the two after it.
          std::pair{"another account's leaf of the IDs right after the last database over the second database's last "
                    "one, and the leaf before it damaged",
                    Damage::ForeignSecondFileLastLeafRightAfterAndLeafBefore},
          // The key that the root gives the lost leaf raised past the copy's keys, as though it held them: the copy's
          // keys then lie outside what the root gives it, and the raised key is no measure of what the lost leaf held.
          std::pair{"another account's leaf of the IDs right after the last database over its last one, the leaf "
                    "before it damaged and its key in the root raised to 3000",
                    Damage::ForeignLastLeafRightAfterAndLeafBeforeOfARaisedKey},
          std::pair{"another account's leaf of the IDs right after the last database over the second database's last "
                    "one, the leaf before it damaged and its key in the root raised to 9000",
                    Damage::ForeignSecondFileLastLeafRightAfterAndLeafBeforeOfARaisedKey},
          // The next database's lost first leaf may have held the rows that follow on from the file's, but the index
          // holds other messages under the copy's first IDs: its rows past the databases between are no stretch of
          // this conversation moved there.
          std::pair{"another account's leaf of IDs from below the last database's end to past it over its last one, "
                    "and the next database's first leaf damaged",
                    Damage::ForeignLastLeafAcrossTheEndAndNextFirstLeaf},
          // The doubt below the lost first leaf, cut at the first database's range, ends at the second's own rows all
          // the same once its range is cut below the copy.
          std::pair{"another account's leaf of IDs from below the last database's end to past it over the second "
                    "database's last one, and the third database's first leaf damaged",
                    Damage::ForeignSecondFileLastLeafAcrossTheEndAndNextFirstLeaf},
          // The leaf's keys lie outside what its parent gives it, but in order in the tree: its rows are the table's.
          std::pair{"the root's key above a middle leaf lowered below its keys", Damage::LoweredKey}}) {
        TempFolder damaged;
        writeChatVolume(damaged.path(), 2, 2000, 20);
        const bool inSecondFile = damage == Damage::ForeignSecondFileLastLeafAcrossTheEndAndNextFirstLeaf;
        const bool raisedKey = damage == Damage::ForeignLastLeafRightAfterAndLeafBeforeOfARaisedKey ||
                               damage == Damage::ForeignSecondFileLastLeafRightAfterAndLeafBeforeOfARaisedKey;
        const bool secondFile = inSecondFile || damage == Damage::ForeignSecondFileLastLeafRightAfterAndLeafBefore ||
                                damage == Damage::ForeignSecondFileLastLeafRightAfterAndLeafBeforeOfARaisedKey;
        const std::string file = bulkFile(damaged.path(), secondFile ? "DB/message_1.sqlite" : "DB/MM.sqlite");
        const std::string table = "Chat_" + chatHash("wxid_peer1");
        if (damage == Damage::MiddleLeafAndRootBesideALaterTableLost) {
            SampleDatabase(file, SampleDatabase::Opening::Keep)
                .execute("CREATE TABLE later (x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
                         "i < 20) INSERT INTO later SELECT randomblob(1000) FROM n;");
            const std::vector<std::int64_t> later = pagesOf(file, "later", "leaf");
            ASSERT_GE(later.size(), 2u) << name;
            patchFile(file, (tableRoot(file, "later") - 1) * 4096, std::string(4096, '\xa5'));
            patchFile(file, (later.front() - 1) * 4096, std::string(4096, '\xa5'));
        }
        if (damage == Damage::MiddleLeafAndRoot)
            SQLite::Database(file, SQLite::OPEN_READWRITE)
                .exec("UPDATE \"" + table +
                      "\" SET Message = Message || printf('%.9000c', '.') WHERE MesLocalID = 499");
        if (damage == Damage::LowLastLeafAndRoot) {
            writeLastLeafOnALowPage(file);
        }
        const std::string bytes = readFile(file);
        // In key order.
        const std::vector<std::int64_t> leaves = leavesInKeyOrder(file, bytes, table);
        ASSERT_GE(leaves.size(), 4u) << name;
        if (damage == Damage::LowLastLeafAndRoot) {
            ASSERT_LT(leaves.back(), leaves.front()) << name;
        }
        const bool withRoot = damage == Damage::LastLeafAndRoot || damage == Damage::LeafTypedLastLeafAndRoot ||
                              damage == Damage::LowLastLeafAndRoot || damage == Damage::MiddleLeafAndRoot ||
                              damage == Damage::MiddleAndLastLeafAndRoot ||
                              damage == Damage::MiddleLeafAndRootBesideALaterTableLost ||
                              damage == Damage::ForeignLastLeafAndRoot;
        const bool middle = damage == Damage::MiddleLeafAndRoot || damage == Damage::MiddleAndLastLeafAndRoot ||
                            damage == Damage::MiddleLeafAndRootBesideALaterTableLost;
        const bool last = damage == Damage::LastLeaf || (withRoot && !middle) || damage == Damage::ForeignLastLeaf ||
                          damage == Damage::GappedForeignLastLeaf || damage == Damage::ForeignLastLeafOfNextIds ||
                          damage == Damage::ForeignLastLeafRightAfter ||
                          damage == Damage::ForeignLastLeafRightAfterAndMiddleLeaf ||
                          damage == Damage::ForeignLastLeafRightAfterAndLeafBefore || raisedKey ||
                          damage == Damage::ForeignLastLeafAcrossTheEndAndNextFirstLeaf || secondFile;
        const size_t leaf = last ? leaves.size() - 1 : leaves.size() / 2;
        // The IDs from the row before the page to the row after it, or to the first one of the next database.
        std::int64_t lostFrom = rowidsOnLeafPage(bytes, leaves[leaf - 1], 4096).back() + 1;
        const std::string next = bulkFile(damaged.path(), secondFile ? "DB/message_2.sqlite" : "DB/message_1.sqlite");
        std::int64_t lostTo =
            leaf + 1 < leaves.size()
                ? rowidsOnLeafPage(bytes, leaves[leaf + 1], 4096).front() - 1
                : rowidsOnLeafPage(readFile(next), pagesOf(next, table, "leaf").front(), 4096).front() - 1;
        const std::int64_t page = leaves[leaf];
        if (damage == Damage::LoweredKey) {
            // The root's cells each hold a child and the highest key below it. The key above a leaf that follows a
            // single deleted ID is lowered to that ID: every key of the leaf then lies above what the root gives it.
            const std::int64_t root = SQLite::Database(file)
                                          .execAndGet("SELECT rootpage FROM sqlite_master WHERE name = '" + table + "'")
                                          .getInt64();
            const size_t start = static_cast<size_t>(root - 1) * 4096;
            const auto number = [&](size_t at) {
                return static_cast<size_t>(static_cast<unsigned char>(bytes[start + at]) << 8 |
                                           static_cast<unsigned char>(bytes[start + at + 1]));
            };
            ASSERT_EQ(bytes[start], '\x05') << name;
            size_t after = 1;
            while (after + 1 < leaves.size() && (rowidsOnLeafPage(bytes, leaves[after - 1], 4096).back() < 128 ||
                                                 rowidsOnLeafPage(bytes, leaves[after - 1], 4096).back() + 2 !=
                                                     rowidsOnLeafPage(bytes, leaves[after], 4096).front()))
                ++after;
            ASSERT_LT(after + 1, leaves.size()) << name;
            const size_t cell = number(12 + 2 * after);
            ASSERT_EQ(number(cell) << 16 | number(cell + 2), static_cast<size_t>(leaves[after])) << name;
            const std::int64_t lowered = rowidsOnLeafPage(bytes, leaves[after - 1], 4096).back() + 1;
            patchFile(file, static_cast<std::int64_t>(start + cell + 4),
                      std::string{static_cast<char>(0x80 | lowered >> 7), static_cast<char>(lowered & 0x7f)});
            // The one ID that the root gives the leaf now is all that is doubtful.
            lostFrom = lowered;
            lostTo = lowered;
        } else {
            if (withRoot)
                patchFile(file, (tableRoot(file, table) - 1) * 4096, std::string(4096, '\xa5'));
            patchFile(
                file, (page - 1) * 4096,
                damage == Damage::ForeignLeaf || damage == Damage::ForeignLastLeaf ||
                        damage == Damage::ForeignLastLeafAndRoot
                    ? foreign.substr(static_cast<size_t>(foreignLeaves[foreignLeaves.size() / 2] - 1) * 4096, 4096)
                : damage == Damage::GappedForeignLastLeaf
                    ? gapped.substr(static_cast<size_t>(gappedLeaf - 1) * 4096, 4096)
                : damage == Damage::ForeignLastLeafOfNextIds
                    ? near.substr(static_cast<size_t>(*nearLeaf - 1) * 4096, 4096)
                : damage == Damage::ForeignLastLeafRightAfter ||
                        damage == Damage::ForeignLastLeafRightAfterAndMiddleLeaf ||
                        damage == Damage::ForeignLastLeafRightAfterAndLeafBefore ||
                        damage == Damage::ForeignSecondFileLastLeafRightAfterAndLeafBefore || raisedKey
                    ? foreign
                : damage == Damage::ForeignLastLeafAcrossTheEndAndNextFirstLeaf || inSecondFile
                    ? across
                    : (damage == Damage::LeafTypedLastLeafAndRoot ? "\x0d" : "\xa5") + std::string(4095, '\xa5'));
        }
        std::int64_t lastFrom = 0;
        std::int64_t lastTo = -1;
        if (damage == Damage::MiddleAndLastLeafAndRoot) {
            lastFrom = rowidsOnLeafPage(bytes, leaves[leaves.size() - 2], 4096).back() + 1;
            lastTo = rowidsOnLeafPage(readFile(next), pagesOf(next, table, "leaf").front(), 4096).front() - 1;
            patchFile(file, (leaves.back() - 1) * 4096, std::string(4096, '\xa5'));
        }
        const bool leafBeforeLost = damage == Damage::ForeignLastLeafRightAfterAndLeafBefore ||
                                    damage == Damage::ForeignSecondFileLastLeafRightAfterAndLeafBefore || raisedKey;
        const bool secondLeafLost = damage == Damage::ForeignLastLeafRightAfterAndMiddleLeaf || leafBeforeLost;
        if (damage == Damage::ForeignLastLeafAcrossTheEndAndNextFirstLeaf || inSecondFile) {
            // Its IDs from the row before it are unknown, as below any lost first leaf.
            const std::int64_t nextFirst = pagesOf(next, table, "leaf").front();
            const std::vector<std::int64_t> onPage = rowidsOnLeafPage(readFile(next), nextFirst, 4096);
            lastFrom = onPage.front();
            lastTo = onPage.back();
            patchFile(next, (nextFirst - 1) * 4096, std::string(4096, '\xa5'));
        }
        if (secondLeafLost) {
            const size_t middleLeaf = leafBeforeLost ? leaves.size() - 2 : leaves.size() / 2;
            lastFrom = rowidsOnLeafPage(bytes, leaves[middleLeaf - 1], 4096).back() + 1;
            lastTo = rowidsOnLeafPage(bytes, leaves[middleLeaf + 1], 4096).front() - 1;
            patchFile(file, (leaves[middleLeaf] - 1) * 4096, std::string(4096, '\xa5'));
        }
        if (raisedKey) {
            const std::int64_t root = tableRoot(file, table);
            std::int64_t slot = 0;
            while (slot < cellCountOf(file, root) && childOf(file, root, slot) != leaves[leaves.size() - 2])
                ++slot;
            ASSERT_TRUE(setKeyOfCell(file, root, slot, secondFile ? 9000 : 3000)) << name;
        }
        const auto map = scanCountingDamage(damaged.path(), name);
        ASSERT_TRUE(map && map->find("wxid_bulk")) << name;
        ShownMessages after = messagesShown(*map->find("wxid_bulk"));
        expectBothPeersAsBefore(
            before, after, name,
            [&](std::int64_t id, bool) { return (id >= lostFrom && id <= lostTo) || (id >= lastFrom && id <= lastTo); },
            lastTo >= lastFrom ? 3800 : 3900);
        if (middle)
            std::erase_if(after["wxid_peer1"],
                          [&](const auto &shown) { return shown.first >= lostFrom && shown.first <= lostTo; });
        if (secondLeafLost)
            std::erase_if(after["wxid_peer1"],
                          [&](const auto &shown) { return shown.first >= lastFrom && shown.first <= lastTo; });
        expectNothingNewOrChanged(before, after, name);
    }
}

// A conversation's messages may lie in more than one file: a stretch of them moved into the first file, from the last
// one, gives the first a range that spans the files between. Its rows there are its own, in order after the others,
// with no more IDs between than its own rows leave (ID 1500 is a deleted one), or where its rows below them go on into
// the files between so (a run of deleted messages before the stretch): every message shows as it did, and no damage is
// told; where the first file's schema is damaged as well, its table is read from its pages, the same holds, and the
// damage is told.
namespace {

/// Takes wxid_peer1's entries that `condition` gives out of the full-text index of `wxid_bulk`'s volume, as of an index
/// behind the table's newest messages; all of them with the user where it is empty, as of an index without the
/// conversation.
void dropIndexEntriesOfPeer1(const std::string &folder, const std::string &condition)
{
    const std::string entries = "DELETE FROM fts_message_table_2_content WHERE c0usernameid IN (SELECT usernameid FROM "
                                "fts_username_id WHERE UsrName = 'wxid_peer1')";
    SampleDatabase(bulkFile(folder, "fts/fts_message.db"), SampleDatabase::Opening::Keep)
        .execute(condition.empty() ? entries + "; DELETE FROM fts_username_id WHERE UsrName = 'wxid_peer1'; VACUUM;"
                                   : entries + " AND (" + condition + "); VACUUM;");
}

} // namespace

TEST(DamagedChatData, AConversationWhoseMessagesMovedIntoAnEarlierFileShowsAsItDidWithNoDamage)
{
    const std::string quoted = "\"Chat_" + chatHash("wxid_peer1") + "\"";
    enum class Damage {
        None,
        ForeignOverSpannedLastLeaf,
        ForeignOverThirdFileLastLeaf,
        SpannedRootsAndLastLeaf,
        Schema,
        CopiedLeaf,
        Root,
        LastLeaf,
        SpannedFirstLeaf,
        SpannedLastLeaf,
        SchemaAndSpannedFirstLeaf,
        CopiedLeafAndSpannedLastLeaf,
        LeafAcrossTheMove,
        LeafAcrossTheMoveAndRoot,
        RootAndSpannedFirstLeaf,
        ThirdFileRootAndLowLastLeaf,
        ThirdFileRootsAndLowLastLeaf,
        LeafBeforeTheMove,
        NoneOnLeavesOfItsOwn,
        LeafInsideTheMove,
        LeafInsideTheMoveAndRoot
    };
    /// What the index holds of the conversation: every message, none, or none past the stretch moved.
    /// Or every message but those of the stretch's middle, where a leaf of it is lost: the index lacks them.
    enum class Index { Whole, None, Behind, BehindLackingTheLastBeforeTheMove, LackingTheStretchsMiddle };
    struct Case {
        const char *name;
        int from;
        int to;
        Damage damage;
        int firstFileEnd;
        Index index = Index::Whole;
    };
    for (const auto &[name, from, to, damage, firstFileEnd, index] : std::initializer_list<Case>{
             {"a stretch of the last file moved, its end left", 1501, 1990, Damage::None, 500},
             {"the conversation's end moved", 1501, 2000, Damage::None, 500},
             {"the conversation's end moved after a run of deleted messages", 1504, 2000, Damage::None, 500},
             // Neither end of the files between joins the first file's rows within their widest step: only the
             // messages, which the index holds under this conversation, tell that the stretch is its own.
             {"the conversation's end moved, runs of deleted messages at both ends", 1504, 2000, Damage::None, 494},
             // Where the index holds nothing of the conversation, nothing but the IDs tells.
             {"the conversation's end moved, no index", 1501, 2000, Damage::None, 500, Index::None},
             // Nor do the IDs where neither end joins, but the first file reads as it stands and its rows on either
             // side of the files between share a leaf, as a leaf copied over one of its own never does.
             {"the conversation's end moved, runs of deleted messages at both ends, no index", 1504, 2000, Damage::None,
              494, Index::None},
             {"the conversation's end moved, runs of deleted messages at both ends, the index behind", 1504, 2000,
              Damage::None, 494, Index::Behind},
             {"a short stretch of the last file moved, runs of deleted messages at both ends, no index", 1504, 1515,
              Damage::None, 494, Index::None},
             // Where a leaf of the first file below the stretch is lost, or one of the stretch's own, so that no row
             // joins across, its rows past the files between that fill leaves of their own, which SQLite's seeks
             // reach, are its own all the same.
             {"the conversation's end moved after a run of deleted messages onto leaves of its own, the leaf before it "
              "damaged, no index",
              1504, 2000, Damage::LeafBeforeTheMove, 500, Index::None},
             {"the conversation's end moved after a run of deleted messages onto leaves of its own, the leaf before it "
              "damaged, the index behind",
              1504, 2000, Damage::LeafBeforeTheMove, 500, Index::Behind},
             {"the conversation's end moved onto leaves of its own, runs of deleted messages at both ends, the leaf "
              "before it damaged, no index",
              1504, 2000, Damage::LeafBeforeTheMove, 494, Index::None},
             {"the conversation's end moved, runs of deleted messages at both ends, a leaf of the stretch damaged, no "
              "index",
              1504, 2000, Damage::LeafInsideTheMove, 494, Index::None},
             {"the conversation's end moved, runs of deleted messages at both ends, a leaf of the stretch damaged, the "
              "index behind",
              1504, 2000, Damage::LeafInsideTheMove, 494, Index::Behind},
             {"the conversation's end moved, a leaf of the stretch damaged, no index", 1501, 2000,
              Damage::LeafInsideTheMove, 500, Index::None},
             {"the conversation's end moved, a leaf of the stretch and the first file's root damaged, no index", 1501,
              2000, Damage::LeafInsideTheMoveAndRoot, 500, Index::None},
             // Nor where the stretch begins a leaf of its own, its first message long: its rows fill more leaves
             // than one, as a leaf copied over one of the file's own never does.
             {"the conversation's end moved onto leaves of its own, runs of deleted messages at both ends, no index",
              1504, 2000, Damage::NoneOnLeavesOfItsOwn, 494, Index::None},
             {"the conversation's end moved onto leaves of its own, runs of deleted messages at both ends, the index "
              "behind",
              1504, 2000, Damage::NoneOnLeavesOfItsOwn, 494, Index::Behind},
             {"the conversation's end moved onto leaves of its own, runs of deleted messages at both ends", 1504, 2000,
              Damage::NoneOnLeavesOfItsOwn, 494},
             {"the conversation's end moved onto leaves of its own after a run of deleted messages, no index", 1504,
              2000, Damage::NoneOnLeavesOfItsOwn, 500, Index::None},
             // Where it holds nothing of the stretch, as of the newest messages it has not caught up with, the IDs
             // tell as where it holds nothing at all, but that the files between must follow on from the first file's
             // rows below them.
             {"the conversation's end moved, the index behind", 1501, 2000, Damage::None, 500, Index::Behind},
             // Nor where the index lacks the first file's last live message before the stretch, as it lacks those
             // without text: the rows before it still tell.
             {"the conversation's end moved, the index behind and lacking the last live message before the stretch",
              1501, 2000, Damage::None, 500, Index::BehindLackingTheLastBeforeTheMove},
             {"the conversation's end moved after a run of deleted messages, the index behind", 1504, 2000,
              Damage::None, 500, Index::Behind},
             // The second file's range then reaches past the stretch moved: the first file's rows below the files
             // between follow on from its own rows all the same.
             {"the conversation's end moved, the index behind, another account's leaf of the IDs after it over the "
              "second file's last one",
              1501, 2000, Damage::ForeignOverSpannedLastLeaf, 500, Index::Behind},
             // The third file's range then reaches past the stretch moved, which the first file's range, split,
             // answers for: that file's rows past it are another's.
             {"the conversation's end moved, another account's leaf of the IDs after it over the third file's last "
              "one",
              1501, 2000, Damage::ForeignOverThirdFileLastLeaf, 500},
             // Both conversations' roots in the second file lost, and its last leaf of this one: that file's rows are
             // read from its pages, and the IDs past its last row read are doubtful up to the third file's first.
             {"the conversation's end moved, the second file's roots of both conversations and its last leaf of this "
              "one damaged",
              1501, 2000, Damage::SpannedRootsAndLastLeaf, 500},
             // The third file's last leaf, lost with its root, lay on a page below its others, which nothing past its
             // leaves tells is lost: the first file's rows past the files between follow it all the same, before they
             // are split around them. So where both conversations' roots there are lost, and no row of the table reads
             // but from leaves that two trees may hold.
             {"the conversation's end moved, the third file's root and its last leaf, on a page below its others, "
              "damaged",
              1501, 2000, Damage::ThirdFileRootAndLowLastLeaf, 500},
             {"the conversation's end moved, the third file's roots of both conversations and its last leaf of this "
              "one, on a page below its others, damaged",
              1501, 2000, Damage::ThirdFileRootsAndLowLastLeaf, 500},
             {"the conversation's end moved, the first file's schema damaged", 1501, 2000, Damage::Schema, 500},
             // The table is settled again without the copy's rows: only the messages of the page it overwrote are
             // lost.
             {"the conversation's end moved, another conversation's leaf copied over one of its leaves", 1501, 2000,
              Damage::CopiedLeaf, 500},
             // SQLite's seeks through the first file's table meet the damage: its keys are read around it.
             {"the conversation's end moved, the first file's root of its table damaged", 1501, 2000, Damage::Root,
              500},
             {"the conversation's end moved, the first file's last leaf of its table damaged", 1501, 2000,
              Damage::LastLeaf, 500},
             // The doubt below the lost first leaf of a file it spans, or past a lost last one, ends at its own rows.
             {"the conversation's end moved, the second file's first leaf damaged", 1501, 2000,
              Damage::SpannedFirstLeaf, 500},
             {"the conversation's end moved, the third file's last leaf damaged", 1501, 2000, Damage::SpannedLastLeaf,
              500},
             // The second file's lost first leaf may have held the rows that follow on from the first file's: with
             // no index to tell, the files between still join them.
             {"the conversation's end moved after a run of deleted messages, the second file's first leaf damaged, "
              "no index",
              1504, 2000, Damage::SpannedFirstLeaf, 500, Index::None},
             {"the conversation's end moved after a run of deleted messages, the first file's root and the second "
              "file's first leaf damaged, no index",
              1504, 2000, Damage::RootAndSpannedFirstLeaf, 500, Index::None},
             // So may the last file between, whose last leaf is lost, have held the rows that the stretch follows on
             // from.
             {"the conversation's end moved, a run of deleted messages at the first file's end, the third file's last "
              "leaf damaged, no index",
              1501, 2000, Damage::SpannedLastLeaf, 494, Index::None},
             // So it does where the first file's table is named late, or settled again without a copied leaf.
             {"the conversation's end moved, the first file's schema and the second file's first leaf damaged", 1501,
              2000, Damage::SchemaAndSpannedFirstLeaf, 500},
             {"the conversation's end moved, a leaf copied over one of its leaves, the third file's last leaf damaged",
              1501, 2000, Damage::CopiedLeafAndSpannedLastLeaf, 500},
             // The leaf that held its last rows below the files between and its first past them: the rows past them
             // are its own all the same, as SQLite's seeks through its tree reach them.
             {"the conversation's end moved, the leaf across the move damaged", 1501, 2000, Damage::LeafAcrossTheMove,
              500},
             // The stretch moved begins a leaf of its own, its first message long: the leaf before it, lost, held
             // none of its rows, and the deleted messages before the stretch still show.
             {"the conversation's end moved after a run of deleted messages onto leaves of its own, the leaf before it "
              "damaged",
              1504, 2000, Damage::LeafBeforeTheMove, 500},
             // With the root lost too, the tree read from the pages may have lost a leaf there: its IDs on both sides
             // of the files between are doubtful.
             {"the conversation's end moved, the leaf across the move and the first file's root damaged", 1501, 2000,
              Damage::LeafAcrossTheMoveAndRoot, 500},
             // Nor where no seek reaches the rows past the files between: among the file's pages, they lie on leaves
             // of their own.
             {"the conversation's end moved, runs of deleted messages at both ends, a leaf of the stretch and the "
              "first file's root damaged, no index",
              1504, 2000, Damage::LeafInsideTheMoveAndRoot, 494, Index::None},
             {"the conversation's end moved, runs of deleted messages at both ends, a leaf of the stretch and the "
              "first file's root damaged, the index behind",
              1504, 2000, Damage::LeafInsideTheMoveAndRoot, 494, Index::Behind},
             // With the index at hand, the first file's rows on either side of the files between share a leaf among
             // its pages: no leaf of its own was lost between them, and the deleted messages at both ends show.
             {"the conversation's end moved, runs of deleted messages at both ends, a leaf of the stretch and the "
              "first file's root damaged, the index lacking the stretch's middle",
              1504, 2000, Damage::LeafInsideTheMoveAndRoot, 494, Index::LackingTheStretchsMiddle},
             {"the conversation's end moved, runs of deleted messages at both ends, the leaf across the move and the "
              "first file's root damaged, no index",
              1504, 2000, Damage::LeafAcrossTheMoveAndRoot, 494, Index::None}}) {
        // The messages before the stretch, from the last file's first on, are deleted, and those of the first file
        // past `firstFileEnd`.
        const auto write = [&, from = from, firstFileEnd = firstFileEnd, index = index,
                            damage = damage](const std::string &folder) {
            writeChatVolume(folder, 2, 2000, 20);
            SampleDatabase(bulkFile(folder, "DB/message_3.sqlite"), SampleDatabase::Opening::Keep)
                .execute(
                    "DELETE FROM " + quoted + " WHERE MesLocalID BETWEEN 1501 AND " + std::to_string(from - 1) + ";" +
                    (damage == Damage::LeafBeforeTheMove || damage == Damage::NoneOnLeavesOfItsOwn
                         ? "UPDATE " + quoted + " SET Message = Message || printf('%.3900c', '.') WHERE MesLocalID = " +
                               std::to_string(from) + ";"
                         : std::string()));
            SampleDatabase(bulkFile(folder, "DB/MM.sqlite"), SampleDatabase::Opening::Keep)
                .execute("DELETE FROM " + quoted + " WHERE MesLocalID > " + std::to_string(firstFileEnd) + ";");
            // The index holds the long message as the table does.
            if (damage == Damage::LeafBeforeTheMove || damage == Damage::NoneOnLeavesOfItsOwn)
                SampleDatabase(bulkFile(folder, "fts/fts_message.db"), SampleDatabase::Opening::Keep)
                    .execute("UPDATE fts_message_table_2_content SET c3Message = c3Message || printf('%.3900c', '.') "
                             "WHERE c1MesLocalID = " +
                             std::to_string(from) +
                             " AND c0usernameid IN (SELECT usernameid FROM fts_username_id WHERE UsrName = "
                             "'wxid_peer1');");
            if (index == Index::None)
                dropIndexEntriesOfPeer1(folder, "");
            if (index == Index::Behind)
                dropIndexEntriesOfPeer1(folder, "c1MesLocalID > 1500");
            if (index == Index::LackingTheStretchsMiddle)
                dropIndexEntriesOfPeer1(folder, "c1MesLocalID BETWEEN 1701 AND 1899");
            if (index == Index::BehindLackingTheLastBeforeTheMove)
                dropIndexEntriesOfPeer1(folder,
                                        "c1MesLocalID > 1500 OR c1MesLocalID = " + std::to_string(firstFileEnd - 1));
        };
        const ShownMessages before = shownWhole(write, "wxid_bulk");
        TempFolder moved;
        write(moved.path());
        const std::string stretch =
            " WHERE MesLocalID BETWEEN " + std::to_string(from) + " AND " + std::to_string(to) + ";";
        SampleDatabase(bulkFile(moved.path(), "DB/MM.sqlite"), SampleDatabase::Opening::Keep)
            .execute("ATTACH " + sqlText(bulkFile(moved.path(), "DB/message_3.sqlite")) + " AS later;" +
                     "INSERT INTO main." + quoted + " SELECT * FROM later." + quoted + stretch + "DELETE FROM later." +
                     quoted + stretch + "DETACH later;");
        const std::string first = bulkFile(moved.path(), "DB/MM.sqlite");
        const bool spannedFirst = damage == Damage::SpannedFirstLeaf || damage == Damage::SchemaAndSpannedFirstLeaf ||
                                  damage == Damage::RootAndSpannedFirstLeaf;
        const bool spannedLast = damage == Damage::SpannedLastLeaf || damage == Damage::CopiedLeafAndSpannedLastLeaf;
        if (damage == Damage::Schema || damage == Damage::SchemaAndSpannedFirstLeaf)
            patchFile(first, 100, std::string(4096 - 100, '\xa5'));
        std::int64_t lostFrom = 0;
        std::int64_t lostTo = -1;
        if (damage == Damage::CopiedLeaf || damage == Damage::CopiedLeafAndSpannedLastLeaf) {
            const std::string bytes = readFile(first);
            const std::vector<std::int64_t> leaves = pagesOf(first, "Chat_" + chatHash("wxid_peer1"), "leaf");
            const std::vector<std::int64_t> others = pagesOf(first, "Chat_" + chatHash("wxid_peer0"), "leaf");
            ASSERT_GE(leaves.size(), 4u) << name;
            lostFrom = rowidsOnLeafPage(bytes, leaves[0], 4096).back() + 1;
            lostTo = rowidsOnLeafPage(bytes, leaves[2], 4096).front() - 1;
            patchFile(first, (leaves[1] - 1) * 4096, bytes.substr(static_cast<size_t>(others[2] - 1) * 4096, 4096));
        }
        if (damage == Damage::Root || damage == Damage::RootAndSpannedFirstLeaf)
            patchFile(first, (tableRoot(first, "Chat_" + chatHash("wxid_peer1")) - 1) * 4096,
                      std::string(4096, '\xa5'));
        if (damage == Damage::LastLeaf) {
            const std::vector<std::int64_t> leaves = pagesOf(first, "Chat_" + chatHash("wxid_peer1"), "leaf");
            lostFrom = rowidsOnLeafPage(readFile(first), leaves[leaves.size() - 2], 4096).back() + 1;
            lostTo = to;
            patchFile(first, (leaves.back() - 1) * 4096, std::string(4096, '\xa5'));
        }
        std::int64_t spannedFrom = 0;
        std::int64_t spannedTo = -1;
        if (damage == Damage::LeafAcrossTheMove || damage == Damage::LeafAcrossTheMoveAndRoot) {
            const std::string bytes = readFile(first);
            const std::vector<std::int64_t> leaves = pagesOf(first, "Chat_" + chatHash("wxid_peer1"), "leaf");
            const auto across = std::ranges::find_if(leaves, [&](std::int64_t leaf) {
                const std::vector<std::int64_t> ids = rowidsOnLeafPage(bytes, leaf, 4096);
                return !ids.empty() && ids.front() < 500 && ids.back() >= from;
            });
            ASSERT_NE(across, leaves.end()) << name;
            const std::vector<std::int64_t> ids = rowidsOnLeafPage(bytes, *across, 4096);
            // Its IDs up to the second file's first, and from the third file's last on.
            lostFrom = ids.front();
            lostTo = 500;
            spannedFrom = from - 1;
            spannedTo = ids.back();
            patchFile(first, (*across - 1) * 4096, std::string(4096, '\xa5'));
            if (damage == Damage::LeafAcrossTheMoveAndRoot)
                patchFile(first, (tableRoot(first, "Chat_" + chatHash("wxid_peer1")) - 1) * 4096,
                          std::string(4096, '\xa5'));
        }
        if (damage == Damage::LeafInsideTheMove || damage == Damage::LeafInsideTheMoveAndRoot) {
            const std::string bytes = readFile(first);
            const std::vector<std::int64_t> leaves = pagesOf(first, "Chat_" + chatHash("wxid_peer1"), "leaf");
            const auto inside = std::ranges::find_if(leaves, [&](std::int64_t leaf) {
                const std::vector<std::int64_t> ids = rowidsOnLeafPage(bytes, leaf, 4096);
                return !ids.empty() && ids.front() > 1700 && ids.back() < 1900;
            });
            ASSERT_NE(inside, leaves.end()) << name;
            const std::vector<std::int64_t> ids = rowidsOnLeafPage(bytes, *inside, 4096);
            lostFrom = ids.front();
            lostTo = ids.back();
            patchFile(first, (*inside - 1) * 4096, std::string(4096, '\xa5'));
            if (damage == Damage::LeafInsideTheMoveAndRoot)
                patchFile(first, (tableRoot(first, "Chat_" + chatHash("wxid_peer1")) - 1) * 4096,
                          std::string(4096, '\xa5'));
        }
        if (damage == Damage::ThirdFileRootAndLowLastLeaf || damage == Damage::ThirdFileRootsAndLowLastLeaf) {
            const std::string third = bulkFile(moved.path(), "DB/message_2.sqlite");
            writeLastLeafOnALowPage(third);
            const std::string bytes = readFile(third);
            const std::vector<std::int64_t> leaves = leavesInKeyOrder(third, bytes, "Chat_" + chatHash("wxid_peer1"));
            ASSERT_LT(leaves.back(), leaves.front()) << name;
            spannedFrom = rowidsOnLeafPage(bytes, leaves[leaves.size() - 2], 4096).back() + 1;
            spannedTo = 1500;
            for (const char *peer : {"wxid_peer0", "wxid_peer1"})
                if (damage == Damage::ThirdFileRootsAndLowLastLeaf || std::string(peer) == "wxid_peer1")
                    patchFile(third, (tableRoot(third, "Chat_" + chatHash(peer)) - 1) * 4096,
                              std::string(4096, '\xa5'));
            patchFile(third, (leaves.back() - 1) * 4096, std::string(4096, '\xa5'));
        }
        if (damage == Damage::LeafBeforeTheMove) {
            const std::string bytes = readFile(first);
            const std::vector<std::int64_t> leaves = pagesOf(first, "Chat_" + chatHash("wxid_peer1"), "leaf");
            // The leaf of the last rows below the stretch, and the stretch's first leaf, which begins with it.
            const auto endingAt = [&](bool below) {
                return std::ranges::find_if(leaves, [&](std::int64_t leaf) {
                    const std::vector<std::int64_t> ids = rowidsOnLeafPage(bytes, leaf, 4096);
                    return !ids.empty() &&
                           (below ? ids.back() <= firstFileEnd && ids.back() > firstFileEnd - 20 : ids.front() == from);
                });
            };
            const auto before = endingAt(true);
            ASSERT_NE(before, leaves.end()) << name;
            ASSERT_NE(endingAt(false), leaves.end()) << name;
            const std::vector<std::int64_t> ids = rowidsOnLeafPage(bytes, *before, 4096);
            lostFrom = ids.front();
            lostTo = ids.back();
            patchFile(first, (*before - 1) * 4096, std::string(4096, '\xa5'));
        }
        const bool foreignOverLastLeaf =
            damage == Damage::ForeignOverSpannedLastLeaf || damage == Damage::ForeignOverThirdFileLastLeaf;
        if (foreignOverLastLeaf || damage == Damage::SpannedRootsAndLastLeaf) {
            // The file's last leaf of this conversation: its IDs from the row before it to the next file's.
            const bool third = damage == Damage::ForeignOverThirdFileLastLeaf;
            const std::string second = bulkFile(moved.path(), third ? "DB/message_2.sqlite" : "DB/message_1.sqlite");
            const std::string bytes = readFile(second);
            const std::vector<std::int64_t> leaves = leavesInKeyOrder(second, bytes, "Chat_" + chatHash("wxid_peer1"));
            spannedFrom = rowidsOnLeafPage(bytes, leaves[leaves.size() - 2], 4096).back() + 1;
            spannedTo = third ? 1500 : 1000;
            std::string over(4096, '\xa5');
            if (foreignOverLastLeaf) {
                TempFolder otherAccount;
                writeChatVolume(otherAccount.path(), 1, 2100, 20);
                const std::string other = bulkFile(otherAccount.path(), "DB/message_3.sqlite");
                const std::string otherBytes = readFile(other);
                const std::vector<std::int64_t> otherLeaves = pagesOf(other, "Chat_" + chatHash("wxid_peer0"), "leaf");
                const auto latest = std::ranges::max(otherLeaves, {}, [&](std::int64_t leaf) {
                    return rowidsOnLeafPage(otherBytes, leaf, 4096).front();
                });
                ASSERT_GT(rowidsOnLeafPage(otherBytes, latest, 4096).front(), 2000) << name;
                over = otherBytes.substr(static_cast<size_t>(latest - 1) * 4096, 4096);
            } else {
                for (const char *peer : {"wxid_peer0", "wxid_peer1"})
                    patchFile(second, (tableRoot(second, "Chat_" + chatHash(peer)) - 1) * 4096,
                              std::string(4096, '\xa5'));
            }
            patchFile(second, (leaves.back() - 1) * 4096, over);
        }
        if (spannedFirst || spannedLast) {
            const std::string spanned =
                bulkFile(moved.path(), spannedFirst ? "DB/message_1.sqlite" : "DB/message_2.sqlite");
            const std::vector<std::int64_t> leaves = pagesOf(spanned, "Chat_" + chatHash("wxid_peer1"), "leaf");
            const std::int64_t page = spannedFirst ? leaves.front() : leaves.back();
            const std::vector<std::int64_t> onPage = rowidsOnLeafPage(readFile(spanned), page, 4096);
            ASSERT_FALSE(onPage.empty()) << name;
            // From the live message before the page to its last row, or from its first row to the stretch moved.
            spannedFrom = onPage.front();
            spannedTo = spannedFirst ? onPage.back() : from - 1;
            for (const auto &[id, deleted] : before.at("wxid_peer1"))
                if (spannedFirst && id < onPage.front() && !deleted)
                    spannedFrom = id + 1;
            patchFile(spanned, (page - 1) * 4096, std::string(4096, '\xa5'));
        }
        const int damagedBefore = damagedChatReadCount();
        const auto map = scanFolder(moved.path());
        ASSERT_TRUE(map && map->find("wxid_bulk")) << name;
        EXPECT_EQ(damagedChatReadCount() > damagedBefore,
                  damage != Damage::None && damage != Damage::NoneOnLeavesOfItsOwn)
            << name;
        const ShownMessages after = messagesShown(*map->find("wxid_bulk"));
        expectBothPeersAsBefore(
            before, after, name,
            [&](std::int64_t id, bool) {
                return (id >= lostFrom && id <= lostTo) || (id >= spannedFrom && id <= spannedTo);
            },
            index != Index::Whole                                              ? 3700
            : damage == Damage::None || damage == Damage::NoneOnLeavesOfItsOwn ? 3900
                                                                               : 3800);
        expectNothingNewOrChanged(before, after, name);
    }
}

// A conversation's last time, which places it in the list, is that of its latest live message shown: rows that lie on a
// damaged or copied page of its table, or that the walk passed over, give none.
TEST(DamagedChatData, AConversationsLastTimeIsThatOfItsLatestLiveMessageShownWhateverItsPagesHold)
{
    const auto write = [](const std::string &folder) { writeChatVolume(folder, 2, 2000, 20); };
    const std::string victim = "Chat_" + chatHash("wxid_peer1");
    // Times far past those of any message, given to the rows of a page before it is copied over the victim's.
    const auto later = [](const std::string &path, const std::string &table) {
        SampleDatabase(path, SampleDatabase::Opening::Keep)
            .execute("UPDATE \"" + table + "\" SET CreateTime = CreateTime + 900000000;");
    };
    const auto copyLeaf = [&](const std::string &folder, const std::string &source, const std::string &table,
                              size_t leaf, size_t over) {
        const std::string file = bulkFile(folder, "DB/MM.sqlite");
        const std::vector<std::int64_t> from = pagesOf(source, table, "leaf");
        const std::vector<std::int64_t> into = pagesOf(file, victim, "leaf");
        ASSERT_GT(from.size(), leaf);
        ASSERT_GT(into.size(), over);
        patchFile(file, (into[over] - 1) * 4096,
                  readFile(source).substr(static_cast<size_t>((from[leaf] - 1) * 4096), 4096));
    };
    struct Case {
        const char *name;
        std::function<void(const std::string &)> damage;
    };
    const std::vector<Case> cases{
        {"a leaf overwritten",
         [&](const std::string &folder) {
             const std::string file = bulkFile(folder, "DB/MM.sqlite");
             patchFile(file, (pagesOf(file, victim, "leaf").back() - 1) * 4096, std::string(4096, '\x7b'));
         }},
        {"a leaf's cell count raised",
         [&](const std::string &folder) {
             const std::string file = bulkFile(folder, "DB/MM.sqlite");
             patchFile(file, (pagesOf(file, victim, "leaf").front() - 1) * 4096 + 3, bigEndian(600, 2));
         }},
        {"another conversation's leaf copied within the file",
         [&](const std::string &folder) {
             const std::string file = bulkFile(folder, "DB/MM.sqlite");
             later(file, "Chat_" + chatHash("wxid_peer0"));
             copyLeaf(folder, file, "Chat_" + chatHash("wxid_peer0"), 3, 1);
         }},
        {"another conversation's leaf copied from another file",
         [&](const std::string &folder) {
             const std::string source = bulkFile(folder, "DB/message_1.sqlite");
             later(source, "Chat_" + chatHash("wxid_peer0"));
             copyLeaf(folder, source, "Chat_" + chatHash("wxid_peer0"), 2, 1);
         }},
        {"a leaf copied from another account's database",
         [&](const std::string &folder) {
             TempFolder other;
             writeChatVolume(other.path(), 3, 2000, 20);
             const std::string source = bulkFile(other.path(), "DB/MM.sqlite");
             later(source, "Chat_" + chatHash("wxid_peer2"));
             copyLeaf(folder, source, "Chat_" + chatHash("wxid_peer2"), 0, 3);
         }},
        {"an interior page overwritten",
         [&](const std::string &folder) {
             const std::string file = bulkFile(folder, "DB/MM.sqlite");
             const std::int64_t root =
                 SQLite::Database(file)
                     .execAndGet("SELECT rootpage FROM sqlite_master WHERE name = '" + victim + "'")
                     .getInt64();
             patchFile(file, (root - 1) * 4096, std::string(4096, '\x7b'));
         }},
    };
    TempFolder intact;
    write(intact.path());
    const auto whole = scanFolder(intact.path());
    ASSERT_TRUE(whole);
    // The fixture's message n is sent 60 n seconds after its first; the 2000th is deleted.
    const std::int64_t lastLive = whole->find("wxid_bulk")->sessions.at("wxid_peer1").msgIndex.lastLiveTime;
    EXPECT_EQ(lastLive, 1700000000 + 60 * 1999);
    for (const Case &test : cases) {
        TempFolder damaged;
        write(damaged.path());
        test.damage(damaged.path());
        const auto map = scanCountingDamage(damaged.path(), test.name);
        ASSERT_TRUE(map) << test.name;
        // The victim's latest live message lies in the last database, which no case touches.
        EXPECT_EQ(map->find("wxid_bulk")->sessions.at("wxid_peer1").msgIndex.lastLiveTime, lastLive) << test.name;
    }
}

// The keys of a root say which of its children holds which rows; where they lie, SQLite seeks wrong, and the table is
// read from its pages. A child whose key repeats another's is no lost row: its pages are found all the same, so every
// message shows as it did, deleted ones included, and the read is damage.
TEST(DamagedChatData, ARootWhoseKeysLieChangesNoMessage)
{
    const auto write = [](const std::string &folder) { writeChatVolume(folder, 2, 2000, 20); };
    const ShownMessages before = shownWhole(write, "wxid_bulk");
    const std::string table = "Chat_" + chatHash("wxid_peer1");
    for (const auto &[name, lying] : {std::pair{"every key 1", 1}, std::pair{"every other key 1", 2},
                                      // None of its cells reads, as a leaf's header on damaged bytes gives it.
                                      std::pair{"overwritten from the byte of a leaf", 0}}) {
        TempFolder damaged;
        write(damaged.path());
        const std::string file = bulkFile(damaged.path(), "DB/MM.sqlite");
        const std::int64_t root = tableRoot(file, table);
        std::string bytes = readFile(file);
        const size_t start = static_cast<size_t>(root - 1) * 4096;
        const auto number = [&](size_t at) {
            return static_cast<size_t>(static_cast<unsigned char>(bytes[start + at]) << 8 |
                                       static_cast<unsigned char>(bytes[start + at + 1]));
        };
        ASSERT_EQ(bytes[start], '\x05') << name;
        ASSERT_GE(number(3), 4u) << name;
        if (lying == 0)
            bytes.replace(start, 4096, '\x0d' + std::string(4095, '\xa5'));
        // Each cell holds its child's page and then its key, written again as 1 in as many bytes.
        for (size_t cell = 0; lying > 0 && cell < number(3); cell += static_cast<size_t>(lying)) {
            const size_t key = start + number(12 + 2 * cell) + 4;
            size_t width = 1;
            while (static_cast<unsigned char>(bytes[key + width - 1]) & 0x80)
                ++width;
            for (size_t at = 0; at + 1 < width; ++at)
                bytes[key + at] = '\x80';
            bytes[key + width - 1] = '\x01';
        }
        writeFile(file, bytes);
        expectEveryMessageAsBefore(before, damaged.path(), name);
    }
}

// The right edge of a conversation's tree lost above its leaves: the root's right child pointing out of the file, or
// the last page between the root and the leaves of a deeper tree damaged; or the first such page damaged from the byte
// of a leaf, which is then no leaf whose rows lie elsewhere. The leaves below are found by their records, so every
// message shows as it did, the last ones of the file and the deleted ones after them included.
TEST(DamagedChatData, ALostRightEdgeAboveTheLeavesChangesNoMessage)
{
    // Small pages give the conversation's table in the first database three levels.
    const auto write = [](const std::string &folder) {
        writeChatVolume(folder, 2, 8000, 40);
        SQLite::Database(bulkFile(folder, "DB/MM.sqlite"), SQLite::OPEN_READWRITE)
            .exec("PRAGMA page_size = 512; VACUUM;");
    };
    const ShownMessages before = shownWhole(write, "wxid_bulk");
    const std::string table = "Chat_" + chatHash("wxid_peer1");
    enum class Damage { RightChild, LastInterior, FirstInteriorAsLeaf };
    for (const auto &[name, damage] :
         {std::pair{"the root's right child lost", Damage::RightChild},
          std::pair{"the last interior page damaged", Damage::LastInterior},
          // None of its cells reads: it tells nothing of what it was, and the leaves below it are found whole.
          std::pair{"the first interior page damaged from the byte of a leaf", Damage::FirstInteriorAsLeaf}}) {
        const bool deeper = damage != Damage::RightChild;
        TempFolder damaged;
        write(damaged.path());
        const std::string file = bulkFile(damaged.path(), "DB/MM.sqlite");
        const std::int64_t root = tableRoot(file, table);
        ASSERT_GE(pagesOf(file, table, "internal").size(), 3u) << name;
        const std::string bytes = readFile(file);
        const size_t rightChild = static_cast<size_t>(root - 1) * 512 + 8;
        ASSERT_EQ(bytes[rightChild - 8], '\x05') << name;
        if (deeper) {
            // The right child's pointer, or the first cell's, which leads to the first interior page.
            const size_t at =
                damage == Damage::LastInterior
                    ? rightChild
                    : static_cast<size_t>(root - 1) * 512 + (static_cast<unsigned char>(bytes[rightChild + 4]) << 8 |
                                                             static_cast<unsigned char>(bytes[rightChild + 5]));
            const std::int64_t child = static_cast<std::int64_t>(
                static_cast<unsigned char>(bytes[at]) << 24 | static_cast<unsigned char>(bytes[at + 1]) << 16 |
                static_cast<unsigned char>(bytes[at + 2]) << 8 | static_cast<unsigned char>(bytes[at + 3]));
            ASSERT_EQ(bytes[static_cast<size_t>(child - 1) * 512], '\x05') << name;
            patchFile(file, (child - 1) * 512,
                      (damage == Damage::FirstInteriorAsLeaf ? "\x0d" : "\xa5") + std::string(511, '\xa5'));
        } else {
            patchFile(file, static_cast<std::int64_t>(rightChild), bigEndian(0x7fffff00, 4));
        }
        expectEveryMessageAsBefore(before, damaged.path(), name);
    }
}

// Every conversation's table has the same columns: where the roots of two of them in one file are lost, the leaves
// left hold the rows of both under the same IDs, and only the full-text index and the records tell whose each leaf is.
// No conversation shows a message of the other, every message shows as it did, the deleted ones of that file included,
// and the read is damage.
TEST(DamagedChatData, TwoConversationsWhoseRootsAreLostInOneFileShowNoMessageOfTheOther)
{
    const auto write = [](const std::string &folder) { writeChatVolume(folder, 2, 2000, 20); };
    const ShownMessages before = shownWhole(write, "wxid_bulk");
    enum class Leaf { None, Middle, Last };
    for (const auto &[name, leafToo, peerOfLeaf] :
         {std::tuple{"both roots", Leaf::None, "wxid_peer0"},
          std::tuple{"both roots and a middle leaf of the first", Leaf::Middle, "wxid_peer0"},
          // The messages past the last row read before it may have lain on the lost leaf: none of them shows. That
          // page may have been the last leaf of either, so the first's deleted message past its last row, ID 500,
          // may not show either.
          std::tuple{"both roots and the last leaf of the second", Leaf::Last, "wxid_peer1"}}) {
        TempFolder damaged;
        write(damaged.path());
        const std::string file = bulkFile(damaged.path(), "DB/MM.sqlite");
        const std::vector<std::int64_t> leaves = pagesOf(file, "Chat_" + chatHash(peerOfLeaf), "leaf");
        ASSERT_GE(leaves.size(), 3u) << name;
        std::set<std::int64_t> onDamagedLeaf;
        if (leafToo != Leaf::None) {
            const std::int64_t leaf = leafToo == Leaf::Last ? leaves.back() : leaves[leaves.size() / 2];
            const std::vector<std::int64_t> ids = rowidsOnLeafPage(readFile(file), leaf, 4096);
            onDamagedLeaf.insert(ids.begin(), ids.end());
            ASSERT_FALSE(onDamagedLeaf.empty()) << name;
            if (leafToo == Leaf::Last)
                for (std::int64_t id = rowidsOnLeafPage(readFile(file), leaves[leaves.size() - 2], 4096).back() + 1;
                     id <= 500; ++id)
                    onDamagedLeaf.insert(id);
            patchFile(file, (leaf - 1) * 4096, std::string(4096, '\xa5'));
        }
        for (const char *peer : {"wxid_peer0", "wxid_peer1"})
            patchFile(file, (tableRoot(file, "Chat_" + chatHash(peer)) - 1) * 4096, std::string(4096, '\xa5'));
        const auto map = scanCountingDamage(damaged.path(), name);
        ASSERT_TRUE(map && map->find("wxid_bulk")) << name;
        WxAccount &account = *map->find("wxid_bulk");
        for (const char *peer : {"wxid_peer0", "wxid_peer1"}) {
            WxSession &session = account.sessions.at(peer);
            const std::int32_t count = session.msgIndex.count(WxMsgExistingOnly);
            const std::vector<WxChatMsg> *page = count > 0 ? session.queryPage(WxMsgExistingOnly, count, 0) : nullptr;
            ASSERT_TRUE(page) << name << " " << peer;
            EXPECT_EQ(std::ranges::count_if(*page,
                                            [&](const WxChatMsg &message) {
                                                return message.Message.find("来自" + std::string(peer)) ==
                                                       std::string::npos;
                                            }),
                      0)
                << name << " " << peer;
        }
        // The full-text index and the records tell whose each leaf left is: every message shows as it did, the deleted
        // ones after the file's last row and between the leaves included, but the live ones of the damaged leaf, whose
        // index entries show as deleted ones, as where a middle leaf is lost with its root alone.
        ShownMessages after = messagesShown(account);
        for (const std::int64_t id : onDamagedLeaf)
            EXPECT_FALSE(leafToo == Leaf::Last && !before.at(peerOfLeaf).at(id) && after.at(peerOfLeaf).contains(id))
                << name << " " << peerOfLeaf << ":" << id << " live on the lost leaf";
        std::erase_if(after[peerOfLeaf], [&](const auto &shown) { return onDamagedLeaf.contains(shown.first); });
        expectNothingNewOrChanged(before, after, name);
        for (const char *peer : {"wxid_peer0", "wxid_peer1"})
            for (const auto &[id, deleted] : before.at(peer))
                EXPECT_TRUE((std::string(peer) == peerOfLeaf && onDamagedLeaf.contains(id)) ||
                            (leafToo == Leaf::Last && deleted && id == 500 && !after.at(peer).contains(id)) ||
                            (after.at(peer).contains(id) && after.at(peer).at(id) == deleted))
                    << name << " " << peer << ":" << id;
    }
}

// A conversation's root lost beside the root of a table of other columns, written later: the other table's leaves past
// the conversation's, which no tree reaches either, read as the pages they are and tell no lost leaf of the
// conversation's. Every message shows as it did, the deleted ones after the file's last row included.
TEST(DamagedChatData, AConversationWhoseRootIsLostBesideAnotherLostTableChangesNoMessage)
{
    const auto write = [](const std::string &folder) {
        writeChatVolume(folder, 2, 2000, 20);
        SQLite::Database(bulkFile(folder, "DB/MM.sqlite"), SQLite::OPEN_READWRITE)
            .exec("CREATE TABLE later (name TEXT, data BLOB);"
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                  "INSERT INTO later SELECT 'row ' || i, randomblob(100) FROM n;");
    };
    const ShownMessages before = shownWhole(write, "wxid_bulk");
    TempFolder damaged;
    write(damaged.path());
    const std::string file = bulkFile(damaged.path(), "DB/MM.sqlite");
    ASSERT_FALSE(pagesOf(file, "later", "internal").empty());
    for (const std::string &table : {"Chat_" + chatHash("wxid_peer1"), std::string("later")})
        patchFile(file, (tableRoot(file, table) - 1) * 4096, std::string(4096, '\xa5'));
    const auto map = scanCountingDamage(damaged.path(), "two roots");
    ASSERT_TRUE(map && map->find("wxid_bulk"));
    const ShownMessages after = messagesShown(*map->find("wxid_bulk"));
    expectNothingNewOrChanged(before, after, "two roots");
    expectBothPeersAsBefore(before, after, "two roots", [](std::int64_t, bool) { return false; });
}

// A message table that gained a column keeps its older rows without it, as the app's tables that gained one do. Where
// the schema lost the table's record, its tree is still taken by the shape of the file's other message tables: its
// older messages show, live as they were. A table of fewer columns whose record is lost too is none of them, though
// its rows fit their first columns: no row of it has their whole shape, nor as many fields as the oldest row of a
// message table that the schema still names, as a conversation of no message since the column came has.
TEST(DamagedChatData, AConversationOlderThanAColumnItsTableGainedShowsWhereItsSchemaRecordIsLost)
{
    std::int64_t leaf = 0;
    std::vector<std::string> peers;
    // Where set, every other table keeps only rows older than the column, as a conversation of no message since.
    bool someOnlyOlder = false;
    const auto write = [&](const std::string &folder) {
        std::tie(leaf, peers) = volumeWithMiddleSchemaLeaf(folder, 40, 20);
        SQLite::Database mm(bulkFile(folder, "DB/MM.sqlite"), SQLite::OPEN_READWRITE);
        std::vector<std::string> tables;
        SQLite::Statement names(mm, "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'Chat%'");
        while (names.executeStep())
            tables.push_back(names.getColumn(0).getString());
        for (size_t index = 0; index < tables.size(); ++index)
            mm.exec("ALTER TABLE \"" + tables[index] + "\" ADD COLUMN TableVer INTEGER DEFAULT 1;UPDATE \"" +
                    tables[index] + "\" SET TableVer = 2 WHERE MesLocalID > " +
                    (someOnlyOlder && index % 2 == 1 ? "1000" : "5") + ";");
        mm.exec("CREATE TABLE later (id INTEGER PRIMARY KEY, note TEXT);"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30) "
                "INSERT INTO later SELECT i, 'note ' || i FROM n;");
    };
    enum class Lost { SchemaLeaf, FirstPage, WithTheNarrowerTable };
    std::map<bool, ShownMessages> intact;
    for (const bool onlyOlder : {false, true})
        for (const Lost lost : {Lost::SchemaLeaf, Lost::FirstPage, Lost::WithTheNarrowerTable}) {
            someOnlyOlder = onlyOlder;
            if (!intact.contains(onlyOlder))
                intact.emplace(onlyOlder, shownWhole(write, "wxid_bulk"));
            const ShownMessages &before = intact.at(onlyOlder);
            ASSERT_GE(peers.size(), 2u);
            const std::string name = std::string(onlyOlder ? "some tables of older rows only, " : "") +
                                     (lost == Lost::SchemaLeaf  ? "schema leaf"
                                      : lost == Lost::FirstPage ? "first page"
                                                                : "schema leaf and the narrower table's");
            TempFolder damaged;
            write(damaged.path());
            const std::string file = bulkFile(damaged.path(), "DB/MM.sqlite");
            std::vector<std::string> lostPeers = peers;
            if (lost == Lost::FirstPage) {
                patchFile(file, 100, std::string(4096 - 100, '\xa5'));
            } else {
                if (lost == Lost::WithTheNarrowerTable) {
                    // The schema's last leaf, which holds the last table's record.
                    SQLite::Database db(file, SQLite::OPEN_READONLY);
                    SQLite::Statement last(db, "SELECT pageno, ncell FROM dbstat WHERE name = 'sqlite_schema' AND "
                                               "pagetype = 'leaf' ORDER BY path DESC LIMIT 1");
                    ASSERT_TRUE(last.executeStep());
                    const std::int64_t page = last.getColumn(0).getInt64();
                    const std::vector<std::string> recorded = peersRecordedOn(file, page, 200);
                    ASSERT_EQ(recorded.size() + 1, static_cast<size_t>(last.getColumn(1).getInt64()));
                    lostPeers.insert(lostPeers.end(), recorded.begin(), recorded.end());
                    wreckPage(file, page);
                }
                wreckPage(file, leaf);
            }
            const auto map = scanCountingDamage(damaged.path(), name);
            ASSERT_TRUE(map && map->find("wxid_bulk"));
            const ShownMessages after = messagesShown(*map->find("wxid_bulk"));
            expectNothingNewOrChanged(before, after, name);
            int changed = 0;
            for (const std::string &peer : lostPeers)
                for (const auto &[id, deleted] : before.at(peer)) {
                    const bool shown = after.contains(peer) && after.at(peer).contains(id);
                    // A tree of rows that fits no message table's shape may be one of another: no deleted message is
                    // told from its live ones at the edges of the file's range.
                    if (!shown && deleted && lost == Lost::WithTheNarrowerTable)
                        continue;
                    if (!shown || after.at(peer).at(id) != deleted)
                        if (++changed <= 5)
                            ADD_FAILURE() << name << " " << peer << ":" << id << (deleted ? " deleted" : " live")
                                          << (after.contains(peer) && after.at(peer).contains(id) ? ", shown changed"
                                                                                                  : ", not shown");
                }
            EXPECT_EQ(changed, 0) << name;
            EXPECT_EQ(underUnknownContacts(*map->find("wxid_bulk")), 0) << name;
        }
}

namespace {

/// Overwrites the schema page of a message database of the backup that `write` makes past the file's header: every
/// message of both conversations shows as it did in `before`, none under an unknown contact, and the damage is told.
void expectEveryMessageWhereTheSchemaPageIsLost(const std::function<void(const std::string &)> &write,
                                                const ShownMessages &before, const std::string &database,
                                                const std::string &name)
{
    TempFolder damaged;
    write(damaged.path());
    const std::string file = bulkFile(damaged.path(), database);
    ASSERT_TRUE(pagesOf(file, "sqlite_schema", "internal").empty()) << name;
    patchFile(file, 100, std::string(4096 - 100, '\xa5'));
    const auto map = scanCountingDamage(damaged.path(), name);
    ASSERT_TRUE(map && map->find("wxid_bulk")) << name;
    const ShownMessages after = messagesShown(*map->find("wxid_bulk"));
    expectNothingNewOrChanged(before, after, name);
    expectBothPeersAsBefore(before, after, name, [](std::int64_t, bool) { return false; });
    EXPECT_EQ(underUnknownContacts(*map->find("wxid_bulk")), 0) << name;
}

} // namespace

// Where a message database's schema page is lost with the record of every message table it held, and the column its
// tables gained came after the file was written, its trees hold rows older than the column alone: no row of the whole
// shape, and no table of the file that the schema still names to tell how old a row of it may be. The columns the app
// reads from every message table tell it: a row of any age holds them. Every message shows as it did.
TEST(DamagedChatData, ADatabaseWrittenBeforeAColumnItsTablesGainedShowsItsMessagesWhereItsSchemaPageIsLost)
{
    const auto write = [](const std::string &folder) {
        writeChatVolume(folder, 2, 2000, 20);
        for (const std::string &database : messageDatabases) {
            if (!fileExists(bulkFile(folder, database)))
                continue;
            // The app added the column while it wrote its third database: the first two keep only older rows.
            const bool newer = database == "DB/message_2.sqlite" || database == "DB/message_3.sqlite";
            std::string sql;
            for (const char *peer : {"wxid_peer0", "wxid_peer1"}) {
                const std::string table = "\"Chat_" + chatHash(peer) + "\"";
                sql += "ALTER TABLE " + table + " ADD COLUMN TableVer INTEGER DEFAULT 1;";
                if (newer)
                    sql += "UPDATE " + table + " SET TableVer = 2;";
            }
            SampleDatabase(bulkFile(folder, database), SampleDatabase::Opening::Keep).execute(sql);
        }
    };
    const ShownMessages before = shownWhole(write, "wxid_bulk");
    for (const char *database : {"DB/message_1.sqlite", "DB/MM.sqlite"})
        expectEveryMessageWhereTheSchemaPageIsLost(write, before, database, std::string(database) + "'s schema page");
}

// A newer version of the app adds a column to the message tables of the database it writes in, and the older
// databases keep their tables as they were. Where the newer database's schema page is lost with the records of its
// tables, only the older databases tell the shape of a message table: the newer one's trees hold rows of that shape
// with a field past it, all of them or those written since the column came. Every message shows as it did.
TEST(DamagedChatData, ADatabaseWhoseTablesGainedAColumnTheOthersLackShowsItsMessagesWhereItsSchemaPageIsLost)
{
    bool allRows = true;
    const auto write = [&](const std::string &folder) {
        writeChatVolume(folder, 2, 2000, 20);
        std::string sql;
        for (const char *peer : {"wxid_peer0", "wxid_peer1"}) {
            const std::string table = "\"Chat_" + chatHash(peer) + "\"";
            sql += "ALTER TABLE " + table + " ADD COLUMN TableVer INTEGER DEFAULT 1;UPDATE " + table +
                   " SET TableVer = 2" + (allRows ? "" : " WHERE MesLocalID > 1750") + ";";
        }
        SampleDatabase(bulkFile(folder, "DB/message_3.sqlite"), SampleDatabase::Opening::Keep).execute(sql);
    };
    for (const bool all : {true, false}) {
        allRows = all;
        expectEveryMessageWhereTheSchemaPageIsLost(write, shownWhole(write, "wxid_bulk"), "DB/message_3.sqlite",
                                                   all ? "every row of the newer column" : "rows of both ages");
    }
}

// An account of one message database has no other file whose schema tells the shape of a message table: where its
// schema page is lost, the columns the app gives its tables tell it, and every message shows as it did. The volume's
// tables, whose columns lie in another order, have rows of another shape, none of which is taken for a message.
TEST(DamagedChatData, TheOnlyMessageDatabaseOfAnAccountShowsItsMessagesWhereItsSchemaPageIsLost)
{
    bool appOrder = true;
    bool withLastColumn = true;
    const auto write = [&](const std::string &folder) {
        writeChatVolume(folder, 2, 2000, 20);
        for (const char *database : {"DB/message_1.sqlite", "DB/message_2.sqlite", "DB/message_3.sqlite"})
            std::filesystem::remove(bulkFile(folder, database));
        if (!appOrder)
            return;
        std::string sql;
        for (const char *peer : {"wxid_peer0", "wxid_peer1"}) {
            const std::string table = "\"Chat_" + chatHash(peer) + "\"";
            sql += "CREATE TABLE reordered (MesLocalID INTEGER PRIMARY KEY AUTOINCREMENT, MesSvrID INTEGER DEFAULT 0, "
                   "CreateTime INTEGER DEFAULT 0, Message TEXT, Status INTEGER DEFAULT 0, ImgStatus INTEGER DEFAULT "
                   "0, Type INTEGER, Des INTEGER" +
                   std::string(withLastColumn ? ", TableVer INTEGER DEFAULT 1" : "") +
                   ");INSERT INTO reordered (MesLocalID, "
                   "CreateTime, Message, Type, Des) SELECT MesLocalID, CreateTime, Message, Type, Des FROM " +
                   table + ";DROP TABLE " + table + ";ALTER TABLE reordered RENAME TO " + table + ";";
        }
        SampleDatabase(bulkFile(folder, "DB/MM.sqlite"), SampleDatabase::Opening::Keep).execute(sql + "VACUUM;");
    };
    // Tables written before the app added its last column, and since.
    for (const bool last : {true, false}) {
        withLastColumn = last;
        expectEveryMessageWhereTheSchemaPageIsLost(write, shownWhole(write, "wxid_bulk"), "DB/MM.sqlite",
                                                   last ? "app's order" : "app's order before its last column");
    }

    appOrder = false;
    const ShownMessages before = shownWhole(write, "wxid_bulk");
    TempFolder damaged;
    write(damaged.path());
    patchFile(bulkFile(damaged.path(), "DB/MM.sqlite"), 100, std::string(4096 - 100, '\xa5'));
    const auto map = scanCountingDamage(damaged.path(), "another order");
    ASSERT_TRUE(map && map->find("wxid_bulk"));
    expectNothingNewOrChanged(before, messagesShown(*map->find("wxid_bulk")), "another order");
    EXPECT_EQ(underUnknownContacts(*map->find("wxid_bulk")), 0);
}

// A pointer of a conversation's root led past the page below it to that page's first leaf, and the last of the leaves
// it left out of the tree is lost too. The leaves left out are read from the file's pages; as a page of the file is
// lost, the IDs past the last row they give, up to the end of the stretch, may have been that page's: the lost leaf's
// live messages, whose index entries remain, show as no deleted ones, and every other message shows as it did.
TEST(DamagedChatData, ALeafLostBelowAPageThatAPointerLeftOutOfTheTreeTurnsNoLiveMessageIntoADeletedOne)
{
    const auto write = writeVolumeOfSmallPages;
    const ShownMessages before = shownWhole(write, "wxid_bulk");
    TempFolder damaged;
    write(damaged.path());
    const std::string file = bulkFile(damaged.path(), "DB/MM.sqlite");
    const std::int64_t root = tableRoot(file, "Chat_" + chatHash("wxid_peer1"));
    const std::int64_t slot = cellCountOf(file, root) / 2;
    const std::int64_t leftOut = childOf(file, root, slot);
    const std::int64_t next = childOf(file, root, slot + 1);
    ASSERT_GE(cellCountOf(file, leftOut), 2);
    const std::int64_t lostLeaf = childOf(file, leftOut, cellCountOf(file, leftOut));
    const std::string bytes = readFile(file);
    const std::int64_t lostFrom =
        rowidsOnLeafPage(bytes, childOf(file, leftOut, cellCountOf(file, leftOut) - 1), 512).back() + 1;
    const std::int64_t lostTo = rowidsOnLeafPage(bytes, childOf(file, next, 0), 512).front() - 1;
    ASSERT_FALSE(rowidsOnLeafPage(bytes, lostLeaf, 512).empty());
    ASSERT_TRUE(pointPastChild(file, root, slot));
    wreckPage(file, lostLeaf);
    const auto map = scanCountingDamage(damaged.path(), "a leaf left out lost");
    ASSERT_TRUE(map && map->find("wxid_bulk"));
    const ShownMessages after = messagesShown(*map->find("wxid_bulk"));
    expectNothingNewOrChanged(before, after, "a leaf left out lost");
    expectBothPeersAsBefore(
        before, after, "a leaf left out lost", [&](std::int64_t id, bool) { return id >= lostFrom && id <= lostTo; },
        15000);
}

// Two conversations written by turns into one database, so that the first leaves of the first lie between the second's
// root and its first leaf. The second's first and middle leaves are lost, and the first's root with its first leaf,
// which nothing accounts for now. The walk of the second passes its lost first leaf, then its middle one, where the
// pages it reads tell that its first leaf may be lost: the stretch below its first row stays that of the first leaf,
// and no live message of it shows as deleted.
TEST(DamagedChatData, ALostFirstLeafPassedBeforeAnotherLostLeafKeepsItsStretchDoubtful)
{
    const std::string first = "Chat_" + chatHash("wxid_peer0");
    const std::string second = "Chat_" + chatHash("wxid_peer1");
    const auto write = [&](const std::string &folder) {
        writeChatVolume(folder, 2, 2000, 20);
        const std::string file = bulkFile(folder, "DB/MM.sqlite");
        std::string sql;
        {
            SQLite::Database db(file, SQLite::OPEN_READONLY);
            sql = db.execAndGet("SELECT sql FROM sqlite_master WHERE name = '" + first + "'").getString();
        }
        const auto made = [&](const std::string &name) {
            std::string made = sql;
            made.replace(made.find(first), first.size(), name + "_new");
            return made + ";";
        };
        const auto moved = [](const std::string &name, const char *where) {
            return "INSERT INTO \"" + name + "_new\" SELECT * FROM \"" + name + "\" WHERE " + where + ";";
        };
        SampleDatabase(file, SampleDatabase::Opening::Keep)
            .execute("BEGIN;" + made(first) + made(second) + moved(first, "MesLocalID <= 300") +
                     moved(second, "MesLocalID <= 300") + moved(first, "MesLocalID > 300") +
                     moved(second, "MesLocalID > 300") + "DROP TABLE \"" + first + "\";DROP TABLE \"" + second +
                     "\";ALTER TABLE \"" + first + "_new\" RENAME TO \"" + first + "\";ALTER TABLE \"" + second +
                     "_new\" RENAME TO \"" + second + "\";COMMIT;");
    };
    const ShownMessages before = shownWhole(write, "wxid_bulk");
    TempFolder damaged;
    write(damaged.path());
    const std::string file = bulkFile(damaged.path(), "DB/MM.sqlite");
    const std::vector<std::int64_t> firstLeaves = pagesOf(file, first, "leaf");
    const std::vector<std::int64_t> secondLeaves = pagesOf(file, second, "leaf");
    ASSERT_GE(secondLeaves.size(), 3u);
    ASSERT_LT(tableRoot(file, second), firstLeaves.front());
    ASSERT_LT(firstLeaves.front(), secondLeaves.front());
    const std::string bytes = readFile(file);
    const std::int64_t lostTo = rowidsOnLeafPage(bytes, secondLeaves[1], 4096).front() - 1;
    const std::vector<std::int64_t> onMiddle = rowidsOnLeafPage(bytes, secondLeaves[secondLeaves.size() / 2], 4096);
    for (const std::int64_t page :
         {secondLeaves.front(), secondLeaves[secondLeaves.size() / 2], tableRoot(file, first), firstLeaves.front()})
        patchFile(file, (page - 1) * 4096, std::string(4096, '\xa5'));
    const auto map = scanCountingDamage(damaged.path(), "two leaves and the other's root");
    ASSERT_TRUE(map && map->find("wxid_bulk"));
    ShownMessages after = messagesShown(*map->find("wxid_bulk"));
    // The index entries of the middle leaf's stretch show as deleted ones, as for that leaf alone.
    std::erase_if(after["wxid_peer1"], [&](const auto &shown) {
        return shown.first >= onMiddle.front() - 1 && shown.first <= onMiddle.back() + 1;
    });
    after.erase("wxid_peer0");
    expectNothingNewOrChanged(before, after, "two leaves and the other's root");
    int kept = 0;
    for (const auto &[id, deleted] : before.at("wxid_peer1"))
        if (id > lostTo && (id < onMiddle.front() - 1 || id > onMiddle.back() + 1))
            kept += after["wxid_peer1"].contains(id) && after["wxid_peer1"].at(id) == deleted;
    EXPECT_GT(kept, 1500);
}

// Both conversations' roots in one database lost, and the messages of a leaf of the second edited since the full-text
// index took them: the index tells whose every other leaf is, but not that one, which no tree holds either, and which
// goes to neither conversation. Its IDs are doubtful in both: the index entries of its live messages show as no
// deleted ones, and every message off its stretch shows as it did.
TEST(DamagedChatData, ALeafThatTheIndexCannotTellWhereTwoRootsAreLostTurnsNoLiveMessageIntoADeletedOne)
{
    const std::string table = "Chat_" + chatHash("wxid_peer1");
    std::vector<std::int64_t> edited;
    const auto write = [&](const std::string &folder) {
        writeChatVolume(folder, 2, 2000, 20);
        const std::string file = bulkFile(folder, "DB/MM.sqlite");
        const std::vector<std::int64_t> leaves = pagesOf(file, table, "leaf");
        ASSERT_GE(leaves.size(), 3u);
        edited = rowidsOnLeafPage(readFile(file), leaves[leaves.size() / 2], 4096);
        ASSERT_FALSE(edited.empty());
        // Of the same length, so that every row stays where it lay.
        SampleDatabase(file, SampleDatabase::Opening::Keep)
            .execute("UPDATE \"" + table +
                     "\" SET Message = replace(Message, '来自', '出自') WHERE MesLocalID BETWEEN " +
                     std::to_string(edited.front()) + " AND " + std::to_string(edited.back()) + ";");
    };
    const ShownMessages before = shownWhole(write, "wxid_bulk");
    TempFolder damaged;
    write(damaged.path());
    const std::string file = bulkFile(damaged.path(), "DB/MM.sqlite");
    ASSERT_EQ(
        rowidsOnLeafPage(readFile(file), pagesOf(file, table, "leaf")[pagesOf(file, table, "leaf").size() / 2], 4096),
        edited);
    for (const char *peer : {"wxid_peer0", "wxid_peer1"})
        patchFile(file, (tableRoot(file, "Chat_" + chatHash(peer)) - 1) * 4096, std::string(4096, '\xa5'));
    const auto map = scanCountingDamage(damaged.path(), "a leaf the index cannot tell");
    ASSERT_TRUE(map && map->find("wxid_bulk"));
    const ShownMessages after = messagesShown(*map->find("wxid_bulk"));
    expectNothingNewOrChanged(before, after, "a leaf the index cannot tell");
    int kept = 0;
    for (const char *peer : {"wxid_peer0", "wxid_peer1"})
        for (const auto &[id, deleted] : before.at(peer))
            if (id < edited.front() - 1 || id > edited.back() + 1) {
                const bool same =
                    after.contains(peer) && after.at(peer).contains(id) && after.at(peer).at(id) == deleted;
                EXPECT_TRUE(same) << peer << ":" << id;
                kept += same;
            }
    EXPECT_GT(kept, 3700);
}

namespace {

/// Scans the backup that `write` makes with the schema page of one of `wxid_bulk`'s message databases lost past the
/// file's header: `unknown` messages show under unknown contacts, and every message of the two peers as it did.
void expectPeersAsBeforeWhereTheSchemaPageIsLost(const std::function<void(const std::string &)> &write,
                                                 const std::string &database, const std::string &name,
                                                 std::int64_t unknown)
{
    const ShownMessages before = shownWhole(write, "wxid_bulk");
    TempFolder damaged;
    write(damaged.path());
    patchFile(bulkFile(damaged.path(), database), 100, std::string(4096 - 100, '\xa5'));
    const auto map = scanCountingDamage(damaged.path(), name);
    ASSERT_TRUE(map && map->find("wxid_bulk")) << name;
    const WxAccount &account = *map->find("wxid_bulk");
    std::int64_t shownUnknown = 0;
    for (const auto &[peer, session] : account.sessions)
        if (session.contact.has(WxContactFlag::Unknown))
            for (const WxMsgRun &run : session.msgIndex.runs())
                shownUnknown += run.length();
    EXPECT_EQ(shownUnknown, unknown) << name;
    const ShownMessages after = messagesShown(account);
    expectNothingNewOrChanged(before, after, name);
    expectBothPeersAsBefore(before, after, name, [](std::int64_t, bool) { return false; });
}

} // namespace

// A table of the app's own beside the message tables whose columns begin like theirs: one or two more than they have,
// or as many as they had before they gained a column, in a database written before that. Where the database's schema
// page is lost, its rows fit a newer or an older version of a message table, though none has a message table's whole
// shape, and the full-text index names no conversation of theirs: they are no messages. Every message shows as it did,
// and none under an unknown contact.
TEST(DamagedChatData, ATableThatBeginsLikeAMessageTableOfAnotherAgeShowsNoMessageWhereItsSchemaPageIsLost)
{
    struct Case {
        const char *name;
        int more;
        bool messageTablesGainedAColumn;
    };
    for (const auto &[kind, more, gained] : {Case{"one column more", 1, false}, Case{"two columns more", 2, false},
                                             Case{"the columns of older rows", 0, true}})
        for (const char *database : {"DB/MM.sqlite", "DB/message_1.sqlite", "DB/message_3.sqlite"}) {
            const auto write = [&](const std::string &folder) {
                writeChatVolume(folder, 2, 2000, 20);
                std::string columns = "id INTEGER PRIMARY KEY, a INTEGER, b INTEGER, c INTEGER, d TEXT";
                std::string values = "i, i * 7, i % 3, 1, 'note ' || i";
                for (int column = 0; column < more; ++column) {
                    columns += ", e" + std::to_string(column) + " TEXT";
                    values += ", 'x' || i";
                }
                SampleDatabase(bulkFile(folder, database), SampleDatabase::Opening::Keep)
                    .execute("CREATE TABLE settings (" + columns +
                             ");WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                             "INSERT INTO settings SELECT " +
                             values + " FROM n;");
                // The column came after the damaged database was written: its tables keep only older rows.
                for (const std::string &other : messageDatabases)
                    if (gained && fileExists(bulkFile(folder, other))) {
                        std::string sql;
                        for (const char *peer : {"wxid_peer0", "wxid_peer1"}) {
                            const std::string table = "\"Chat_" + chatHash(peer) + "\"";
                            sql += "ALTER TABLE " + table + " ADD COLUMN TableVer INTEGER DEFAULT 1;";
                            if (other != database)
                                sql += "UPDATE " + table + " SET TableVer = 2;";
                        }
                        SampleDatabase(bulkFile(folder, other), SampleDatabase::Opening::Keep).execute(sql);
                    }
            };
            expectPeersAsBeforeWhereTheSchemaPageIsLost(write, database, std::string(database) + " with " + kind, 0);
        }
}

// The other conversation of the account goes on past this one's last ID, and a leaf of its later IDs, which the index
// holds under that conversation, lies over the last leaf of this one in the last file, or in the first, copied from the
// last: the rows are that conversation's, as its own table holds them too. None of them shows in this conversation, the
// messages of the page it overwrote are lost, neither deleted nor made up, and the read is damage.
TEST(DamagedChatData, ALeafOfAnotherConversationsLaterIDsOverALastLeafShowsNoneOfItsRowsThere)
{
    const std::string peer0 = "\"Chat_" + chatHash("wxid_peer0") + "\"";
    const auto write = [&](const std::string &folder) {
        writeChatVolume(folder, 2, 2000, 20);
        SampleDatabase(bulkFile(folder, "DB/message_3.sqlite"), SampleDatabase::Opening::Keep)
            .execute("WITH RECURSIVE n(i) AS (SELECT 2001 UNION ALL SELECT i + 1 FROM n WHERE i < 2100) INSERT INTO " +
                     peer0 +
                     " SELECT i, 1700000000 + 60 * i, i % 2, 1, '第' || i || '条消息，来自wxid_peer0' FROM n "
                     "WHERE i % 20 != 0;");
        SampleDatabase(bulkFile(folder, "fts/fts_message.db"), SampleDatabase::Opening::Keep)
            .execute("WITH RECURSIVE n(i) AS (SELECT 2001 UNION ALL SELECT i + 1 FROM n WHERE i < 2100) INSERT INTO "
                     "fts_message_table_2_content SELECT 100000 + i, 2, i, 1700000000 + 60 * i, '第' || i || "
                     "'条消息，来自wxid_peer0', 0, NULL FROM n;");
    };
    const ShownMessages before = shownWhole(write, "wxid_bulk");
    for (const auto &[name, database, lostTo] :
         {std::tuple{"over the last file's last leaf", "DB/message_3.sqlite", 2000},
          std::tuple{"over the first file's last leaf", "DB/MM.sqlite", 500}}) {
        TempFolder damaged;
        write(damaged.path());
        const std::string file = bulkFile(damaged.path(), database);
        const std::string bytes = readFile(file);
        const std::vector<std::int64_t> own = leavesInKeyOrder(file, bytes, "Chat_" + chatHash("wxid_peer1"));
        const std::string source = bulkFile(damaged.path(), "DB/message_3.sqlite");
        const std::string sourceBytes = readFile(source);
        const std::vector<std::int64_t> others = pagesOf(source, "Chat_" + chatHash("wxid_peer0"), "leaf");
        const auto later = std::ranges::find_if(
            others, [&](std::int64_t leaf) { return rowidsOnLeafPage(sourceBytes, leaf, 4096).front() > 2000; });
        ASSERT_NE(later, others.end()) << name;
        const std::int64_t lostFrom = rowidsOnLeafPage(bytes, own[own.size() - 2], 4096).back() + 1;
        patchFile(file, (own.back() - 1) * 4096, sourceBytes.substr(static_cast<size_t>(*later - 1) * 4096, 4096));
        expectAsBeforeButFromTo(before, damaged.path(), name, lostFrom, lostTo);
    }
}

// A leaf that two message tables hold over a database's last leaf of a conversation: a leaf of the same table's copied
// from the last database, or one of the other conversation's from the next database; with the next database's first
// leaf damaged, or the table's root. The copy's IDs reach past the next database's first ones until the table is
// settled; the doubt below a lost first leaf then begins past the database's own rows as they stand, and the deleted
// messages of its intact leaves, and those of the databases before it, show as they did. Where the root is lost, the
// copy is found among the leaves taken by their rows' shape: the rows of the next databases that its IDs reach over
// show as they did, and no live message of the page it overwrote shows as deleted. So too where the database's schema
// page is lost with the root, and where both conversations' roots are lost, so that neither table reads by its tree
// there: the copy's rows are those another database holds alike, also where the index lacks them, and the
// conversation's IDs past its last row there may have lain on the page the copy overwrote.
TEST(DamagedChatData, ACopiedLeafOfATableInTwoFilesHidesNoMessageOffTheDamagedPages)
{
    enum class Lost { NextFirstLeaf, Root, RootAndSchemaPage, BothRoots, BothRootsAndTheCopysIndexEntries };
    const ShownMessages whole =
        shownWhole([](const std::string &folder) { writeChatVolume(folder, 2, 2000, 20); }, "wxid_bulk");
    // Without the index's entries of the copy's messages, nothing names the conversation of its leaf.
    const auto writeLacking = [](const std::string &folder, const std::string &peer, std::int64_t from,
                                 std::int64_t to) {
        writeChatVolume(folder, 2, 2000, 20);
        SampleDatabase(bulkFile(folder, "fts/fts_message.db"), SampleDatabase::Opening::Keep)
            .execute("DELETE FROM fts_message_table_2_content WHERE c1MesLocalID BETWEEN " + std::to_string(from) +
                     " AND " + std::to_string(to) +
                     " AND c0usernameid IN (SELECT usernameid FROM fts_username_id WHERE UsrName = '" + peer +
                     "'); VACUUM;");
    };
    const std::string own = "Chat_" + chatHash("wxid_peer1");
    const auto leavesWithBytes = [](const std::string &file, const std::string &table) {
        std::string bytes = readFile(file);
        std::vector<std::int64_t> leaves = leavesInKeyOrder(file, bytes, table);
        return std::pair{std::move(bytes), std::move(leaves)};
    };
    for (const auto &[lost, what] :
         {std::pair{Lost::NextFirstLeaf, " and the next first leaf lost"}, std::pair{Lost::Root, " and its root lost"},
          std::pair{Lost::RootAndSchemaPage, " and its root and schema page lost"},
          std::pair{Lost::BothRoots, " and both conversations' roots lost"},
          std::pair{Lost::BothRootsAndTheCopysIndexEntries,
                    " and both conversations' roots lost, the index lacking the copy"}})
        for (const bool sameTable : {true, false})
            for (const auto &[database, next] : {std::pair{"DB/MM.sqlite", "DB/message_1.sqlite"},
                                                 std::pair{"DB/message_1.sqlite", "DB/message_2.sqlite"},
                                                 std::pair{"DB/message_2.sqlite", "DB/message_3.sqlite"}}) {
                const bool rootLost = lost != Lost::NextFirstLeaf;
                const std::string name = std::string(database) +
                                         (sameTable ? " with its own later leaf" : " with the other peer's leaf") +
                                         what;
                const bool indexLacking = lost == Lost::BothRootsAndTheCopysIndexEntries;
                TempFolder damaged;
                writeChatVolume(damaged.path(), 2, 2000, 20);
                const std::string file = bulkFile(damaged.path(), database);
                const std::string nextFile = bulkFile(damaged.path(), next);
                const auto [bytes, leaves] = leavesWithBytes(file, own);
                const auto [sourceBytes, sourceLeaves] =
                    leavesWithBytes(sameTable ? bulkFile(damaged.path(), "DB/message_3.sqlite") : nextFile,
                                    sameTable ? own : "Chat_" + chatHash("wxid_peer0"));
                const auto [nextBytes, nextLeaves] = leavesWithBytes(nextFile, own);
                ASSERT_GE(leaves.size(), 3u) << name;
                ASSERT_GE(sourceLeaves.size(), 3u) << name;
                ASSERT_GE(nextLeaves.size(), 2u) << name;
                const std::vector<std::int64_t> copied = rowidsOnLeafPage(sourceBytes, sourceLeaves[1], 4096);
                const std::string copiedPeer = sameTable ? "wxid_peer1" : "wxid_peer0";
                const auto writeThis = [&](const std::string &folder) {
                    writeLacking(folder, copiedPeer, copied.front(), copied.back());
                };
                if (indexLacking)
                    writeThis(damaged.path());
                // From the row before the overwritten leaf to the next database's first row, or to the row after its
                // lost first leaf.
                const std::int64_t lostFrom = rowidsOnLeafPage(bytes, leaves[leaves.size() - 2], 4096).back() + 1;
                const std::int64_t lostTo = rowidsOnLeafPage(nextBytes, nextLeaves[rootLost ? 0 : 1], 4096).front() - 1;
                patchFile(file, (leaves.back() - 1) * 4096,
                          sourceBytes.substr(static_cast<size_t>(sourceLeaves[1] - 1) * 4096, 4096));
                if (rootLost)
                    patchFile(file, (tableRoot(file, own) - 1) * 4096, std::string(4096, '\xa5'));
                if (lost == Lost::RootAndSchemaPage)
                    patchFile(file, 100, std::string(4096 - 100, '\xa5'));
                if (lost == Lost::BothRoots || indexLacking)
                    patchFile(file, (tableRoot(file, "Chat_" + chatHash("wxid_peer0")) - 1) * 4096,
                              std::string(4096, '\xa5'));
                if (!rootLost)
                    patchFile(nextFile, (nextLeaves.front() - 1) * 4096, std::string(4096, '\xa5'));
                expectAsBeforeButFromTo(indexLacking ? shownWhole(writeThis, "wxid_bulk") : whole, damaged.path(), name,
                                        lostFrom, lostTo);
            }
}

/// The first leaf of wxid_peer0's table in the message_1 of another account's volume, of IDs 2001 on; empty where the
/// volume is not written so.
std::string leafOfAnotherAccountFrom2001()
{
    TempFolder otherAccount;
    writeChatVolume(otherAccount.path(), 1, 8000, 20);
    const std::string file = bulkFile(otherAccount.path(), "DB/message_1.sqlite");
    const std::string bytes = readFile(file);
    const std::vector<std::int64_t> leaves = pagesOf(file, "Chat_" + chatHash("wxid_peer0"), "leaf");
    if (leaves.empty() || rowidsOnLeafPage(bytes, leaves.front(), 4096).front() != 2001)
        return {};
    return bytes.substr(static_cast<size_t>(leaves.front() - 1) * 4096, 4096);
}

// Another account's leaf of the IDs right after a conversation's last ones over a database's last leaf, the leaf
// before it damaged, and the key that the table's root gives that leaf made to lie, lowered below the key before it.
// The keys of the lost leaf that the root gives are then no measure of the rows it held: none of the copy's rows shows
// as the conversation's, and every message off the damaged pages shows as it did.
TEST(DamagedChatData, AForeignLastLeafBesideALostLeafWhoseKeysTheRootGivesLyingShowsNoneOfItsRows)
{
    const ShownMessages before =
        shownWhole([](const std::string &folder) { writeChatVolume(folder, 2, 2000, 20); }, "wxid_bulk");
    const std::string foreign = leafOfAnotherAccountFrom2001();
    ASSERT_EQ(foreign.size(), 4096u);
    const std::string table = "Chat_" + chatHash("wxid_peer1");
    for (const auto &[database, nextDatabase] :
         {std::pair{"DB/MM.sqlite", "DB/message_1.sqlite"}, std::pair{"DB/message_1.sqlite", "DB/message_2.sqlite"}}) {
        const std::string name = database;
        TempFolder damaged;
        writeChatVolume(damaged.path(), 2, 2000, 20);
        const std::string file = bulkFile(damaged.path(), database);
        const std::string bytes = readFile(file);
        const std::vector<std::int64_t> leaves = leavesInKeyOrder(file, bytes, table);
        ASSERT_GE(leaves.size(), 4u) << name;
        const std::int64_t lostFrom = rowidsOnLeafPage(bytes, leaves[leaves.size() - 3], 4096).back() + 1;
        // To the next database's first row.
        const std::string next = bulkFile(damaged.path(), nextDatabase);
        const std::int64_t lostTo =
            rowidsOnLeafPage(readFile(next), pagesOf(next, table, "leaf").front(), 4096).front() - 1;
        patchFile(file, (leaves.back() - 1) * 4096, foreign);
        patchFile(file, (leaves[leaves.size() - 2] - 1) * 4096, std::string(4096, '\xa5'));
        // The root's last cell leads to the lost leaf with the highest key below it, the copy past it.
        const size_t start = static_cast<size_t>(tableRoot(file, table) - 1) * 4096;
        const auto number = [&](size_t at) {
            return static_cast<size_t>(static_cast<unsigned char>(bytes[start + at]) << 8 |
                                       static_cast<unsigned char>(bytes[start + at + 1]));
        };
        ASSERT_EQ(bytes[start], '\x05') << name;
        const size_t cell = number(12 + 2 * (number(3) - 1));
        ASSERT_EQ(number(cell) << 16 | number(cell + 2), static_cast<size_t>(leaves[leaves.size() - 2])) << name;
        const std::int64_t key = lostFrom - 250;
        patchFile(file, static_cast<std::int64_t>(start + cell + 4),
                  std::string{static_cast<char>(0x80 | key >> 7), static_cast<char>(key & 0x7f)});
        const auto map = scanCountingDamage(damaged.path(), name);
        ASSERT_TRUE(map && map->find("wxid_bulk")) << name;
        ShownMessages after = messagesShown(*map->find("wxid_bulk"));
        const auto lost = [&](std::int64_t id) { return id >= lostFrom && id <= lostTo; };
        expectBothPeersAsBefore(
            before, after, name, [&](std::int64_t id, bool) { return lost(id); }, 3800);
        // The index entries of the lost leaf's messages show as deleted ones, as for a middle leaf lost alone.
        std::erase_if(after["wxid_peer1"], [&](const auto &shown) { return lost(shown.first); });
        expectNothingNewOrChanged(before, after, name);
    }
}

// A table of the app's own beside the message tables, in a database whose schema page is lost, that the full-text
// index names no conversation of: of just a message table's shape, its rows fit one whole; of another shape, they may
// be those of a message table of another version. Where their times are none a message can have, they are no messages;
// where they could be, they show under an unknown contact, as a conversation whose index entries are lost would. Of
// another shape they show nowhere. Either way they hold no message of the peers, whose tables are there: every message
// of the peers shows as it did, the deleted ones past the table's IDs too.
TEST(DamagedChatData, ATableOfAMessageTablesVeryShapeHidesNoMessageOfThePeersWhereItsSchemaPageIsLost)
{
    const std::string series =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) INSERT INTO settings SELECT ";
    const std::string messageShape =
        "CREATE TABLE settings (id INTEGER PRIMARY KEY, a INTEGER, b INTEGER, c INTEGER, d TEXT);" + series;
    struct Case {
        const char *name;
        std::string make;
        std::int64_t unknown;
    };
    for (const auto &[kind, make, unknownRows] :
         {Case{"times no message has", messageShape + "i, i * 7, i % 2, 1, 'note ' || i FROM n;", 0},
          Case{"times of messages", messageShape + "i, 1700000000 + i * 60, i % 2, 1, 'note ' || i FROM n;", 300},
          Case{"another shape",
               "CREATE TABLE settings (k TEXT, v TEXT, n INTEGER);" + series + "'key ' || i, 'v', i FROM n;", 0}})
        for (const char *database : {"DB/MM.sqlite", "DB/message_1.sqlite", "DB/message_3.sqlite"}) {
            const auto write = [&](const std::string &folder) {
                writeChatVolume(folder, 2, 2000, 20);
                SampleDatabase(bulkFile(folder, database), SampleDatabase::Opening::Keep).execute(make);
            };
            expectPeersAsBeforeWhereTheSchemaPageIsLost(write, database, std::string(database) + " with " + kind,
                                                        unknownRows);
        }
}

// A conversation's table in a database whose schema page is lost, that the full-text index cannot name: every message
// of it edited since the index took them, or the table of another version, whose columns lie in another order that
// no other table there has. The index entries of its stretch cannot be told from deleted messages; its edited rows show
// under an unknown contact, those of another version nowhere. With its last leaf lost too, the table's rows tell
// nothing of the IDs that leaf held: the conversation's own table in that database is unknown, so none of its index
// entries there shows as deleted.
TEST(DamagedChatData, AConversationsTableThatTheIndexCannotNameTurnsNoLiveMessageOfItsIntoADeletedOne)
{
    const std::string table = "\"Chat_" + chatHash("wxid_peer1") + "\"";
    const struct {
        const char *name;
        std::string change;
        bool lastLeafLost;
        bool shown;
    } cases[] = {
        // Of the same length, so that every row stays where it lay.
        {"edited", "UPDATE " + table + " SET Message = replace(Message, '来自', '出自');", false, true},
        {"edited, with its last leaf", "UPDATE " + table + " SET Message = replace(Message, '来自', '出自');", true,
         true},
        {"of another version",
         "CREATE TABLE other (MesLocalID INTEGER PRIMARY KEY, Message TEXT, Des INTEGER, Type INTEGER, CreateTime "
         "INTEGER);INSERT INTO other SELECT MesLocalID, Message, Des, Type, CreateTime FROM " +
             table + ";DROP TABLE " + table + ";ALTER TABLE other RENAME TO " + table + ";",
         false, false},
    };
    for (const auto &test : cases) {
        const auto write = [&](const std::string &folder) {
            writeChatVolume(folder, 2, 2000, 20);
            SampleDatabase(bulkFile(folder, "DB/MM.sqlite"), SampleDatabase::Opening::Keep).execute(test.change);
        };
        const ShownMessages before = shownWhole(write, "wxid_bulk");
        TempFolder damaged;
        write(damaged.path());
        const std::string file = bulkFile(damaged.path(), "DB/MM.sqlite");
        const std::vector<std::int64_t> leaves = pagesOf(file, "Chat_" + chatHash("wxid_peer1"), "leaf");
        ASSERT_GE(leaves.size(), 3u);
        const std::vector<std::int64_t> onLast = rowidsOnLeafPage(readFile(file), leaves.back(), 4096);
        if (test.lastLeafLost)
            wreckPage(file, leaves.back());
        patchFile(file, 100, std::string(4096 - 100, '\xa5'));
        const auto map = scanCountingDamage(damaged.path(), test.name);
        ASSERT_TRUE(map && map->find("wxid_bulk")) << test.name;
        const WxAccount &account = *map->find("wxid_bulk");
        const std::int64_t read = 475 - (test.lastLeafLost ? static_cast<std::int64_t>(onLast.size()) : 0);
        EXPECT_EQ(underUnknownContacts(account), test.shown ? read : 0) << test.name;
        const ShownMessages after = messagesShown(account);
        expectNothingNewOrChanged(before, after, test.name);
        expectBothPeersAsBefore(
            before, after, test.name, [](std::int64_t id, bool) { return id <= 500; }, 3300);
    }
}

// A table of the app's that is no message table, of the same rows in two databases, holds leaves of the very same bytes
// in both. Where a conversation's root is lost in one of them, or in both, with that table's root or not, its leaves,
// found in both files, are no conversation's rows, and no message shows otherwise than it did.
TEST(DamagedChatData, ALeafOfAnotherTableHeldAlikeInTwoFilesWithARootLostChangesNoMessage)
{
    const auto write = [](const std::string &folder) {
        writeChatVolume(folder, 2, 2000, 20);
        for (const char *database : {"DB/MM.sqlite", "DB/message_1.sqlite"})
            SampleDatabase(bulkFile(folder, database), SampleDatabase::Opening::Keep)
                .execute("CREATE TABLE cfg (k INTEGER PRIMARY KEY, v TEXT); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                         "SELECT i + 1 FROM n WHERE i < 600) INSERT INTO cfg SELECT i, printf('%.60c', 'v') FROM n;");
    };
    const ShownMessages before = shownWhole(write, "wxid_bulk");
    const std::string own = "Chat_" + chatHash("wxid_peer1");
    for (const auto &[name, bothFiles, otherRoot] :
         {std::tuple{"the conversation's root lost in one file", false, false},
          std::tuple{"the conversation's root lost in both files", true, false},
          std::tuple{"the conversation's root lost in both files, and the other table's in one", true, true}}) {
        TempFolder damaged;
        write(damaged.path());
        const std::string first = bulkFile(damaged.path(), "DB/MM.sqlite");
        const std::string second = bulkFile(damaged.path(), "DB/message_1.sqlite");
        const std::vector<std::int64_t> firstLeaves = pagesOf(first, "cfg", "leaf");
        const std::vector<std::int64_t> secondLeaves = pagesOf(second, "cfg", "leaf");
        ASSERT_GE(firstLeaves.size(), 2u) << name;
        ASSERT_EQ(firstLeaves.size(), secondLeaves.size()) << name;
        for (size_t leaf = 0; leaf < firstLeaves.size(); ++leaf)
            ASSERT_EQ(readFile(first).substr(static_cast<size_t>(firstLeaves[leaf] - 1) * 4096, 4096),
                      readFile(second).substr(static_cast<size_t>(secondLeaves[leaf] - 1) * 4096, 4096))
                << name;
        patchFile(first, (tableRoot(first, own) - 1) * 4096, std::string(4096, '\xa5'));
        if (bothFiles)
            patchFile(second, (tableRoot(second, own) - 1) * 4096, std::string(4096, '\xa5'));
        if (otherRoot)
            patchFile(first, (tableRoot(first, "cfg") - 1) * 4096, std::string(4096, '\xa5'));
        expectEveryMessageAsBefore(before, damaged.path(), name);
    }
}

// A conversation whose table lies in later files only, its earlier messages in the full-text index alone, beside a
// table of the app's own in the first file, whose schema page is lost: rows of a few short fields, or of another shape
// that holds no message's time, are no message table of any version, and leave the index entries of the conversation
// as they were. Every message of both peers shows as it did.
TEST(DamagedChatData, ATableThatHoldsNoMessagesTimeInAFileWithoutAConversationsTableHidesNoneOfItsDeletedMessages)
{
    const std::string series =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) INSERT INTO settings SELECT ";
    const struct {
        const char *name;
        std::string make;
    } cases[] = {
        {"short fields", "CREATE TABLE settings (k TEXT, v TEXT, n INTEGER);" + series + "'key ' || i, 'v', i FROM n;"},
        {"short fields with times",
         "CREATE TABLE settings (k TEXT, v TEXT, n INTEGER);" + series + "'key ' || i, 'v', 1600000000 + i FROM n;"},
        {"contacts' fields", "CREATE TABLE settings (userName TEXT, type INTEGER, certificationFlag INTEGER, imgStatus "
                             "INTEGER, encodeUserName TEXT, dbContactLocal BLOB);" +
                                 series + "'wxid_x' || i, 3, 0, 1, 'e' || i, X'0a0b' FROM n;"},
    };
    for (const auto &test : cases)
        for (const char *earlier : {"DB/MM.sqlite", "DB/message_1.sqlite"}) {
            const std::string name = std::string(test.name) + ", no table before " + earlier;
            const auto write = [&](const std::string &folder) {
                writeChatVolume(folder, 2, 2000, 20);
                for (const char *database : {"DB/MM.sqlite", "DB/message_1.sqlite"}) {
                    SampleDatabase(bulkFile(folder, database), SampleDatabase::Opening::Keep)
                        .execute("DROP TABLE \"Chat_" + chatHash("wxid_peer1") + "\";VACUUM;");
                    if (database == std::string(earlier))
                        break;
                }
                SampleDatabase(bulkFile(folder, "DB/MM.sqlite"), SampleDatabase::Opening::Keep).execute(test.make);
            };
            expectPeersAsBeforeWhereTheSchemaPageIsLost(write, "DB/MM.sqlite", name, 0);
        }
}

// The root of a conversation's table whose right child leads out of the tree: to the first page, whose schema rows read
// as a leaf's, to the root itself, past the file's end, or to the root of another conversation's table. The last leaf
// it led to is read from the pages: every message shows as it did, and the read is damage.
TEST(DamagedChatData, ARootWhoseRightChildLeadsOutOfTheTreeChangesNoMessage)
{
    const auto write = [](const std::string &folder) { writeChatVolume(folder, 2, 2000, 20); };
    const ShownMessages before = shownWhole(write, "wxid_bulk");
    for (const char *target : {"the first page", "the root itself", "past the file's end", "another table's root"}) {
        TempFolder damaged;
        write(damaged.path());
        const std::string file = bulkFile(damaged.path(), "DB/MM.sqlite");
        std::int64_t root = 0;
        std::int64_t to = 1;
        {
            SQLite::Database db(file);
            const auto rootOf = [&](const char *peer) {
                return db.execAndGet("SELECT rootpage FROM sqlite_master WHERE name = 'Chat_" + chatHash(peer) + "'")
                    .getInt64();
            };
            root = rootOf("wxid_peer1");
            if (std::string_view(target) == "the root itself")
                to = root;
            else if (std::string_view(target) == "past the file's end")
                to = db.execAndGet("PRAGMA page_count").getInt64() + 3;
            else if (std::string_view(target) == "another table's root")
                to = rootOf("wxid_peer0");
        }
        ASSERT_EQ(readFile(file)[static_cast<size_t>(root - 1) * 4096], '\x05') << "the root is an interior page";
        patchFile(file, (root - 1) * 4096 + 8, bigEndian(static_cast<std::uint32_t>(to), 4));
        expectEveryMessageAsBefore(before, damaged.path(), target);
    }
}

// A leaf of the conversation's own whose key in the root lies (lowered below its last rows, or the key before it
// raised past its first ones) beside a lost leaf, or beside a pointer past the file's end: its rows are the table's,
// and only those of the lost page may go.
TEST(DamagedChatData, AnOwnLeafWhoseKeyInTheRootLiesBesideALostPageKeepsItsRows)
{
    const ShownMessages before =
        shownWhole([](const std::string &folder) { writeChatVolume(folder, 2, 2000, 20); }, "wxid_bulk");
    const std::string table = "Chat_" + chatHash("wxid_peer1");
    enum class Beside { LostBefore, LostAfter, PastTheEndAfter, PageOneAfter };
    for (const char *database : {"DB/MM.sqlite", "DB/message_1.sqlite"})
        for (const bool schemaLost : {false, true})
            for (const bool lowered : {true, false})
                for (const auto &[besideName, beside] :
                     {std::pair{"the leaf before lost", Beside::LostBefore},
                      std::pair{"the leaf after lost", Beside::LostAfter},
                      std::pair{"the leaf after past the end", Beside::PastTheEndAfter},
                      std::pair{"the leaf after page 1", Beside::PageOneAfter}}) {
                    const std::string name = std::string(database) + (schemaLost ? ", schema lost" : "") +
                                             (lowered ? ", key lowered, " : ", key before raised, ") + besideName;
                    TempFolder damaged;
                    writeChatVolume(damaged.path(), 2, 2000, 20);
                    const std::string file = bulkFile(damaged.path(), database);
                    const std::int64_t root = tableRoot(file, table);
                    const std::string bytes = readFile(file);
                    const std::vector<std::int64_t> leaves = leavesInKeyOrder(file, bytes, table);
                    ASSERT_GE(leaves.size(), 5u) << name;
                    const size_t mid = leaves.size() / 2;
                    std::int64_t slot = 0;
                    while (slot < cellCountOf(file, root) && childOf(file, root, slot) != leaves[mid])
                        ++slot;
                    ASSERT_GT(slot, 0) << name;
                    const std::vector<std::int64_t> own = rowidsOnLeafPage(bytes, leaves[mid], 4096);
                    // Either way the root, its keys still in order, gives the leaf none of its keys.
                    const std::int64_t previousLast = rowidsOnLeafPage(bytes, leaves[mid - 1], 4096).back();
                    ASSERT_TRUE(setKeyOfCell(file, root, slot - 1, lowered ? previousLast - 5 : own.back() + 2))
                        << name;
                    ASSERT_TRUE(setKeyOfCell(file, root, slot, lowered ? previousLast - 2 : own.back() + 5)) << name;
                    const size_t lostLeaf = beside == Beside::LostBefore ? mid - 1 : mid + 1;
                    const std::int64_t lostFrom = rowidsOnLeafPage(bytes, leaves[lostLeaf - 1], 4096).back() + 1;
                    const std::int64_t lostTo = rowidsOnLeafPage(bytes, leaves[lostLeaf + 1], 4096).front() - 1;
                    if (beside == Beside::PastTheEndAfter || beside == Beside::PageOneAfter)
                        ASSERT_TRUE(
                            pointChildAt(file, root, slot + 1,
                                         beside == Beside::PageOneAfter
                                             ? 1
                                             : static_cast<std::int64_t>(std::filesystem::file_size(file) / 4096) + 10))
                            << name;
                    else
                        patchFile(file, (leaves[lostLeaf] - 1) * 4096, std::string(4096, '\xa5'));
                    if (schemaLost)
                        patchFile(file, 100, std::string(4096 - 100, '\xa5'));
                    expectAsBeforeButALostLeafFromTo(before, damaged.path(), name, lostFrom, lostTo);
                }
}

// The root's right child of one conversation's table led to the other conversation's last leaf, of the same columns and
// IDs in the same stretch: none of the other's messages shows under the first, none of either is lost, and the read is
// damage.
TEST(DamagedChatData, ARootsRightChildThatLeadsToAnotherConversationsLastLeafShowsNoMessageOfIt)
{
    const auto write = [](const std::string &folder) { writeChatVolume(folder, 2, 2000, 20); };
    const ShownMessages before = shownWhole(write, "wxid_bulk");
    TempFolder damaged;
    write(damaged.path());
    const std::string file = bulkFile(damaged.path(), "DB/MM.sqlite");
    const std::string table = "Chat_" + chatHash("wxid_peer0");
    const std::string other = "Chat_" + chatHash("wxid_peer1");
    const std::int64_t root = tableRoot(file, table);
    const auto pageSize = SQLite::Database(file).execAndGet("PRAGMA page_size").getInt64();
    const std::int64_t leaf = pagesOf(file, other, "leaf").back();
    const std::string bytes = readFile(file);
    ASSERT_EQ(bytes[static_cast<size_t>((root - 1) * pageSize)], '\x05');
    patchFile(file, (root - 1) * pageSize + 8, bigEndian(static_cast<std::uint64_t>(leaf), 4));
    // Each conversation's texts are its own: wxid_peer0's last leaf is read where it lies, not the other's in its
    // place.
    expectEveryMessageAsBefore(before, damaged.path(), "the right child to the other's last leaf", true);
}

// As a lost leaf before another account's leaf of later IDs over the last one, a pointer of the root that leads past
// the file's end or to page 1 in its place, the key it gives lowered: the copy's rows show nowhere.
TEST(DamagedChatData, AForeignLastLeafBesideAPointerThatLeadsNowhereShowsNoneOfItsRows)
{
    const ShownMessages before =
        shownWhole([](const std::string &folder) { writeChatVolume(folder, 2, 2000, 20); }, "wxid_bulk");
    const std::string foreign = leafOfAnotherAccountFrom2001();
    ASSERT_EQ(foreign.size(), 4096u);
    const std::string table = "Chat_" + chatHash("wxid_peer1");
    for (const char *database : {"DB/MM.sqlite", "DB/message_1.sqlite"})
        for (const bool pageOne : {false, true}) {
            const std::string name = std::string(database) + (pageOne ? ", to page 1" : ", past the end");
            TempFolder damaged;
            writeChatVolume(damaged.path(), 2, 2000, 20);
            const std::string file = bulkFile(damaged.path(), database);
            const std::int64_t root = tableRoot(file, table);
            const std::string bytes = readFile(file);
            const std::vector<std::int64_t> leaves = leavesInKeyOrder(file, bytes, table);
            ASSERT_GE(leaves.size(), 4u) << name;
            const std::int64_t lostFrom = rowidsOnLeafPage(bytes, leaves[leaves.size() - 3], 4096).back() + 1;
            patchFile(file, (leaves.back() - 1) * 4096, foreign);
            std::int64_t slot = 0;
            while (slot < cellCountOf(file, root) && childOf(file, root, slot) != leaves[leaves.size() - 2])
                ++slot;
            ASSERT_TRUE(setKeyOfCell(file, root, slot, lostFrom - 250)) << name;
            ASSERT_TRUE(
                pointChildAt(file, root, slot,
                             pageOne ? 1 : static_cast<std::int64_t>(std::filesystem::file_size(file) / 4096) + 10))
                << name;
            // The page the pointer led to is read among the file's pages; the last leaf's rows are lost.
            const std::int64_t lostTo = rowidsOnLeafPage(bytes, leaves.back(), 4096).back() + 200;
            expectAsBeforeButALostLeafFromTo(before, damaged.path(), name, lostFrom, lostTo, 3600);
        }
}

namespace {

/// Writes `wxid_bulk`'s volume of that many conversations with 90,000 more rows in each conversation's table of the
/// first file, far past the IDs of the files after it, written by turns so that their leaves lie among each other's:
/// trees of three levels.
void writeDeepVolumeOf(const std::string &folder, int conversations)
{
    writeChatVolume(folder, conversations, 2000, 20);
    std::string rows = "BEGIN;";
    constexpr std::int64_t from = 5000001;
    constexpr std::int64_t batch = 100;
    for (std::int64_t at = from; at < from + 90000; at += batch)
        for (int number = 0; number < conversations; ++number) {
            const std::string peer = "wxid_peer" + std::to_string(number);
            rows += "WITH RECURSIVE n(i) AS (SELECT " + std::to_string(at) +
                    " UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(at + batch - 1) +
                    ") INSERT INTO \"Chat_" + chatHash(peer) +
                    "\" SELECT i, 1500000000 + 60 * i, i % 2, 1, '第' || i || '条消息，来自" + peer + "' FROM n;";
        }
    SampleDatabase(bulkFile(folder, "DB/MM.sqlite"), SampleDatabase::Opening::Keep).execute(rows + "COMMIT;");
}

/// The same of two conversations.
void writeDeepVolume(const std::string &folder)
{
    writeDeepVolumeOf(folder, 2);
}

/// Moves wxid_peer`peer`'s IDs from `from` to `to` out of `wxid_bulk`'s last file into an earlier one.
void moveIntoAnEarlierFile(const std::string &folder, int peer, int from, int to, const std::string &into)
{
    const std::string quoted = "\"Chat_" + chatHash("wxid_peer" + std::to_string(peer)) + "\"";
    const std::string stretch =
        " WHERE MesLocalID BETWEEN " + std::to_string(from) + " AND " + std::to_string(to) + ";";
    SampleDatabase(bulkFile(folder, into), SampleDatabase::Opening::Keep)
        .execute("ATTACH " + sqlText(bulkFile(folder, "DB/message_3.sqlite")) + " AS later; INSERT INTO main." +
                 quoted + " SELECT * FROM later." + quoted + stretch + "DELETE FROM later." + quoted + stretch +
                 "DETACH later;");
}

/// The leaf of a table in a file whose first and last IDs `fits` takes; 0 where there is none.
std::int64_t leafWhoseIds(const std::string &file, const std::string &table,
                          const std::function<bool(std::int64_t first, std::int64_t last)> &fits)
{
    const std::string bytes = readFile(file);
    for (const std::int64_t leaf : pagesOf(file, table, "leaf"))
        if (const std::vector<std::int64_t> ids = rowidsOnLeafPage(bytes, leaf, 4096);
            !ids.empty() && fits(ids.front(), ids.back()))
            return leaf;
    return 0;
}

} // namespace

// A tree of three levels in the first file, whose rows go on far past the files after it: the root's right child of
// wxid_peer1's table led to its own last leaf, past the page between, so that the tree lies and its leaves are read
// from the file's pages. Every message shows as it did, the deleted one between the first file's rows and the next
// file's included.
TEST(DamagedChatData, ARightChildThatSkipsALevelOfADeepTreeChangesNoMessage)
{
    const ShownMessages before = shownWhole(writeDeepVolume, "wxid_bulk");
    TempFolder damaged;
    writeDeepVolume(damaged.path());
    const std::string file = bulkFile(damaged.path(), "DB/MM.sqlite");
    const std::string table = "Chat_" + chatHash("wxid_peer1");
    const std::int64_t root = tableRoot(file, table);
    ASSERT_GE(pagesOf(file, table, "internal").size(), 3u);
    const std::vector<std::int64_t> leaves = leavesInKeyOrder(file, readFile(file), table);
    ASSERT_NE(childOf(file, root, cellCountOf(file, root)), leaves.back());
    ASSERT_TRUE(pointChildAt(file, root, cellCountOf(file, root), leaves.back()));
    expectEveryMessageAsBefore(before, damaged.path(), "the right child to its own last leaf");
}

// A leaf of a database whose schema page and table root are lost, copied over the first leaf of the conversation's
// table in the next database: the next database's tree holds that copy below its own rows, and the lost database's
// leaf, among its own rows, stays its own. Only the overwritten leaf's messages may go.
TEST(DamagedChatData, ALeafOfADatabaseWithoutItsSchemaCopiedIntoTheNextOneStaysItsOwn)
{
    const ShownMessages before =
        shownWhole([](const std::string &folder) { writeChatVolume(folder, 2, 2000, 20); }, "wxid_bulk");
    const std::string own = "Chat_" + chatHash("wxid_peer1");
    for (const auto &[database, next] :
         {std::pair{"DB/MM.sqlite", "DB/message_1.sqlite"}, std::pair{"DB/message_1.sqlite", "DB/message_2.sqlite"},
          std::pair{"DB/message_2.sqlite", "DB/message_3.sqlite"}}) {
        const std::string name = std::string(database) + "'s leaf over the first of " + next;
        TempFolder damaged;
        writeChatVolume(damaged.path(), 2, 2000, 20);
        const std::string file = bulkFile(damaged.path(), database);
        const std::string nextFile = bulkFile(damaged.path(), next);
        const std::string bytes = readFile(file);
        const std::vector<std::int64_t> leaves = leavesInKeyOrder(file, bytes, own);
        const std::string nextBytes = readFile(nextFile);
        const std::vector<std::int64_t> nextLeaves = leavesInKeyOrder(nextFile, nextBytes, own);
        ASSERT_GE(leaves.size(), 3u) << name;
        ASSERT_GE(nextLeaves.size(), 2u) << name;
        const std::int64_t lostFrom = rowidsOnLeafPage(nextBytes, nextLeaves[0], 4096).front();
        const std::int64_t lostTo = rowidsOnLeafPage(nextBytes, nextLeaves[1], 4096).front() - 1;
        patchFile(nextFile, (nextLeaves[0] - 1) * 4096, bytes.substr(static_cast<size_t>(leaves[1] - 1) * 4096, 4096));
        patchFile(file, (tableRoot(file, own) - 1) * 4096, std::string(4096, '\xa5'));
        patchFile(file, 100, std::string(4096 - 100, '\xa5'));
        expectAsBeforeButALostLeafFromTo(before, damaged.path(), name, lostFrom, lostTo);
    }
}

namespace {

/// Makes the trees of three levels of `wxid_bulk`'s first file lie as `damage` does, given the file and the roots of
/// wxid_peer1's and wxid_peer0's tables: every message shows under its ID as it did, with its own text, and the read
/// is damage.
void expectADeepTreeThatLeadsIntoTheOthersAsBefore(
    const std::string &name,
    const std::function<void(const std::string &file, std::int64_t root, std::int64_t otherRoot)> &damage)
{
    const ShownMessages before = shownWhole(writeDeepVolume, "wxid_bulk");
    TempFolder damaged;
    writeDeepVolume(damaged.path());
    const std::string file = bulkFile(damaged.path(), "DB/MM.sqlite");
    const std::string other = "Chat_" + chatHash("wxid_peer0");
    ASSERT_GE(pagesOf(file, other, "internal").size(), 3u) << name;
    damage(file, tableRoot(file, "Chat_" + chatHash("wxid_peer1")), tableRoot(file, other));
    expectEveryMessageAsBefore(before, damaged.path(), name, true);
}

} // namespace

// In trees of three levels, the root's first child of one conversation's table led to the first page between the root
// and the leaves of the other's, whose rows have the same IDs, or the root's right child to the other's root: the
// leaves below that page are of two trees.
TEST(DamagedChatData, AChildThatLeadsIntoAnotherConversationsDeepTreeIsDamage)
{
    expectADeepTreeThatLeadsIntoTheOthersAsBefore(
        "the first child to the other's", [](const std::string &file, std::int64_t root, std::int64_t otherRoot) {
            ASSERT_TRUE(pointChildAt(file, root, 0, childOf(file, otherRoot, 0)));
        });
}

TEST(DamagedChatData, ARightChildThatLeadsToAnotherConversationsDeepRootIsDamage)
{
    expectADeepTreeThatLeadsIntoTheOthersAsBefore(
        "the right child to the other's root", [](const std::string &file, std::int64_t root, std::int64_t otherRoot) {
            ASSERT_TRUE(pointChildAt(file, root, cellCountOf(file, root), otherRoot));
        });
}

// A pointer of the first page between the root and the leaves led to the other conversation's leaf of the same IDs:
// the index tells whose that leaf's rows are, and the leaf the pointer once led to is the first conversation's.
TEST(DamagedChatData, APointerToAnotherConversationsLeafOfTheSameIdsInADeepTreeKeepsEachTextItsOwn)
{
    expectADeepTreeThatLeadsIntoTheOthersAsBefore(
        "the first page's pointer to the other's leaf", [](const std::string &file, std::int64_t root, std::int64_t) {
            const std::int64_t first = childOf(file, root, 0);
            ASSERT_GE(cellCountOf(file, first), 3);
            const std::vector<std::int64_t> ids = rowidsOnLeafPage(readFile(file), childOf(file, first, 1), 4096);
            ASSERT_FALSE(ids.empty());
            const std::int64_t leaf =
                leafWhoseIds(file, "Chat_" + chatHash("wxid_peer0"), [&](std::int64_t lowest, std::int64_t highest) {
                    return lowest == ids.front() && highest == ids.back();
                });
            ASSERT_NE(leaf, 0);
            ASSERT_TRUE(pointChildAt(file, first, 1, leaf));
        });
}

namespace {

/// `wxid_bulk`'s volume of trees of three levels, as `writeDeepVolume` writes it, with the messages it shows intact,
/// its first file, and the roots of wxid_peer1's and wxid_peer0's tables there.
struct DeepVolume {
    ShownMessages before = shownWhole(writeDeepVolume, "wxid_bulk");
    TempFolder damaged;
    std::string file = bulkFile(damaged.path(), "DB/MM.sqlite");
    std::int64_t root = 0;
    std::int64_t otherRoot = 0;

    DeepVolume()
    {
        writeDeepVolume(damaged.path());
        root = tableRoot(file, "Chat_" + chatHash("wxid_peer1"));
        otherRoot = tableRoot(file, "Chat_" + chatHash("wxid_peer0"));
    }
};

} // namespace

// In trees of three levels, the child of the last cell of one conversation's root led to the other's right child, a
// page between the root and the leaves whose keys all lie past the stretch the root gives it: the pages below the page
// it once led to are in no tree, and their rows are found among the file's pages. Every message shows as it did.
TEST(DamagedChatData, AChildThatLeadsToAPageAboveAnotherTreesLeavesLosesNoMessageBelowThePageItOnceLedTo)
{
    const DeepVolume volume;
    const auto &[before, damaged, file, root, otherRoot] = volume;
    ASSERT_TRUE(
        pointChildAt(file, root, cellCountOf(file, root) - 1, childOf(file, otherRoot, cellCountOf(file, otherRoot))));
    expectEveryMessageAsBefore(before, damaged.path(), "the last cell's child to the other's right child");
}

// A conversation's own first or last leaf in a database, the key that the table's root gives it made to lie (the first
// leaf's lowered below its rows, the one before the last leaf raised past them), beside a lost neighbour: the leaf is
// no copy of another's, as the index tells by its messages, and every message of it shows as it did, as does every
// message off the lost page: the keys that lie past the leaf's rows make the IDs there doubtful only as a lost first
// or last leaf would, up to the rows of the database before or after.
TEST(DamagedChatData, AnOwnFirstOrLastLeafWhoseKeyInTheRootLiesBesideALostLeafKeepsItsRows)
{
    const auto write = [](const std::string &folder) { writeChatVolume(folder, 2, 2000, 20); };
    const ShownMessages before = shownWhole(write, "wxid_bulk");
    const std::string table = "Chat_" + chatHash("wxid_peer1");
    for (const char *database : {"DB/MM.sqlite", "DB/message_1.sqlite", "DB/message_2.sqlite", "DB/message_3.sqlite"})
        for (const bool firstLeaf : {true, false})
            for (const std::int64_t by : {2, 40}) {
                const std::string name =
                    std::string(database) + (firstLeaf ? " first" : " last") + " by " + std::to_string(by);
                TempFolder damaged;
                write(damaged.path());
                const std::string file = bulkFile(damaged.path(), database);
                const std::int64_t root = tableRoot(file, table);
                const std::string bytes = readFile(file);
                const std::vector<std::int64_t> leaves = leavesInKeyOrder(file, bytes, table);
                const std::int64_t cells = cellCountOf(file, root);
                ASSERT_GE(leaves.size(), 4u) << name;
                std::int64_t lostFrom = 0;
                std::int64_t lostTo = 0;
                if (firstLeaf) {
                    ASSERT_EQ(childOf(file, root, 0), leaves[0]) << name;
                    const std::vector<std::int64_t> own = rowidsOnLeafPage(bytes, leaves[0], 4096);
                    // The key the root gives the first leaf lowered below its own rows.
                    if (own.front() - by < 1)
                        continue;
                    EXPECT_TRUE(setKeyOfCell(file, root, 0, own.front() - by)) << name;
                    lostFrom = own.back() + 1;
                    lostTo = rowidsOnLeafPage(bytes, leaves[2], 4096).front() - 1;
                    patchFile(file, (leaves[1] - 1) * 4096, std::string(4096, '\xa5'));
                } else {
                    const std::vector<std::int64_t> own = rowidsOnLeafPage(bytes, leaves.back(), 4096);
                    // The key before the last leaf raised past its own rows.
                    ASSERT_TRUE(setKeyOfCell(file, root, cells - 1, own.back() + by)) << name;
                    lostFrom = rowidsOnLeafPage(bytes, leaves[leaves.size() - 3], 4096).back() + 1;
                    lostTo = own.front() - 1;
                    patchFile(file, (leaves[leaves.size() - 2] - 1) * 4096, std::string(4096, '\xa5'));
                }
                const auto map = scanCountingDamage(damaged.path(), name);
                ASSERT_TRUE(map && map->find("wxid_bulk")) << name;
                ShownMessages after = messagesShown(*map->find("wxid_bulk"));
                const auto lost = [&](std::int64_t id) { return id >= lostFrom && id <= lostTo; };
                expectBothPeersAsBefore(
                    before, after, name, [&](std::int64_t id, bool) { return lost(id); }, 3600);
                std::erase_if(after["wxid_peer1"],
                              [&](const auto &shown) { return lost(shown.first) && shown.second; });
                expectNothingNewOrChanged(before, after, name);
            }
}

// The key before a conversation's last leaf in a database raised past that leaf's rows, no page lost: the last leaf
// holds none of the keys that the root gives it, as a copy would, but its rows are the tree's end, and the next
// database's first rows follow them. The deleted messages of the next database still show.
TEST(DamagedChatData, AKeyRaisedPastTheLastLeafsRowsHidesNoDeletedMessageOfTheNextDatabase)
{
    const auto write = [](const std::string &folder) { writeChatVolume(folder, 2, 2000, 20); };
    const ShownMessages before = shownWhole(write, "wxid_bulk");
    const std::string table = "Chat_" + chatHash("wxid_peer1");
    for (const char *database : {"DB/MM.sqlite", "DB/message_1.sqlite", "DB/message_2.sqlite", "DB/message_3.sqlite"})
        for (const std::int64_t past : {1, 30, 600}) {
            const std::string name = std::string(database) + ", key raised by " + std::to_string(past);
            TempFolder damaged;
            write(damaged.path());
            const std::string file = bulkFile(damaged.path(), database);
            const std::int64_t root = tableRoot(file, table);
            const std::string bytes = readFile(file);
            const std::int64_t last = rowidsOnLeafPage(bytes, leavesInKeyOrder(file, bytes, table).back(), 4096).back();
            ASSERT_TRUE(setKeyOfCell(file, root, cellCountOf(file, root) - 1, last + past)) << name;
            expectEveryMessageAsBefore(before, damaged.path(), name);
        }
}

// Another account whose conversation moved alike into an earlier file, its leaf of the same IDs copied over the leaf
// that holds both the conversation's last rows below the files between and its first past them (or over the first
// leaf of the stretch moved). The index tells the copy's rows as another's, but the rows past that leaf as the
// conversation's: those show as they did, and only the copy's IDs are lost. With no index nothing tells the copy from
// the conversation's own leaf: its rows show where the leaf's did.
TEST(DamagedChatData, AnotherAccountsLeafOverTheLeafAcrossAMoveHidesNoMessageOfTheOtherLeaves)
{
    enum class Index { Whole, None, Behind };
    enum class Over { LeafAcross, FirstLeafOfTheStretch };
    struct Case {
        const char *name;
        const char *into;
        int firstFileEnd;
        int to;
        bool bothMoved;
        Over over;
        Index index;
        /// Runs of deleted messages at both ends of the stretch moved, so that neither end of the files between joins.
        bool runs = false;
        /// The file's root of the table lost too, so that no seek through its tree reaches the leaf across.
        bool rootLost = false;
        /// The file's schema page lost past its header, so that its tables are taken from its pages by their shape.
        bool pageOneLost = false;
    };
    for (const auto &[name, into, firstFileEnd, to, bothMoved, over, index, runs, rootLost, pageOneLost] :
         std::initializer_list<Case>{
             {"into the first file", "DB/MM.sqlite", 500, 2000, false, Over::LeafAcross, Index::Whole},
             {"into the first file, the index behind", "DB/MM.sqlite", 500, 2000, false, Over::LeafAcross,
              Index::Behind},
             {"into the first file, no index", "DB/MM.sqlite", 500, 2000, false, Over::LeafAcross, Index::None},
             {"into the second file", "DB/message_1.sqlite", 1000, 2000, false, Over::LeafAcross, Index::Whole},
             {"into the second file, the index behind", "DB/message_1.sqlite", 1000, 2000, false, Over::LeafAcross,
              Index::Behind},
             {"a stretch on one leaf", "DB/MM.sqlite", 500, 1515, false, Over::LeafAcross, Index::Whole},
             {"a stretch on one leaf, the index behind", "DB/MM.sqlite", 500, 1515, false, Over::LeafAcross,
              Index::Behind},
             {"both conversations moved", "DB/MM.sqlite", 500, 2000, true, Over::LeafAcross, Index::Whole},
             {"both conversations moved, the index behind", "DB/MM.sqlite", 500, 2000, true, Over::LeafAcross,
              Index::Behind},
             {"both conversations moved, runs of deleted messages at both ends", "DB/MM.sqlite", 500, 2000, true,
              Over::LeafAcross, Index::Whole, true},
             {"runs of deleted messages at both ends", "DB/MM.sqlite", 500, 2000, false, Over::LeafAcross, Index::Whole,
              true},
             {"over the first leaf of the stretch", "DB/MM.sqlite", 500, 2000, false, Over::FirstLeafOfTheStretch,
              Index::Whole},
             {"over the first leaf of the stretch, the index behind", "DB/MM.sqlite", 500, 2000, false,
              Over::FirstLeafOfTheStretch, Index::Behind},
             // Nor where the root is lost: among the file's pages, one leaf holds the rows on both sides of the files
             // between.
             {"into the first file, its root lost", "DB/MM.sqlite", 500, 2000, false, Over::LeafAcross, Index::Whole,
              false, true},
             {"into the first file, its root lost, the index behind", "DB/MM.sqlite", 500, 2000, false,
              Over::LeafAcross, Index::Behind, false, true},
             {"into the second file, its root lost", "DB/message_1.sqlite", 1000, 2000, false, Over::LeafAcross,
              Index::Whole, false, true},
             // Nor where the file's schema is lost: its tables, taken from its pages, are settled as any other.
             {"into the first file, its schema page lost", "DB/MM.sqlite", 500, 2000, false, Over::LeafAcross,
              Index::Whole, false, false, true},
             {"into the first file, its schema page lost, the index behind", "DB/MM.sqlite", 500, 2000, false,
              Over::LeafAcross, Index::Behind, false, false, true},
             {"into the second file, its schema page lost", "DB/message_1.sqlite", 1000, 2000, false, Over::LeafAcross,
              Index::Whole, false, false, true},
             {"runs of deleted messages at both ends, its schema page lost", "DB/MM.sqlite", 500, 2000, false,
              Over::LeafAcross, Index::Whole, true, false, true}}) {
        // Of both peers, and of the other account's alike.
        const auto deleteRuns = [&, into = into, firstFileEnd = firstFileEnd, runs = runs](const std::string &folder,
                                                                                           int peers) {
            for (int peer = 0; runs && peer < peers; ++peer) {
                const std::string quoted = "\"Chat_" + chatHash("wxid_peer" + std::to_string(peer)) + "\"";
                SampleDatabase(bulkFile(folder, into), SampleDatabase::Opening::Keep)
                    .execute("DELETE FROM " + quoted + " WHERE MesLocalID > " + std::to_string(firstFileEnd - 6) + ";");
                SampleDatabase(bulkFile(folder, "DB/message_3.sqlite"), SampleDatabase::Opening::Keep)
                    .execute("DELETE FROM " + quoted + " WHERE MesLocalID < 1504;");
            }
        };
        const auto write = [&, index = index](const std::string &folder) {
            writeChatVolume(folder, 2, 2000, 20);
            deleteRuns(folder, 2);
            if (index == Index::None)
                dropIndexEntriesOfPeer1(folder, "");
            if (index == Index::Behind)
                dropIndexEntriesOfPeer1(folder, "c1MesLocalID > 1500");
        };
        const ShownMessages before = shownWhole(write, "wxid_bulk");
        const std::string table = "Chat_" + chatHash("wxid_peer1");
        const auto fits = [&, firstFileEnd = firstFileEnd, over = over](std::int64_t first, std::int64_t last) {
            return over == Over::LeafAcross ? first > firstFileEnd - 500 && first <= firstFileEnd && last > 1500
                                            : first > 1500 && first < 1600;
        };
        // The other account's conversation of the same IDs, another peer's, moved alike.
        TempFolder other;
        writeChatVolume(other.path(), 1, 2000, 20);
        deleteRuns(other.path(), 1);
        moveIntoAnEarlierFile(other.path(), 0, 1501, to, into);
        const std::string otherFile = bulkFile(other.path(), into);
        const std::int64_t foreign = leafWhoseIds(otherFile, "Chat_" + chatHash("wxid_peer0"), fits);
        ASSERT_NE(foreign, 0) << name;
        TempFolder moved;
        write(moved.path());
        moveIntoAnEarlierFile(moved.path(), 1, 1501, to, into);
        if (bothMoved)
            moveIntoAnEarlierFile(moved.path(), 0, 1501, to, into);
        const std::string file = bulkFile(moved.path(), into);
        const std::int64_t leaf = leafWhoseIds(file, table, fits);
        ASSERT_NE(leaf, 0) << name;
        const std::vector<std::int64_t> ids = rowidsOnLeafPage(readFile(file), leaf, 4096);
        ASSERT_EQ(ids, rowidsOnLeafPage(readFile(otherFile), foreign, 4096)) << name;
        patchFile(file, (leaf - 1) * 4096, readFile(otherFile).substr(static_cast<size_t>(foreign - 1) * 4096, 4096));
        if (rootLost)
            patchFile(file, (tableRoot(file, table) - 1) * 4096, std::string(4096, '\xa5'));
        if (pageOneLost)
            patchFile(file, 100, std::string(4096 - 100, '\xa5'));
        // The copy's IDs below the files between, from the live message before it, and past them, from the deleted
        // message that follows their last row.
        const auto lost = [&, firstFileEnd = firstFileEnd](std::int64_t id) {
            return id >= ids.front() - 1 && id <= ids.back() && (id <= firstFileEnd || id >= 1500);
        };
        const int damagedBefore = damagedChatReadCount();
        const auto map = scanFolder(moved.path());
        ASSERT_TRUE(map && map->find("wxid_bulk")) << name;
        // Only the index tells the copy's rows from the conversation's, where it tells those of the leaf across.
        if (index != Index::None && over == Over::LeafAcross) {
            EXPECT_GT(damagedChatReadCount(), damagedBefore) << name;
        }
        // Where it does, none of the copy's rows shows as the conversation's: their texts name the other peer.
        for (int page = 0; index != Index::None && over == Over::LeafAcross && page < 3; ++page)
            for (const WxChatMsg &message :
                 *map->find("wxid_bulk")->sessions.at("wxid_peer1").queryPage(WxMsgAll, 1000, page)) {
                EXPECT_FALSE(message.Message.ends_with("wxid_peer0")) << name << " " << message.MesLocalID;
            }
        // The copy's IDs may show none of their messages, but none of the live ones as deleted.
        const ShownMessages after = messagesShown(*map->find("wxid_bulk"));
        expectBothPeersAsBefore(
            before, after, name, [&](std::int64_t id, bool) { return lost(id); }, 3700);
        expectNothingNewOrChanged(before, after, name);
    }
}

// Another account's leaf of IDs past the conversation's last, copied over the first file's last leaf, whose root is
// lost too: among the file's pages its rows past the files between lie on that one leaf, as a copied leaf's do, and
// none of them shows.
TEST(DamagedChatData, AForeignLeafOfLaterIDsOverALastLeafWhoseRootIsLostShowsNoneOfItsRows)
{
    TempFolder otherAccount;
    writeChatVolume(otherAccount.path(), 1, 2100, 20);
    const std::string other = bulkFile(otherAccount.path(), "DB/message_3.sqlite");
    const std::string otherBytes = readFile(other);
    const std::int64_t latest =
        std::ranges::max(pagesOf(other, "Chat_" + chatHash("wxid_peer0"), "leaf"), {},
                         [&](std::int64_t leaf) { return rowidsOnLeafPage(otherBytes, leaf, 4096).front(); });
    ASSERT_GT(rowidsOnLeafPage(otherBytes, latest, 4096).front(), 2000);
    const std::string table = "Chat_" + chatHash("wxid_peer1");
    for (const auto &[name, condition] : std::initializer_list<std::pair<const char *, const char *>>{
             {"no index", ""}, {"the index behind", "c1MesLocalID > 1500"}, {"the whole index", nullptr}}) {
        const auto write = [&, condition = condition](const std::string &folder) {
            writeChatVolume(folder, 2, 2000, 20);
            if (condition)
                dropIndexEntriesOfPeer1(folder, condition);
        };
        const ShownMessages before = shownWhole(write, "wxid_bulk");
        TempFolder damaged;
        write(damaged.path());
        const std::string file = bulkFile(damaged.path(), "DB/MM.sqlite");
        const std::string bytes = readFile(file);
        const std::int64_t last = leavesInKeyOrder(file, bytes, table).back();
        const std::int64_t lostFrom = rowidsOnLeafPage(bytes, last, 4096).front();
        patchFile(file, (last - 1) * 4096, otherBytes.substr(static_cast<size_t>(latest - 1) * 4096, 4096));
        patchFile(file, (tableRoot(file, table) - 1) * 4096, std::string(4096, '\xa5'));
        expectAsBeforeButALostLeafFromTo(before, damaged.path(), name, lostFrom - 1, 500, 3700);
    }
}

// In trees of three levels, wxid_peer1's middle page between the root and the leaves and wxid_peer0's root lost: the
// leaves that no tree reaches are of two conversations with the same IDs. Those below a page that reads are of the
// tree whose root is lost, those that no page leads to of the stretch the lost middle page covered: every message
// shows as it did, under its own conversation.
TEST(DamagedChatData, TwoLostTreesOfOneDeepFileEachKeepTheirLeaves)
{
    expectADeepTreeThatLeadsIntoTheOthersAsBefore(
        "wxid_peer1's middle page and wxid_peer0's root lost",
        [](const std::string &file, std::int64_t root, std::int64_t otherRoot) {
            const std::int64_t middle = childOf(file, root, cellCountOf(file, root) / 2);
            ASSERT_GE(cellCountOf(file, middle), 3);
            patchFile(file, (middle - 1) * 4096, std::string(4096, '\xa5'));
            patchFile(file, (otherRoot - 1) * 4096, std::string(4096, '\xa5'));
        });
}

// In trees of three levels, the schema's page and wxid_peer1's root lost: its pages between the root and the leaves
// are trees of no name, the first named by the index's messages, the others by their keys, which go on from the first
// one's and which wxid_peer0's table, whose tree reads, holds too. Every message shows as it did.
TEST(DamagedChatData, TheSubtreesOfADeepTreeWhoseRootAndSchemaAreLostAreNamedByTheirKeys)
{
    expectADeepTreeThatLeadsIntoTheOthersAsBefore("wxid_peer1's root and page 1 lost",
                                                  [](const std::string &file, std::int64_t root, std::int64_t) {
                                                      patchFile(file, (root - 1) * 4096, std::string(4096, '\xa5'));
                                                      patchFile(file, 100, std::string(4096 - 100, '\xa5'));
                                                  });
}

// In trees of three levels, wxid_peer1's root and wxid_peer0's middle page between the root and the leaves lost, and a
// leaf of wxid_peer1 overwritten with a copy of wxid_peer0's leaf of the same IDs below that lost page: the two lie
// where each would be its own tree's, and nothing tells which is the copy. Neither conversation shows those IDs; every
// other message shows as it did, under its own conversation.
TEST(DamagedChatData, ALeafCopiedBetweenTwoLostDeepTreesShowsUnderNeither)
{
    const DeepVolume volume;
    const auto &[before, damaged, file, root, otherRoot] = volume;
    const std::int64_t leaf = childOf(file, childOf(file, root, cellCountOf(file, root) - 1), 2);
    const std::string bytes = readFile(file);
    const std::vector<std::int64_t> ids = rowidsOnLeafPage(bytes, leaf, 4096);
    ASSERT_FALSE(ids.empty());
    const std::int64_t twin =
        leafWhoseIds(file, "Chat_" + chatHash("wxid_peer0"), [&](std::int64_t lowest, std::int64_t highest) {
            return lowest == ids.front() && highest == ids.back();
        });
    ASSERT_NE(twin, 0);
    patchFile(file, (leaf - 1) * 4096, bytes.substr(static_cast<size_t>(twin - 1) * 4096, 4096));
    patchFile(file, (childOf(file, otherRoot, cellCountOf(file, otherRoot) / 2) - 1) * 4096, std::string(4096, '\xa5'));
    patchFile(file, (root - 1) * 4096, std::string(4096, '\xa5'));
    const auto map = scanCountingDamage(damaged.path(), "a leaf copied between two lost trees");
    ASSERT_TRUE(map && map->find("wxid_bulk"));
    const ShownMessages after = messagesShown(*map->find("wxid_bulk"));
    expectNothingNewOrChanged(before, after, "a leaf copied between two lost trees");
    for (const char *peer : {"wxid_peer0", "wxid_peer1"})
        for (const auto &[id, deleted] : before.at(peer)) {
            const bool copied = id >= ids.front() && id <= ids.back();
            EXPECT_EQ(after.contains(peer) && after.at(peer).contains(id), !copied) << peer << ":" << id;
        }
    EXPECT_GT(expectEachTextOfItsOwnPeer(*map->find("wxid_bulk"), "a leaf copied between two lost trees"), 3900);
}

// In trees of three levels, the schema's page and both conversations' roots lost: the pages between each root and its
// leaves are trees of no name, and the first of each is named by the index's messages. The keys of the others go on
// from both conversations' rows alike, so that nothing tells whose they are: no message shows under the other
// conversation, and none is made up or changed.
TEST(DamagedChatData, SubtreesWhoseKeysContinueTwoConversationsAreNamedByNeither)
{
    const DeepVolume volume;
    patchFile(volume.file, (volume.root - 1) * 4096, std::string(4096, '\xa5'));
    patchFile(volume.file, (volume.otherRoot - 1) * 4096, std::string(4096, '\xa5'));
    patchFile(volume.file, 100, std::string(4096 - 100, '\xa5'));
    const auto map = scanCountingDamage(volume.damaged.path(), "both roots and page 1 lost");
    ASSERT_TRUE(map && map->find("wxid_bulk"));
    expectNothingNewOrChanged(volume.before, messagesShown(*map->find("wxid_bulk")), "both roots and page 1 lost");
    EXPECT_GT(expectEachTextOfItsOwnPeer(*map->find("wxid_bulk"), "both roots and page 1 lost"), 3900);
}

// In trees of three levels of three conversations, wxid_peer0's root lost, wxid_peer1's middle page between the root
// and the leaves, and wxid_peer2's leaf of the same IDs as a leaf below that page: the leaves left over lie where
// wxid_peer0's and wxid_peer1's lost pages stood, and none where wxid_peer2's lost leaf did, whose page is gone. Only
// that leaf's messages of wxid_peer2 are lost, and no conversation shows another's.
TEST(DamagedChatData, ALeafLeftOverShowsUnderNoConversationWhoseLostPageWasALeaf)
{
    const auto write = [](const std::string &folder) { writeDeepVolumeOf(folder, 3); };
    const ShownMessages before = shownWhole(write, "wxid_bulk");
    TempFolder damaged;
    write(damaged.path());
    const std::string file = bulkFile(damaged.path(), "DB/MM.sqlite");
    const std::string bytes = readFile(file);
    const std::int64_t root = tableRoot(file, "Chat_" + chatHash("wxid_peer1"));
    const std::int64_t middle = childOf(file, root, cellCountOf(file, root) / 2);
    const std::vector<std::int64_t> ids = rowidsOnLeafPage(bytes, childOf(file, middle, 1), 4096);
    ASSERT_FALSE(ids.empty());
    const std::int64_t leaf =
        leafWhoseIds(file, "Chat_" + chatHash("wxid_peer2"), [&](std::int64_t lowest, std::int64_t highest) {
            return lowest == ids.front() && highest == ids.back();
        });
    ASSERT_NE(leaf, 0);
    for (const std::int64_t page : {tableRoot(file, "Chat_" + chatHash("wxid_peer0")), middle, leaf})
        patchFile(file, (page - 1) * 4096, std::string(4096, '\xa5'));
    const std::string name = "three lost pages of three conversations";
    const auto map = scanCountingDamage(damaged.path(), name);
    ASSERT_TRUE(map && map->find("wxid_bulk"));
    ShownMessages after = messagesShown(*map->find("wxid_bulk"));
    const auto lost = [&](const std::string &peer, std::int64_t id) {
        return peer == "wxid_peer2" && id >= ids.front() && id <= ids.back();
    };
    for (const auto &[peer, messages] : before)
        for (const auto &[id, deleted] : messages)
            if (!lost(peer, id)) {
                EXPECT_TRUE(after.contains(peer) && after.at(peer).contains(id) && after.at(peer).at(id) == deleted)
                    << peer << ":" << id << (deleted ? " deleted" : " live");
            }
    // The lost leaf's index entries may show as deleted messages.
    std::erase_if(after["wxid_peer2"],
                  [&](const auto &shown) { return lost("wxid_peer2", shown.first) && shown.second; });
    expectNothingNewOrChanged(before, after, name);
    EXPECT_GT(expectEachTextOfItsOwnPeer(*map->find("wxid_bulk"), name), 5800);
}
