#include "recovery/wechat/keyed_row_walk.h"

#include "recovery/backup/sqlite_db.h"
#include "recovery/sqlite_recovery/key_gap_search.h"
#include "recovery/sqlite_recovery/table_pages.h"
#include "recovery/wechat/damaged_chat_reads.h"

#include <sqlite3.h>

#include <algorithm>

KeyedRowWalk::KeyedRowWalk(SQLite::Database &db, std::string query, std::int64_t lowest, std::int64_t highest)
    : m_query(std::move(query)),
      m_rows(db, m_query),
      m_walk(db.getHandle(), m_query, m_rows, lowest, highest, options())
{
}

KeyedRowWalk::~KeyedRowWalk() = default;

SqliteRecovery::KeyedWalk::Options KeyedRowWalk::options() const
{
    SqliteRecovery::KeyedWalk::Options options;
    SqliteRecovery::keyedTableOf(m_rows.m_db.getHandle(), m_query, options.table, options.key);
    return options;
}

KeyedRowWalk::Rows::~Rows()
{
    // A statement of the rows read from pages goes before their database.
    m_statement.reset();
}

sqlite3 *KeyedRowWalk::Rows::emptyCopy()
{
    m_statement.reset();
    m_copy = std::make_unique<SQLite::Database>(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    return m_copy->getHandle();
}

int KeyedRowWalk::Rows::start(bool onCopy, std::int64_t lowest, std::int64_t highest)
{
    try {
        m_statement = std::make_unique<SQLite::Statement>(onCopy ? *m_copy : m_db, m_query);
        m_statement->bind(1, lowest);
        m_statement->bind(2, highest);
        return SQLITE_OK;
    } catch (const SQLite::Exception &error) {
        m_failure = error;
        return error.getErrorCode();
    }
}

int KeyedRowWalk::Rows::step()
{
    try {
        return m_statement->executeStep() ? SQLITE_ROW : SQLITE_DONE;
    } catch (const SQLite::Exception &error) {
        m_failure = error;
        return error.getErrorCode();
    }
}

bool KeyedRowWalk::isDamage(const SQLite::Exception &error)
{
    return SqliteRecovery::isDamageCode(error.getErrorCode());
}

KeyedRowWalk::LyingPages KeyedRowWalk::lyingPages(SQLite::Database &db, const std::string &table)
{
    return SqliteRecovery::lyingPagesOf(db.getHandle(), table);
}

void KeyedRowWalk::copyTable(SQLite::Database &into, const std::string &table,
                             const SqliteRecovery::TableLayout &layout,
                             const std::vector<SqliteRecovery::TableRecord> &records,
                             const std::function<bool(const SqliteRecovery::TableRecord &)> &keep)
{
    if (!SqliteRecovery::copyRecords(into.getHandle(), table, layout, records, keep))
        throw SQLite::Exception(into.getHandle(), sqlite3_errcode(into.getHandle()));
}

std::unique_ptr<SQLite::Database> KeyedRowWalk::tablesFromPages(const std::string &path,
                                                                const std::function<bool(const std::string &)> &take)
{
    SqliteRecovery::Database pages;
    if (!pages.readWholeSqliteFile(path))
        return nullptr;
    auto copy = std::make_unique<SQLite::Database>(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    bool any = false;
    for (const std::string &name : SqliteRecovery::recordedTables(pages)) {
        if (!take(name))
            continue;
        const SqliteRecovery::TableLayout layout = SqliteRecovery::recordedLayout(pages, name);
        if (layout.names.empty())
            continue;
        bool complete = false;
        const std::vector<SqliteRecovery::TableRecord> records = SqliteRecovery::tableRecords(pages, layout, complete);
        try {
            copyTable(*copy, name, layout, records, [](const SqliteRecovery::TableRecord &) { return true; });
            any = true;
        } catch (const SQLite::Exception &) {
            // A name recorded twice is taken once.
        }
    }
    return any ? std::move(copy) : nullptr;
}

bool KeyedRowWalk::copyTableByShape(SQLite::Database &into, const SqliteRecovery::Database &pages,
                                    const std::string &table, const std::vector<std::string> &definitions)
{
    if (into.tableExists(table))
        return false;
    SqliteRecovery::TableLayout layout = SqliteRecovery::definedLayout(definitions);
    if (layout.names.empty())
        return false;
    // Its leaves are looked for outside the trees that the schema's records still name.
    layout.treeRoots = SqliteRecovery::schemaTreeRoots(pages);
    bool complete = false;
    const std::vector<SqliteRecovery::TableRecord> records = SqliteRecovery::tableRecords(pages, layout, complete);
    if (records.empty())
        return false;
    copyTable(into, table, layout, records, [](const SqliteRecovery::TableRecord &) { return true; });
    return true;
}

bool KeyedRowWalk::next()
{
    const int result = m_walk.next();
    // Any damage met is told, also where the table's pages gave rows in place of those that SQLite could not reach:
    // the leaves found without a damaged tree need not be all of them.
    if (!m_counted && m_walk.metDamage()) {
        m_counted = true;
        countDamagedChatRead();
    }
    if (result == SQLITE_ROW) {
        m_key = m_walk.key();
        return true;
    }
    if (result == SQLITE_DONE)
        return false;
    if (m_rows.m_failure)
        throw *m_rows.m_failure;
    throw SQLite::Exception("The walk of a table failed", result);
}

std::string KeyedRowWalk::rowidQuery(const std::string &columns, const std::string &table)
{
    return "SELECT rowid, " + columns + " FROM " + quotedIdentifier(table) +
           " WHERE rowid >= ? AND rowid <= ? ORDER BY rowid";
}

std::string KeyedRowWalk::plainQuery(const std::string &columns, const std::string &table)
{
    return "SELECT NULL, " + columns + " FROM " + quotedIdentifier(table);
}
