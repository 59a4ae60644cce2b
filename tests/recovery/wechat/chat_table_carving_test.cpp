#include "recovery/backup/carving/recover_table_rows.h"
#include "recovery/backup/carving/twx_mm_usr_n_md5.h"
#include "recovery/wechat/messages/wx_chat_carving.h"
#include "tests/support/files.h"
#include "tests/support/sqlite_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>

namespace {

const std::string chatTable = "Chat_0123456789abcdef0123456789abcdef";
constexpr int messageCount = 60;
constexpr std::int64_t firstTime = 1700000000;

bool isDeleted(int id)
{
    return id % 4 == 1;
}

struct Sent {
    std::string text;
    std::int64_t time;
    int des;
    int type;
};

// Later messages get earlier times, so that the carving's order by time is not the file's order.
Sent sent(int id)
{
    return {"第" + std::to_string(id) + "条消息：你好，世界 🌏", firstTime + (messageCount - id) * 61, id % 2,
            id % 3 == 0 ? 10000 : 1};
}

std::string messageDatabase()
{
    std::string sql = "CREATE TABLE " + chatTable +
                      " (MesLocalID INTEGER PRIMARY KEY AUTOINCREMENT, MesSvrID INTEGER DEFAULT 0, "
                      "CreateTime INTEGER DEFAULT 0, Message TEXT, Status INTEGER DEFAULT 0, "
                      "ImgStatus INTEGER DEFAULT 0, Type INTEGER, Des INTEGER, TableVer INTEGER DEFAULT 1); BEGIN;";
    for (int id = 1; id <= messageCount; ++id) {
        const Sent m = sent(id);
        sql += "INSERT INTO " + chatTable + " (MesLocalID, MesSvrID, CreateTime, Message, Status, Type, Des) VALUES(" +
               std::to_string(id) + ", " + std::to_string(9000000000LL + id) + ", " + std::to_string(m.time) + ", '" +
               m.text + "', 2, " + std::to_string(m.type) + ", " + std::to_string(m.des) + ");";
    }
    sql += "COMMIT; DELETE FROM " + chatTable + " WHERE MesLocalID % 4 = 1;";
    return sql;
}

} // namespace

TEST(ChatTableCarving, GivesDeletedMessagesBackWithTheirTextMarkedDeleted)
{
    TempFolder folder;
    const std::string path = folder.path("MM.sqlite");
    execute(path, messageDatabase());
    const auto before = folderContents(folder.path());

    SqliteRecovery::Database db;
    ASSERT_TRUE(db.load(path));
    std::vector<WxChatMsg> carved;
    recoverTableRows<WxChatMsg>(db, chatTable, carved, fillChatMsgField, markChatMsgRecovered);

    // The text identifies the message: its time, direction and type must come with it.
    std::map<std::string, Sent> expected;
    for (int id = 1; id <= messageCount; ++id) {
        if (isDeleted(id))
            expected.emplace(sent(id).text, sent(id));
    }
    std::map<std::string, const WxChatMsg *> found;
    for (const WxChatMsg &message : carved) {
        EXPECT_TRUE(message.deleted) << message.Message;
        const auto wanted = expected.find(message.Message);
        if (wanted == expected.end())
            continue;
        found.emplace(message.Message, &message);
        EXPECT_EQ(message.CreateTime, wanted->second.time) << message.Message;
        EXPECT_EQ(message.Des, wanted->second.des) << message.Message;
        EXPECT_EQ(message.Type, wanted->second.type) << message.Message;
    }
    EXPECT_GE(found.size() * 100, expected.size() * 90) << found.size() << " of " << expected.size();

    const std::vector<WxChatMsg> sorted = carveChatMessageTable(path, chatTable);
    EXPECT_EQ(sorted.size(), carved.size());
    EXPECT_TRUE(std::ranges::is_sorted(sorted, {}, &WxChatMsg::CreateTime));
    EXPECT_EQ(folderContents(folder.path()), before);
}

TEST(ChatTableCarving, EachCarvedRecordStartsFromAFreshObject)
{
    TempFolder folder;
    const std::string path = folder.path("MM.sqlite");
    execute(path, messageDatabase());
    SqliteRecovery::Database db;
    ASSERT_TRUE(db.load(path));

    // The columns that filled each record, and how many fields did: what is left over from the record before, kept
    // or not, would show twice, or in a count that the columns do not add up to.
    struct Filled {
        std::vector<std::string> columns;
        int fields = 0;
    };
    std::vector<Filled> carved;
    recoverTableRows<Filled>(
        db, chatTable, carved,
        [](const SqliteRecovery::ColumnFeatures &column, const SqliteRecovery::TableRecoveryBase::RcvyField &,
           Filled &filled) {
            filled.columns.push_back(column.name);
            ++filled.fields;
        },
        [](const SqliteRecovery::TableRecoveryBase &, const SqliteRecovery::TableRecoveryBase::RcvyRow &,
           Filled &filled) { return std::ranges::find(filled.columns, "Message") != filled.columns.end(); });
    ASSERT_GE(carved.size(), 2u);
    for (Filled &filled : carved) {
        EXPECT_EQ(std::ranges::count(filled.columns, "Message"), 1);
        EXPECT_EQ(filled.fields, static_cast<int>(filled.columns.size()));
        std::ranges::sort(filled.columns);
        EXPECT_EQ(std::ranges::adjacent_find(filled.columns), filled.columns.end());
    }
}

TEST(ChatTableCarving, TheTableFactoryKnowsMessageTablesByTheirPrefix)
{
    TempFolder folder;
    const std::string path = folder.path("MM.sqlite");
    execute(path, messageDatabase());
    SqliteRecovery::Database db;
    ASSERT_TRUE(db.load(path));
    EXPECT_TRUE(dynamic_cast<TWX_MM_usrNMd5 *>(createTableRecovery(db, chatTable).get()));
    EXPECT_FALSE(dynamic_cast<TWX_MM_usrNMd5 *>(createTableRecovery(db, "chat_" + chatTable.substr(5)).get()));
}

TEST(ChatTableCarving, AFileThatDoesNotLoadGivesNothingAndIsNotCreated)
{
    TempFolder folder;
    EXPECT_TRUE(carveChatMessageTable(folder.path("missing.sqlite"), chatTable).empty());
    EXPECT_FALSE(QFile::exists(folder.qpath("missing.sqlite")));
    EXPECT_TRUE(carveChatMessageTable(folder.write("garbage", std::string(4096, 'x')), chatTable).empty());
}
