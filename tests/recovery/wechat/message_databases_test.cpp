#include "common/paths.h"
#include "recovery/backup/sqlite_db.h"
#include "recovery/wechat/messages/wx_chat_table_cursor.h"
#include "recovery/wechat/messages/wx_msg_dbs.h"
#include "tests/support/files.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

const std::string peerHash(32, 'a');
const std::string chatTable = "Chat_" + peerHash;
// Passes the name check and would break a statement that pasted it in.
const std::string hostileTable = "Chat_a'\" OR 1=1; --aaaaaaaaaaaaaaaaaa";

void execute(const std::string &path, const std::string &sql)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char *error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

void writeChatTable(const std::string &path, const std::string &table, int first, int last, std::int64_t time)
{
    std::string sql = "CREATE TABLE " + quotedIdentifier(table) +
                      "(MesLocalID INTEGER PRIMARY KEY, CreateTime INTEGER, Des INTEGER, Type INTEGER, Message TEXT);"
                      "BEGIN;";
    for (int id = first; id <= last; ++id)
        sql += "INSERT INTO " + quotedIdentifier(table) + " VALUES(" + std::to_string(id) + ", " +
               std::to_string(time + id) + ", 1, 1, 'm" + std::to_string(id) + "');";
    execute(path, sql + "COMMIT;");
}

template <typename Cursor>
std::vector<int> walk(std::unique_ptr<Cursor> cursor)
{
    std::vector<int> ids;
    while (cursor && cursor->next())
        ids.push_back(columnInt(cursor->row(), "MesLocalID", -1));
    return ids;
}

std::vector<int> walkIds(WxChatTable *table)
{
    return walk(WxMsgDbTeam::QryHelper::create(table));
}

std::vector<int> walkRows(WxChatTable *table, int from = INT32_MIN, int to = INT32_MAX)
{
    return walk(WxMsgDbTeam::QryRangeHelper::create(table, from, to));
}

/// The latest time of the rows the walk gives; 0 without rows.
std::int64_t lastTime(WxChatTable *table)
{
    std::int64_t latest = 0;
    for (auto cursor = WxMsgDbTeam::QryHelper::create(table); cursor && cursor->next();)
        latest = std::max(latest, cursor->createTime());
    return latest;
}

std::vector<std::pair<int, int>> bounds(const WxChatTable &table)
{
    std::vector<std::pair<int, int>> result;
    for (const WxMsgRange &range : table.ranges)
        result.emplace_back(range.minId, range.maxId);
    return result;
}

} // namespace

TEST(WxChatTable, SettlesOverlappingRanges)
{
    const struct {
        std::vector<std::pair<int, int>> loaded;
        std::vector<std::pair<int, int>> settled;
    } cases[] = {
        {{{400, 900}, {1, 500}}, {{1, 500}, {501, 900}}},
        {{{1, 100}, {50, 80}, {60, 200}}, {{1, 100}, {101, 200}}},
        {{{5, 9}, {0, 0}}, {{0, 0}, {5, 9}}},
    };
    for (const auto &testCase : cases) {
        WxChatTable table;
        for (const auto &[minId, maxId] : testCase.loaded)
            table.ranges.push_back({nullptr, minId, maxId});
        table.trimRanges();
        EXPECT_EQ(bounds(table), testCase.settled);
    }
}

