#include "recovery/wechat/messages/wx_chat_carving.h"

#include "recovery/backup/carving/recover_table_rows.h"

#include <algorithm>

using SqliteRecovery::bigEndianToInt32;
using SqliteRecovery::bigEndianToInt64;

void fillChatMsgField(const SqliteRecovery::ColumnFeatures &column,
                      const SqliteRecovery::TableRecoveryBase::RcvyField &field, WxChatMsg &message)
{
    const std::string &name = column.name;
    if (name == "CreateTime")
        message.CreateTime = bigEndianToInt64(field.value);
    else if (name == "Des")
        message.Des = bigEndianToInt32(field.value);
    else if (name == "MesLocalID")
        message.MesLocalID = bigEndianToInt32(field.value);
    else if (name == "Message")
        message.Message = std::string(field.value);
    else if (name == "Type")
        message.Type = bigEndianToInt32(field.value);
}

bool markChatMsgRecovered(const SqliteRecovery::TableRecoveryBase &, const SqliteRecovery::TableRecoveryBase::RcvyRow &,
                          WxChatMsg &message)
{
    message.deleted = true;
    return true;
}

std::vector<WxChatMsg> carveChatMessageTable(const std::string &databasePath, const std::string &tableName)
{
    // A file that does not load has nothing to carve; opening it with SQLite anyway could create it.
    SqliteRecovery::Database database;
    if (!database.load(databasePath))
        return {};
    std::vector<WxChatMsg> messages;
    recoverTableRows<WxChatMsg>(database, tableName, messages, fillChatMsgField, markChatMsgRecovered);
    std::ranges::stable_sort(messages, {}, &WxChatMsg::CreateTime);
    return messages;
}
