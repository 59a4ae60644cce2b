#include "recovery/wechat/fts/wx_fts_tables.h"

#include "recovery/backup/sqlite_db.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <optional>
#include <stdexcept>

namespace {

// The first fts5 table number; its content table is numbered from 0.
constexpr std::int64_t fts5FirstTable = 10;
constexpr size_t columnPrefixLength = 2;
constexpr const char *fts5IndexTable = "fts5_rowid_index_table";

/// Runs a MIN or MAX query with the values bound; nothing when it yields no row.
std::optional<std::int32_t> extremum(SqliteDb &db, const std::string &sql, std::initializer_list<std::int64_t> values)
{
    SQLite::Statement query(db.database(), sql);
    int position = 0;
    for (const std::int64_t value : values)
        query.bind(++position, value);
    if (!query.executeStep())
        return std::nullopt;
    return query.getColumn(0).getInt();
}

void trim(std::vector<FtsMsgTable> &tables)
{
    std::ranges::stable_sort(tables, {}, &FtsMsgTable::minId);
    size_t i = 1;
    while (i < tables.size()) {
        if (tables[i - 1].maxId < tables[i].minId) {
            ++i;
        } else if (tables[i - 1].maxId < tables[i].maxId) {
            tables[i].minId = tables[i - 1].maxId + 1;
            ++i;
        } else {
            tables.erase(tables.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

std::int64_t tableNumberOf(const std::string &text)
{
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size())
        throw std::runtime_error("not a table number");
    return number;
}

} // namespace

void WxFtsTables::reset()
{
    m_tables.clear();
    m_db = nullptr;
    m_usernameid = -1;
}

bool WxFtsTables::lookupUser(SqliteDb &db, const std::string &userName)
{
    m_db = &db;
    try {
        SQLite::Statement user(db.database(), "SELECT * FROM fts_username_id WHERE UsrName = ?");
        user.bind(1, userName);
        if (user.executeStep()) {
            m_usernameid = columnInt(user, "usernameid", 0);
            const std::int64_t tableNumber = columnInt64(user, "tableid", 0);
            user.reset();
            loadTables(tableNumber);
        }
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

void WxFtsTables::loadTables(std::int64_t tableNumber)
{
    if (tableNumber < fts5FirstTable)
        loadFtsTable(tableNumber);
    if (m_db->tableExists(fts5IndexTable))
        loadFts5Tables();
    trim(m_tables);
}

void WxFtsTables::loadFtsTable(std::int64_t tableNumber)
{
    FtsMsgTable table;
    table.name = "fts_message_table_" + std::to_string(tableNumber) + "_content";
    std::vector<std::string> columns;
    m_db->tableColumns(table.name, columns);
    const struct {
        std::string_view suffix;
        std::string FtsMsgTable::*column;
    } roles[] = {{"usernameid", &FtsMsgTable::userIdColumn},
                 {"CreateTime", &FtsMsgTable::createTimeColumn},
                 {"MesLocalID", &FtsMsgTable::mesLocalIdColumn},
                 {"Message", &FtsMsgTable::messageColumn}};
    for (const std::string &column : columns) {
        for (const auto &role : roles) {
            if (column.size() >= columnPrefixLength && column.substr(columnPrefixLength) == role.suffix)
                table.*role.column = column;
        }
    }
    if (table.userIdColumn.empty() || table.mesLocalIdColumn.empty())
        return;
    try {
        const std::string tail = quotedIdentifier(table.mesLocalIdColumn) + ") FROM " + quotedIdentifier(table.name) +
                                 " WHERE " + quotedIdentifier(table.userIdColumn) + " = ?";
        const auto minId = extremum(*m_db, "SELECT MIN(" + tail, {m_usernameid});
        const auto maxId = extremum(*m_db, "SELECT MAX(" + tail, {m_usernameid});
        if (!minId || !maxId)
            return;
        table.minId = *minId;
        table.maxId = *maxId;
        m_tables.push_back(std::move(table));
    } catch (const std::exception &) {
        // A content table that cannot be asked is left out.
    }
}

void WxFtsTables::loadFts5Tables()
{
    std::vector<std::int64_t> numbers;
    {
        SQLite::Statement tableIds(m_db->database(),
                                   "SELECT tableId FROM fts5_rowid_index_table WHERE userNameId = ? GROUP BY tableId");
        tableIds.bind(1, m_usernameid);
        while (tableIds.executeStep())
            numbers.push_back(tableNumberOf(columnText(tableIds, "tableId", {})));
    }
    for (const std::int64_t number : numbers) {
        FtsMsgTable table;
        table.name = "fts5_message_table_" + std::to_string(number - fts5FirstTable) + "_content";
        table.messageColumn = "c0";
        table.createTimeColumn = "c1";
        table.mesLocalIdColumn = "c2";
        table.userIdColumn = "c5";
        const char *stretch = "(msgLocalId) FROM fts5_rowid_index_table WHERE tableId = ? AND userNameId = ?";
        const auto minId = extremum(*m_db, std::string("SELECT MIN") + stretch, {number, m_usernameid});
        const auto maxId = extremum(*m_db, std::string("SELECT MAX") + stretch, {number, m_usernameid});
        if (!minId || !maxId)
            continue;
        table.minId = *minId;
        table.maxId = *maxId;
        m_tables.push_back(std::move(table));
    }
}
