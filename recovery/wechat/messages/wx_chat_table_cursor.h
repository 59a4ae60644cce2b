#pragma once

// Walks one conversation's rows over all the databases that hold its message table, in ID order.

#include "recovery/wechat/messages/wx_chat_table.h"

#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <memory>

/// A cursor over a message table's rows with from <= MesLocalID <= to, range by range. `next` stands it on the next
/// row, read through `row()` with the named-column getters; it throws what the database layer throws.
class WxChatTableCursor
{
public:
    enum class Columns { IdOnly, All };

    /// Null when there is no table or it has no ranges.
    [[nodiscard]] static std::unique_ptr<WxChatTableCursor>
    create(const WxChatTable *table, Columns columns, std::int32_t from = INT32_MIN, std::int32_t to = INT32_MAX);

    /// False once the rows are exhausted; the cursor must not be used after that.
    bool next();

    [[nodiscard]] SQLite::Statement &row() { return *m_statement; }

private:
    WxChatTableCursor(const WxChatTable &table, Columns columns, std::int32_t from, std::int32_t to)
        : m_table(table), m_columns(columns), m_from(from), m_to(to)
    {
    }

    /// Prepares the statement of one range, on that range's database.
    void buildStatement(const WxMsgRange &range);

    const WxChatTable &m_table;
    Columns m_columns;
    std::int32_t m_from;
    std::int32_t m_to;
    size_t m_index = 0;
    std::unique_ptr<SQLite::Statement> m_statement;
};

namespace WxMsgDbTeam {

/// The local IDs of a message table, each once, ascending over its databases.
struct QryHelper {
    [[nodiscard]] static std::unique_ptr<WxChatTableCursor> create(const WxChatTable *table)
    {
        return WxChatTableCursor::create(table, WxChatTableCursor::Columns::IdOnly);
    }
};

/// The whole rows of a message table with from <= MesLocalID <= to.
struct QryRangeHelper {
    [[nodiscard]] static std::unique_ptr<WxChatTableCursor> create(const WxChatTable *table, std::int32_t from,
                                                                   std::int32_t to)
    {
        return WxChatTableCursor::create(table, WxChatTableCursor::Columns::All, from, to);
    }
};

} // namespace WxMsgDbTeam
