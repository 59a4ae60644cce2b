#include "recovery/backup/carving/chat_table_carving.h"
#include "tests/support/files.h"
#include "tests/support/sqlite_files.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>
#include <tuple>

using namespace SqliteRecovery;

namespace {

constexpr int messageCount = 100;
constexpr int firstTime = 1700000000;

using Message = std::tuple<std::string, std::int64_t, std::int64_t, std::int64_t>; // text, time, local ID, user

bool isDeletedMessage(int i)
{
    return i % 5 == 2;
}

Message message(int i)
{
    return {"message " + std::to_string(i) + " 你好", firstTime + i, i, 2 + i % 3};
}

struct Layout {
    const char *name;
    bool older;
    const char *create;
    const char *pattern;
    const char *table;
    std::array<const char *, 4> columns; // text, time, local ID, user
};

const Layout layouts[] = {
    {"older",
     true,
     "CREATE VIRTUAL TABLE fts_message_table_3 USING fts4(usernameid, MesLocalID, CreateTime, Message, "
     "reservedInt, reservedText)",
     "fts_message_table_0_content",
     "fts_message_table_3",
     {"c3Message", "c2CreateTime", "c1MesLocalID", "c0usernameid"}},
    {"fts5",
     false,
     "CREATE VIRTUAL TABLE fts5_message_table_1 USING fts5(text, time, localid, reservedInt, reservedText, "
     "userid)",
     "fts5_message_table_0_content",
     "fts5_message_table_1",
     {"c0", "c1", "c2", "c5"}},
};

std::string insertMessage(const Layout &layout, const Message &m)
{
    const auto &[text, time, localId, user] = m;
    const std::string older =
        std::to_string(user) + "," + std::to_string(localId) + "," + std::to_string(time) + ",'" + text + "',0,NULL";
    const std::string fts5 =
        "'" + text + "'," + std::to_string(time) + "," + std::to_string(localId) + ",0,NULL," + std::to_string(user);
    return "INSERT INTO " + std::string(layout.table) + "(rowid, " +
           (layout.older ? "usernameid, MesLocalID, CreateTime, Message, reservedInt, reservedText"
                         : "text, time, localid, reservedInt, reservedText, userid") +
           ") VALUES(" + std::to_string(localId) + "," + (layout.older ? older : fts5) + ");";
}

std::string messageDatabase(const Layout &layout)
{
    std::string sql = std::string(layout.create) + "; CREATE TABLE other(a); INSERT INTO other VALUES(1); BEGIN;";
    for (int i = 1; i <= messageCount; ++i)
        sql += insertMessage(layout, message(i));
    // Deleted entries that do not qualify: an empty text, a time of one byte.
    sql += insertMessage(layout, {"", firstTime, 120, 2}) + insertMessage(layout, {"short time", 5, 121, 2});
    sql += "COMMIT; BEGIN;";
    for (int i = 1; i <= messageCount; ++i) {
        if (isDeletedMessage(i))
            sql += "DELETE FROM " + std::string(layout.table) + " WHERE rowid = " + std::to_string(i) + ";";
    }
    return sql + "DELETE FROM " + layout.table + " WHERE rowid IN (120, 121); COMMIT;";
}

std::int64_t pageOfTable(const std::string &path, const std::string &table)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *query = nullptr;
    sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE name = ?", -1, &query, nullptr);
    sqlite3_bind_text(query, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    const std::int64_t page = sqlite3_step(query) == SQLITE_ROW ? sqlite3_column_int64(query, 0) : 0;
    sqlite3_finalize(query);
    sqlite3_close(db);
    return page;
}

} // namespace

TEST(ChatCarving, RecoversDeletedMessagesOfBothLayouts)
{
    for (const Layout &layout : layouts) {
        TempFolder folder;
        const std::string path = folder.path("fts_message.db");
        execute(path, messageDatabase(layout));
        const auto before = folderContents(folder.path());

        Database db;
        ASSERT_TRUE(db.load(path)) << layout.name;
        const auto table = recoverTable(db, layout.pattern);
        ASSERT_TRUE(table) << layout.name;
        const auto *messages = dynamic_cast<const TWX_fts_message_table_x_content *>(table.get());
        ASSERT_TRUE(messages) << layout.name;
        std::array<int, 4> columns{};
        for (size_t i = 0; i < columns.size(); ++i)
            columns[i] = table->columnNumber(layout.columns[i]);

        std::set<Message> found;
        for (const auto &row : table->rows()) {
            const auto *text = row.field(columns[0]), *time = row.field(columns[1]), *id = row.field(columns[2]),
                       *user = row.field(columns[3]);
            ASSERT_TRUE(text && time && id && user) << layout.name;
            found.insert({std::string(text->value), bigEndianToInt64(time->value), bigEndianToInt64(id->value),
                          bigEndianToInt64(user->value)});
            EXPECT_EQ(messages->tableOfPage(row.pageNo), layout.older ? 3 : -1) << layout.name;
        }
        std::set<Message> deleted;
        for (int i = 1; i <= messageCount; ++i) {
            if (isDeletedMessage(i))
                deleted.insert(message(i));
        }
        EXPECT_EQ(found, deleted) << layout.name;
        EXPECT_EQ(folderContents(folder.path()), before) << layout.name;
    }
}

