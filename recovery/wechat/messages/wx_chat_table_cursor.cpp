#include "recovery/wechat/messages/wx_chat_table_cursor.h"

#include "recovery/backup/sqlite_db.h"

#include <algorithm>

std::unique_ptr<WxChatTableCursor> WxChatTableCursor::create(const WxChatTable *table, Columns columns,
                                                             std::int32_t from, std::int32_t to)
{
    if (!table || table->ranges.empty())
        return nullptr;
    return std::unique_ptr<WxChatTableCursor>(new WxChatTableCursor(*table, columns, from, to));
}

void WxChatTableCursor::buildStatement(const WxMsgRange &range)
{
    const char *select = m_columns == Columns::IdOnly ? "SELECT MesLocalID FROM " : "SELECT * FROM ";
    m_statement = std::make_unique<SQLite::Statement>(
        range.db->database(),
        select + quotedIdentifier(m_table.name) + " WHERE MesLocalID >= ? AND MesLocalID <= ? ORDER BY MesLocalID");
    m_statement->bind(1, std::max(m_from, range.minId));
    m_statement->bind(2, std::min(m_to, range.maxId));
}

bool WxChatTableCursor::next()
{
    while (m_index < m_table.ranges.size()) {
        const WxMsgRange &range = m_table.ranges[m_index];
        if (!m_statement) {
            // Later ranges lie higher still.
            if (range.minId > m_to)
                break;
            if (range.maxId < m_from) {
                ++m_index;
                continue;
            }
            buildStatement(range);
        }
        if (m_statement->executeStep())
            return true;
        m_statement.reset();
        ++m_index;
    }
    m_index = m_table.ranges.size();
    return false;
}
