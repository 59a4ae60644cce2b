#include "recovery/wechat/messages/wx_chat_table_cursor.h"

#include "recovery/backup/sqlite_db.h"

#include <algorithm>

namespace {

/// One range's rows with lowest <= MesLocalID <= highest, in ID order; the range's own IDs bound them too.
std::unique_ptr<KeyedRowWalk> rangeStatement(const char *columns, const WxChatTable &table, const WxMsgRange &range,
                                             std::int32_t lowest, std::int32_t highest)
{
    return std::make_unique<KeyedRowWalk>(range.db->database(), WxChatTable::idOrderedQuery(columns, table.name),
                                          std::max(lowest, range.minId), std::min(highest, range.maxId));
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

std::unique_ptr<KeyedRowWalk> QryHelper::buildStatement(const WxChatTable &table, const WxMsgRange &range,
                                                        std::int32_t lowest, std::int32_t highest)
{
    return rangeStatement(", CreateTime", table, range, lowest, highest);
}

std::unique_ptr<QryRangeHelper> QryRangeHelper::create(const WxChatTable *table, std::int32_t from, std::int32_t to)
{
    return walkable(table) ? std::unique_ptr<QryRangeHelper>(new QryRangeHelper(*table, from, to)) : nullptr;
}

std::unique_ptr<KeyedRowWalk> QryRangeHelper::buildStatement(const WxChatTable &table, const WxMsgRange &range,
                                                             std::int32_t lowest, std::int32_t highest)
{
    return rangeStatement(", *", table, range, lowest, highest);
}

} // namespace WxMsgDbTeam
