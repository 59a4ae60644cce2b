#include "recovery/wechat/fts/wx_fts_tables.h"

#include "recovery/wechat/fts/wx_fts_index.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace {

// The first fts5 table number; its content table is numbered from 0.
constexpr std::int64_t fts5FirstTable = 10;
constexpr size_t columnPrefixLength = 2;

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

} // namespace

void FtsXTables::FXTBLS::reset()
{
    m_tables.clear();
    m_index = nullptr;
    m_usernameid = -1;
}

bool FtsXTables::FXTBLS::lookupUser(WxFtsIndex &index, const std::string &userName)
{
    m_index = &index;
    try {
        if (const auto user = index.user(userName)) {
            m_usernameid = user->first;
            loadTables(user->second);
        }
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

bool FtsXTables::FXTBLS::adoptUser(WxFtsIndex &index, std::int32_t usernameid)
{
    reset();
    m_index = &index;
    m_usernameid = usernameid;
    try {
        // The lost row named the one table of the older layout that holds the user's entries: each that holds any.
        for (std::int64_t number = 0; number < fts5FirstTable; ++number) {
            const size_t before = m_tables.size();
            if (m_index->columns("fts_message_table_" + std::to_string(number) + "_content").empty())
                continue;
            loadFtsTable(number);
            if (m_tables.size() > before) {
                const std::vector<FtsEntry> &entries = m_index->entries(m_tables.back());
                if (!std::ranges::binary_search(entries, m_usernameid, {}, &FtsEntry::user))
                    m_tables.pop_back();
            }
        }
        loadFts5Tables();
        trim(m_tables);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

std::set<std::int32_t> FtsXTables::FXTBLS::entryUsers(WxFtsIndex &index)
{
    std::set<std::int32_t> users;
    FXTBLS tables;
    tables.m_index = &index;
    for (std::int64_t number = 0; number < fts5FirstTable; ++number) {
        if (index.columns("fts_message_table_" + std::to_string(number) + "_content").empty())
            continue;
        tables.loadFtsTable(number);
    }
    for (const FtsMsgTable &table : tables.m_tables)
        for (const FtsEntry &entry : index.entries(table))
            users.insert(entry.user);
    for (const Fts5IndexRow &row : index.fts5Rows())
        users.insert(row.user);
    return users;
}

void FtsXTables::FXTBLS::loadTables(std::int64_t tableNumber)
{
    if (tableNumber < fts5FirstTable)
        loadFtsTable(tableNumber);
    // The list is empty in a database without the fts5 layout.
    loadFts5Tables();
    trim(m_tables);
}

void FtsXTables::FXTBLS::loadFtsTable(std::int64_t tableNumber)
{
    FtsMsgTable table;
    table.name = "fts_message_table_" + std::to_string(tableNumber) + "_content";
    const std::vector<std::string> &columns = m_index->columns(table.name);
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
    try {
        // A user without entries keeps the stretch 0..0, as an aggregate over no rows gives.
        const std::vector<FtsEntry> &entries = m_index->entries(table);
        const auto [first, last] = std::ranges::equal_range(entries, m_usernameid, {}, &FtsEntry::user);
        if (first != last) {
            table.minId = first->id;
            table.maxId = std::prev(last)->id;
        }
        m_tables.push_back(std::move(table));
    } catch (const std::exception &) {
        // A content table that cannot be read is left out.
    }
}

void FtsXTables::FXTBLS::loadFts5Tables()
{
    const std::vector<Fts5IndexRow> &rows = m_index->fts5Rows();
    const auto [first, last] = std::ranges::equal_range(rows, m_usernameid, {}, &Fts5IndexRow::user);
    std::set<std::int64_t> numbers;
    for (auto row = first; row != last; ++row) {
        const std::optional<std::int64_t> &tableId = row->tableId;
        if (!tableId)
            throw std::runtime_error("not a table number");
        numbers.insert(*tableId);
    }
    for (const std::int64_t number : numbers) {
        FtsMsgTable table;
        table.name = "fts5_message_table_" + std::to_string(number - fts5FirstTable) + "_content";
        table.messageColumn = "c0";
        table.createTimeColumn = "c1";
        table.mesLocalIdColumn = "c2";
        table.userIdColumn = "c5";
        // The rows of one table are sorted by ID.
        const auto inTable =
            std::ranges::equal_range(first, last, number, {}, [](const Fts5IndexRow &row) { return *row.tableId; });
        table.minId = inTable.begin()->msgLocalId;
        table.maxId = std::prev(inTable.end())->msgLocalId;
        // A content table that cannot be read is left out, so that the walk of the messages goes on without it.
        try {
            static_cast<void>(m_index->entries(table));
        } catch (const std::exception &) {
            continue;
        }
        m_tables.push_back(std::move(table));
    }
}

bool FtsXTables::FXTBLS::holdsEntry(std::int32_t id, std::int64_t time)
{
    return holdsEntryOfTime(id, time);
}

bool FtsXTables::FXTBLS::holdsEntry(std::int32_t id)
{
    return holdsEntryOfTime(id, std::nullopt);
}

bool FtsXTables::FXTBLS::holdsEntryOfTime(std::int32_t id, const std::optional<std::int64_t> &time)
{
    for (const FtsMsgTable &table : m_tables) {
        if (id < table.minId || id > table.maxId)
            continue;
        try {
            const std::vector<FtsEntry> &entries = m_index->entries(table);
            const auto [first, last] =
                std::ranges::equal_range(entries, std::pair{m_usernameid, id}, {}, [](const FtsEntry &e) {
                    return std::pair{e.user, e.id};
                });
            if (std::any_of(first, last, [&time](const FtsEntry &e) { return !time || e.time == *time; }))
                return true;
        } catch (const std::exception &) {
            // A table that does not read holds nothing to match.
        }
    }
    return false;
}