TEST(WxMsgDbs, AnswersEveryIdOnceAcrossDatabases)
{
    TempFolder backup;
    const std::string prefix = "Documents/" + std::string(32, 'b') + "/";
    const auto resolve = [&](const std::string &relative) { return backup.path(relative); };
    createParentDirectories(backup.path(prefix + "DB/"));
    writeChatTable(backup.path(prefix + "DB/MM.sqlite"), chatTable, 1, 500, 1000);
    writeChatTable(backup.path(prefix + "DB/message_1.sqlite"), chatTable, 400, 900, 5000);
    writeChatTable(backup.path(prefix + "DB/message_1.sqlite"), "Chat_" + std::string(32, 'e'), 1, 0, 0);
    writeChatTable(backup.path(prefix + "DB/message_1.sqlite"), "Chat_" + std::string(31, 'e'), 1, 3, 0);
    writeChatTable(backup.path(prefix + "DB/message_2.sqlite"), hostileTable, 1, 2, 0);
    backup.write(prefix + "DB/message_3.sqlite", "not a database");
    const auto before = folderContents(backup.path());

    WxMsgDbTeam::MSGDBS dbs;
    dbs.load(prefix, resolve);
    ASSERT_EQ(hostileTable.size(), 37u);
    ASSERT_EQ(dbs.tables().size(), 3u);
    WxChatTable *table = dbs.table(chatTable);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(bounds(*table), (std::vector<std::pair<int, int>>{{1, 500}, {501, 900}}));
    EXPECT_EQ(lastTime(table), 5900);

    const std::vector<int> ids = walkIds(table);
    ASSERT_EQ(ids.size(), 900u);
    for (size_t i = 0; i < ids.size(); ++i)
        ASSERT_EQ(ids[i], static_cast<int>(i) + 1);
    EXPECT_EQ(walkRows(table, 498, 503), (std::vector<int>{498, 499, 500, 501, 502, 503}));
    EXPECT_TRUE(walkRows(table, 10, 9).empty());
    EXPECT_EQ(walkRows(dbs.table(hostileTable)), (std::vector<int>{1, 2}));

    WxChatTable *empty = dbs.table("Chat_" + std::string(32, 'e'));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(bounds(*empty), (std::vector<std::pair<int, int>>{{0, 0}}));
    EXPECT_TRUE(walkIds(empty).empty());
    EXPECT_EQ(lastTime(empty), 0);

    table->claimed = true;
    std::vector<std::string> unclaimed;
    dbs.forEachUnclaimedTable([&](const std::string &md5) { unclaimed.push_back(md5); });
    EXPECT_EQ(unclaimed.size(), 2u);
    EXPECT_EQ(std::ranges::count(unclaimed, std::string(32, 'e')), 1);
    EXPECT_EQ(WxMsgDbTeam::QryHelper::create(nullptr), nullptr);
    EXPECT_EQ(WxMsgDbTeam::QryRangeHelper::create(nullptr, 1, 2), nullptr);
    EXPECT_EQ(folderContents(backup.path()), before);
}

// Two sound files may both hold a stretch of a conversation, one of them lacking a message that the other keeps and
// the other holding a message edited since: the file whose stretch starts lowest still answers for its whole range.
TEST(WxMsgDbs, AnOverlapOfTwoSoundFilesWithAnEditedMessageIsAnsweredByTheFileThatStartsLowest)
{
    TempFolder backup;
    const std::string prefix = "Documents/" + std::string(32, 'b') + "/";
    createParentDirectories(backup.path(prefix + "DB/"));
    const std::string older = backup.path(prefix + "DB/MM.sqlite");
    const std::string newer = backup.path(prefix + "DB/message_1.sqlite");
    writeChatTable(older, chatTable, 1, 500, 1000);
    writeChatTable(newer, chatTable, 400, 900, 1000);
    const std::string table = quotedIdentifier(chatTable);
    execute(older, "DELETE FROM " + table + " WHERE MesLocalID = 400;");
    execute(newer, "DELETE FROM " + table +
                       " WHERE MesLocalID = 420;"
                       "UPDATE " +
                       table + " SET Message = 'edited' WHERE MesLocalID = 450;");

    WxMsgDbTeam::MSGDBS dbs;
    dbs.load(prefix, [&](const std::string &relative) { return backup.path(relative); });
    WxChatTable *settled = dbs.table(chatTable);
    ASSERT_NE(settled, nullptr);
    EXPECT_EQ(bounds(*settled), (std::vector<std::pair<int, int>>{{1, 500}, {501, 900}}));
    const std::vector<int> ids = walkIds(settled);
    EXPECT_EQ(ids.size(), 899u);
    EXPECT_EQ(std::ranges::count(ids, 420), 1);
    EXPECT_TRUE(settled->doubtful.empty());
}
