#include "recovery/wechat/messages/wx_chat_table_cursor.h"

#include "recovery/backup/sqlite_db.h"

#include <algorithm>

namespace {

/// One range's rows with lowest <= MesLocalID <= highest, in ID order; the range's own IDs bound them too.
std::unique_ptr<SQLiteStatementEx> rangeStatement(const char *select, const WxChatTable &table, const WxMsgRange &range,
                                                  std::int32_t lowest, std::int32_t highest)
{
    auto statement = std::make_unique<SQLiteStatementEx>(
        range.db->database(),
        select + quotedIdentifier(table.name) + " WHERE MesLocalID >= ? AND MesLocalID <= ? ORDER BY MesLocalID");
    statement->bind(1, std::max(lowest, range.minId));
    statement->bind(2, std::min(highest, range.maxId));
    return statement;
}

bool walkable(const WxChatTable *table)
{
    return table && !table->ranges.empty();
}

} // namespace

namespace WxMsgDbTeam {

std::unique_ptr<QryHelper> QryHelper::create(const WxChatTable *table)
{
    return walkable(table) ? std::unique_ptr<QryHelper>(new QryHelper(*table)) : nullptr;
}

std::unique_ptr<SQLiteStatementEx> QryHelper::buildStatement(const WxChatTable &table, const WxMsgRange &range,
                                                             std::int32_t lowest, std::int32_t highest)
{
    return rangeStatement("SELECT MesLocalID FROM ", table, range, lowest, highest);
}

std::unique_ptr<QryRangeHelper> QryRangeHelper::create(const WxChatTable *table, std::int32_t from, std::int32_t to)
{
    return walkable(table) ? std::unique_ptr<QryRangeHelper>(new QryRangeHelper(*table, from, to)) : nullptr;
}

std::unique_ptr<SQLiteStatementEx> QryRangeHelper::buildStatement(const WxChatTable &table, const WxMsgRange &range,
                                                                  std::int32_t lowest, std::int32_t highest)
{
    return rangeStatement("SELECT * FROM ", table, range, lowest, highest);
}

} // namespace WxMsgDbTeam
