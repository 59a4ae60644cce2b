#include "recovery/wechat/fts/wx_fts_cursor.h"

#include "recovery/backup/sqlite_db.h"

#include <algorithm>

std::unique_ptr<WxFtsCursor> WxFtsCursor::create(WxFtsTables &tables, Mode mode, std::int32_t from, std::int32_t to)
{
    if (tables.empty() || !tables.db())
        return nullptr;
    return std::unique_ptr<WxFtsCursor>(new WxFtsCursor(tables, mode, from, to));
}

void WxFtsCursor::prepare(const FtsMsgTable &table)
{
    const std::string id = quotedIdentifier(table.mesLocalIdColumn);
    const std::string user = quotedIdentifier(table.userIdColumn);
    const std::string from = " FROM " + quotedIdentifier(table.name) + " WHERE " + id;
    // 64-bit bounds: a stretch at the 32-bit limits must not wrap around.
    if (m_mode == Mode::Between) {
        const bool bounded = m_to >= 1;
        m_statement = std::make_unique<SQLite::Statement>(
            m_tables.db()->database(), "SELECT " + quotedIdentifier(table.createTimeColumn) + ", " + id + from +
                                           " > ?" + (bounded ? " AND " + id + " < ?" : std::string()) + " AND " + user +
                                           " = ? ORDER BY " + id);
        int position = 0;
        m_statement->bind(++position, std::max<std::int64_t>(m_from, std::int64_t{table.minId} - 1));
        if (bounded)
            m_statement->bind(++position, std::min<std::int64_t>(m_to, std::int64_t{table.maxId} + 1));
        m_statement->bind(++position, m_tables.usernameid());
    } else {
        m_statement = std::make_unique<SQLite::Statement>(m_tables.db()->database(), "SELECT *" + from + " >= ? AND " +
                                                                                         id + " <= ? AND " + user +
                                                                                         " = ? ORDER BY " + id);
        m_statement->bind(1, std::max(m_from, table.minId));
        m_statement->bind(2, std::min(m_to, table.maxId));
        m_statement->bind(3, m_tables.usernameid());
    }
}

bool WxFtsCursor::next()
{
    auto &tables = m_tables.tables();
    while (m_index < tables.size()) {
        if (!m_statement)
            prepare(tables[m_index]);
        if (m_statement->executeStep()) {
            // An entry counted without an upper bound must also be found by a bounded read of its ID.
            if (m_mode == Mode::Between)
                tables[m_index].maxId = std::max(tables[m_index].maxId, mesLocalId());
            return true;
        }
        m_statement.reset();
        ++m_index;
    }
    return false;
}

std::int32_t WxFtsCursor::mesLocalId()
{
    return columnInt(*m_statement, m_tables.tables()[m_index].mesLocalIdColumn, 0);
}

std::int64_t WxFtsCursor::createTime()
{
    return columnInt64(*m_statement, m_tables.tables()[m_index].createTimeColumn, 0);
}

std::string WxFtsCursor::message()
{
    return columnText(*m_statement, m_tables.tables()[m_index].messageColumn, {});
}