TEST(ChatCarving, RecoversOnlyPlausibleUserRows)
{
    TempFolder folder;
    const std::string path = folder.path("fts_message.db");
    std::string sql = "CREATE TABLE fts_username_id(preCursorMesId INTEGER, nextCursorMesId INTEGER, tableid INTEGER, "
                      "validflag INTEGER, usernameid INTEGER PRIMARY KEY, UsrName TEXT); BEGIN;";
    const auto insert = [&](int id, int pre, int table, const std::string &name) {
        sql += "INSERT INTO fts_username_id VALUES(" + std::to_string(pre) + "," + std::to_string(300 + id) + "," +
               std::to_string(table) + ",1," + std::to_string(id) + ",'" + name + "');";
    };
    // Deleted and implausible: 20 by its table number, 25 by a next cursor before its previous one, 30 by its name.
    for (int id = 1; id <= 40; ++id)
        insert(id, id == 25 ? 900 : 2 + id, id == 20 ? 12 : 3,
               id == 30 ? "bad name30" : "wxid_user" + std::to_string(id));
    execute(path, sql + "COMMIT; DELETE FROM fts_username_id WHERE usernameid IN (10, 20, 25, 30);");

    Database db;
    ASSERT_TRUE(db.load(path));
    const auto table = recoverTable(db, "fts_username_id");
    ASSERT_TRUE(table);
    const int next = table->columnNumber("nextCursorMesId"), tableId = table->columnNumber("tableid"),
              name = table->columnNumber("UsrName");
    std::set<std::tuple<std::string, std::int64_t, std::int64_t>> found;
    for (const auto &row : table->rows()) {
        ASSERT_TRUE(row.field(next) && row.field(tableId) && row.field(name));
        found.insert({std::string(row.field(name)->value), bigEndianToInt64(row.field(next)->value),
                      bigEndianToInt64(row.field(tableId)->value)});
    }
    EXPECT_EQ(found, (std::set<std::tuple<std::string, std::int64_t, std::int64_t>>{{"wxid_user10", 310, 3}}));
}

TEST(ChatCarving, MapsTheContentTablePagesAndEndsOnALoopingTree)
{
    TempFolder folder;
    const std::string path = folder.path("fts_message.db");
    std::string sql = "PRAGMA page_size=1024;" + std::string(layouts[0].create) + "; CREATE TABLE other(a); BEGIN;";
    for (int i = 1; i <= 400; ++i)
        sql += insertMessage(layouts[0], message(i)) + "INSERT INTO other VALUES(hex(randomblob(20)));";
    execute(path, sql + "COMMIT; DELETE FROM fts_message_table_3 WHERE rowid = 7;");
    const std::int64_t root = pageOfTable(path, "fts_message_table_3_content");
    const std::int64_t otherRoot = pageOfTable(path, "other");

    Database db;
    ASSERT_TRUE(db.load(path));
    ASSERT_EQ(db.pageType(root), 5) << "The table spans several pages";
    auto table = createFtsMessageRecovery(db, "fts_message_table_0_content");
    ASSERT_TRUE(table && table->open());
    const std::int64_t leaf = db.bigEndianAt(db.pageStart(root) + 8, 4);
    EXPECT_EQ(table->tableOfPage(root), 3);
    EXPECT_EQ(table->tableOfPage(leaf), 3);
    EXPECT_EQ(table->tableOfPage(otherRoot), -1);
    EXPECT_FALSE(createFtsMessageRecovery(db, "fts_message_table_0_missing"));
    EXPECT_FALSE(createTableRecovery(db, "messages"));
    const auto missingUsers = recoverTable(db, "fts_username_id");
    ASSERT_TRUE(missingUsers);
    EXPECT_TRUE(missingUsers->rows().empty());

    // The right-most child points back at the root, the first cell's child far outside the file.
    const std::int64_t firstCell = db.bigEndianAt(db.pageStart(root) + 12, 2);
    patchFile(path, db.pageStart(root) + 8, bigEndian(static_cast<std::uint32_t>(root), 4));
    patchFile(path, db.pageStart(root) + firstCell, bigEndian(0x7fffffff, 4));
    Database looping;
    ASSERT_TRUE(looping.load(path));
    table = createFtsMessageRecovery(looping, "fts_message_table_0_content");
    ASSERT_TRUE(table && table->open());
    EXPECT_EQ(table->tableOfPage(root), 3);
    EXPECT_EQ(table->tableOfPage(0x7fffffff), -1);
}
