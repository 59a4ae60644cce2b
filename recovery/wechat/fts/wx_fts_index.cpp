#include "recovery/wechat/fts/wx_fts_index.h"

#include "common/app_log.h"
#include "recovery/backup/sqlite_db.h"
#include "recovery/wechat/damaged_chat_reads.h"
#include "recovery/wechat/fts/wx_fts_tables.h"
#include "recovery/wechat/keyed_row_walk.h"
#include "recovery/wechat/messages/wx_chat_table.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <optional>
#include <tuple>

namespace {

/// An entry's user id and local ID, when each is one that the app gives: a number past 32 bits, or an ID below 1, is
/// no entry of any message and is passed over as damage, which `outOfRange` notes.
std::optional<std::pair<std::int32_t, std::int32_t>> entryNumbers(std::int64_t user, std::int64_t id, bool &outOfRange)
{
    if (user < INT32_MIN || user > INT32_MAX || !WxChatTable::isLocalId(id)) {
        outOfRange = true;
        return std::nullopt;
    }
    return std::pair{static_cast<std::int32_t>(user), static_cast<std::int32_t>(id)};
}

std::optional<std::int64_t> numberOf(const std::string &text)
{
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

} // namespace

const std::map<std::string, std::pair<std::int32_t, std::int64_t>> &WxFtsIndex::users()
{
    if (!m_users) {
        std::map<std::string, std::pair<std::int32_t, std::int64_t>> read;
        // Every index has this table: one that is missing, or that fails past its first rows, was lost to damage.
        try {
            if (!KeyedRowWalk::forEachRow(m_db.database(), "*", "fts_username_id", [&](SQLite::Statement &rows) {
                    read.try_emplace(columnText(rows, "UsrName", {}), columnInt(rows, "usernameid", 0),
                                     columnInt64(rows, "tableid", 0));
                    return true;
                }))
                countDamagedChatRead();
        } catch (const SQLite::Exception &error) {
            logError("The full-text index's users do not read: %s", error.what());
            countDamagedChatRead();
        }
        m_users = std::move(read);
    }
    return *m_users;
}

std::optional<std::pair<std::int32_t, std::int64_t>> WxFtsIndex::user(const std::string &userName)
{
    const auto &all = users();
    const auto found = all.find(userName);
    if (found == all.end())
        return std::nullopt;
    return found->second;
}

std::vector<std::string> WxFtsIndex::userNames()
{
    std::vector<std::string> names;
    for (const auto &[name, user] : users())
        names.push_back(name);
    return names;
}

const std::vector<std::string> &WxFtsIndex::columns(const std::string &table)
{
    const auto cached = m_columns.find(table);
    if (cached != m_columns.end())
        return cached->second;
    std::vector<std::string> names;
    m_db.tableColumns(table, names);
    return m_columns.emplace(table, std::move(names)).first->second;
}

const std::vector<FtsEntry> &WxFtsIndex::entries(const FtsMsgTable &table)
{
    const auto cached = m_entries.find(table.name);
    if (cached != m_entries.end())
        return cached->second;
    std::vector<FtsEntry> entries;
    const std::string columns = quotedIdentifier(table.userIdColumn) + ", " + quotedIdentifier(table.mesLocalIdColumn) +
                                ", " + quotedIdentifier(table.createTimeColumn);
    bool outOfRange = false;
    if (!KeyedRowWalk::forEachRow(m_db.database(), columns, table.name,
                                  [&](SQLite::Statement &rows) {
                                      const auto user = entryNumbers(rows.getColumn(1).getInt64(),
                                                                     rows.getColumn(2).getInt64(), outOfRange);
                                      if (user)
                                          entries.push_back({user->first, user->second, rows.getColumn(3).getInt64(),
                                                             rows.getColumn(0).getInt64()});
                                      return true;
                                  }) ||
        outOfRange)
        countDamagedChatRead();
    std::ranges::sort(entries, {}, [](const FtsEntry &e) { return std::tie(e.user, e.id, e.rowid); });
    return m_entries.emplace(table.name, std::move(entries)).first->second;
}

const std::vector<Fts5IndexRow> &WxFtsIndex::fts5Rows()
{
    if (!m_fts5Rows) {
        std::vector<Fts5IndexRow> rows;
        if (m_db.tableExists("fts5_rowid_index_table")) {
            bool outOfRange = false;
            const bool whole = KeyedRowWalk::forEachRow(
                m_db.database(), "userNameId, tableId, msgLocalId", "fts5_rowid_index_table",
                [&](SQLite::Statement &query) {
                    const auto user =
                        entryNumbers(query.getColumn(1).getInt64(), query.getColumn(3).getInt64(), outOfRange);
                    if (user)
                        rows.push_back({user->first, numberOf(query.getColumn(2).getString()), user->second});
                    return true;
                });
            if (!whole || outOfRange)
                countDamagedChatRead();
        }
        std::ranges::sort(rows, {}, [](const Fts5IndexRow &r) {
            return std::tuple(r.user, r.tableId.value_or(INT64_MIN), r.msgLocalId);
        });
        m_fts5Rows = std::move(rows);
    }
    return *m_fts5Rows;
}

std::string WxFtsIndex::message(const FtsMsgTable &table, std::int64_t rowid)
{
    const std::string column = quotedIdentifier(table.messageColumn);
    const std::string from = " FROM " + quotedIdentifier(table.name) + " WHERE rowid ";
    const auto text = [](SQLite::Statement &row, int field) {
        return row.getColumn(field).isNull() ? std::string() : row.getColumn(field).getString();
    };
    try {
        SQLite::Statement row(m_db.database(), "SELECT " + column + from + "= ?");
        row.bind(1, rowid);
        if (row.executeStep())
            return text(row, 0);
        // The entries were read from the table's pages where its pages lie: the texts are taken from there too.
        auto held = m_textsFromPages.find(table.name);
        if (held == m_textsFromPages.end()) {
            held = m_textsFromPages.try_emplace(table.name).first;
            KeyedRowWalk walk(m_db.database(), "SELECT rowid, " + column + from + ">= ? AND rowid <= ? ORDER BY rowid",
                              INT64_MIN, INT64_MAX);
            while (walk.next())
                held->second.emplace(walk.key(), text(walk.row(), 1));
        }
        const auto found = held->second.find(rowid);
        return found == held->second.end() ? std::string() : found->second;
    } catch (const SQLite::Exception &error) {
        if (!KeyedRowWalk::isDamage(error))
            throw;
    }
    // A damaged page above the entry's leaf keeps SQLite from it: the walk reads it from the table's pages, as the
    // entries were read.
    KeyedRowWalk walk(m_db.database(), "SELECT rowid, " + column + from + ">= ? AND rowid <= ? ORDER BY rowid", rowid,
                      rowid);
    if (!walk.next())
        throw SQLite::Exception("the entry's text does not read", SQLITE_CORRUPT);
    return text(walk.row(), 1);
}
