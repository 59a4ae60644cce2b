#include "recovery/wechat/messages/wx_chat_table.h"

#include "recovery/backup/sqlite_db.h"
#include "recovery/wechat/keyed_row_walk.h"

#include <algorithm>

std::string WxChatTable::idOrderedQuery(const std::string &columns, const std::string &table)
{
    return "SELECT MesLocalID" + columns + " FROM " + quotedIdentifier(table) +
           " WHERE MesLocalID >= ? AND MesLocalID <= ? ORDER BY MesLocalID";
}

std::int64_t WxChatTable::lastCreateTime() const
{
    std::int64_t latest = 0;
    for (const WxMsgRange &range : ranges) {
        try {
            SQLite::Statement query(range.db->database(), "SELECT MAX(CreateTime) FROM " + quotedIdentifier(name));
            if (query.executeStep())
                latest = std::max<std::int64_t>(latest, query.getColumn(0).getInt64());
        } catch (const SQLite::Exception &error) {
            if (KeyedRowWalk::isDamage(error))
                latest = std::max(latest, lastCreateTimeAround(range));
            // Otherwise the latest time found so far stands.
        }
    }
    return latest;
}

std::int64_t WxChatTable::lastCreateTimeAround(const WxMsgRange &range) const
{
    std::int64_t latest = 0;
    try {
        KeyedRowWalk walk(range.db->database(), idOrderedQuery(", CreateTime", name), range.minId, range.maxId);
        while (walk.next())
            latest = std::max(latest, walk.row().getColumn(1).getInt64());
    } catch (const std::exception &) {
        // The latest time read so far stands.
    }
    return latest;
}

void WxChatTable::trimRanges()
{
    std::ranges::stable_sort(ranges, {}, &WxMsgRange::minId);
    size_t i = 1;
    while (i < ranges.size()) {
        const WxMsgRange &previous = ranges[i - 1];
        WxMsgRange &current = ranges[i];
        if (previous.maxId < current.minId) {
            ++i;
        } else if (previous.maxId < current.maxId) {
            current.minId = previous.maxId + 1;
            ++i;
        } else {
            ranges.erase(ranges.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}
