#include "recovery/wechat/keyed_row_walk.h"

#include "recovery/backup/sqlite_db.h"
#include "recovery/sqlite_recovery/key_gap_search.h"
#include "recovery/sqlite_recovery/table_pages.h"
#include "recovery/wechat/damaged_chat_reads.h"

#include <QDateTime>
#include <QFileInfo>

#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <tuple>

KeyedRowWalk::KeyedRowWalk(SQLite::Database &db, std::string query, std::int64_t lowest, std::int64_t highest)
    : m_db(db), m_query(std::move(query)), m_from(lowest), m_highest(highest), m_done(highest < lowest)
{
}

KeyedRowWalk::~KeyedRowWalk()
{
    // A statement of the rows read from pages goes before their database.
    m_statement.reset();
}

bool KeyedRowWalk::isDamage(const SQLite::Exception &error)
{
    return SqliteRecovery::isDamageCode(error.getErrorCode());
}

std::unique_ptr<SQLite::Statement> KeyedRowWalk::statementFrom(std::int64_t lowest) const
{
    auto statement = std::make_unique<SQLite::Statement>(m_db, m_query);
    statement->bind(1, lowest);
    statement->bind(2, m_highest);
    return statement;
}

bool KeyedRowWalk::readsFrom(std::int64_t lowest) const
{
    try {
        if (m_probe)
            m_probe->tryReset();
        else
            m_probe = statementFrom(lowest);
        m_probe->bind(1, lowest);
        m_probe->executeStep();
        return true;
    } catch (const SQLite::Exception &error) {
        if (!isDamage(error))
            throw;
        return false;
    }
}

std::optional<std::int64_t> KeyedRowWalk::firstReadableAfter(std::int64_t failed) const
{
    return SqliteRecovery::firstReadableKeyAfter(failed, m_highest,
                                                 [this](std::int64_t key) { return readsFrom(key); });
}

namespace {

/// The declared type that gives a private copy of a column the affinity that the column has.
const char *affinityType(int columnClass)
{
    switch (columnClass) {
    case SqliteRecovery::Integer: return "INTEGER";
    case SqliteRecovery::Real: return "REAL";
    case SqliteRecovery::Text: return "TEXT";
    default: return "";
    }
}

void bindField(SQLite::Statement &insert, int index, const SqliteRecovery::RecordValue &value)
{
    switch (value.kind) {
    case SqliteRecovery::Integer: insert.bind(index, static_cast<int64_t>(value.integer)); return;
    case SqliteRecovery::Real: insert.bind(index, value.real); return;
    case SqliteRecovery::Text: insert.bind(index, value.bytes); return;
    case SqliteRecovery::Blob: insert.bind(index, value.bytes.data(), static_cast<int>(value.bytes.size())); return;
    default: insert.bind(index); return;
    }
}

} // namespace

bool KeyedRowWalk::walkedTable(std::string &table, std::string &key) const
{
    // The table of the walk's key, as the query names it in the database's schema.
    sqlite3 *const handle = m_db.getHandle();
    const char *file = sqlite3_db_filename(handle, "main");
    if (!file || !*file)
        return false;
    // Many walks of one table and schema ask alike.
    thread_local std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>> named;
    const auto asked = std::make_pair(std::string(file), m_query);
    if (const auto found = named.find(asked); found != named.end()) {
        std::tie(table, key) = found->second;
        return !table.empty();
    }
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(handle, m_query.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_column_count(statement) > 0)
        if (const char *name = sqlite3_column_table_name(statement, 0)) {
            table = name;
            if (const char *column = sqlite3_column_origin_name(statement, 0))
                key = column;
        }
    sqlite3_finalize(statement);
    named.emplace(asked, std::make_pair(table, key));
    return !table.empty();
}

KeyedRowWalk::LyingPages KeyedRowWalk::lyingPages(SQLite::Database &db, const std::string &table)
{
    sqlite3 *const handle = db.getHandle();
    const char *name = sqlite3_db_filename(handle, "main");
    if (!name || !*name)
        return {};
    // Many walks read the many tables of one file: its roots are read once, and each table checked once, for the file
    // as it is.
    struct CheckedFile {
        std::int64_t size = -1;
        std::int64_t modified = 0;
        std::map<std::string, std::int64_t> roots;
        std::map<std::string, LyingPages> checked;
    };
    thread_local std::map<std::string, CheckedFile> files;
    const QFileInfo info(QString::fromUtf8(name));
    CheckedFile &file = files[name];
    if (file.size != info.size() || file.modified != info.lastModified().toMSecsSinceEpoch()) {
        file = {info.size(), info.lastModified().toMSecsSinceEpoch(), {}, {}};
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(handle, "SELECT name, rootpage FROM sqlite_master WHERE type = 'table'", -1, &statement,
                               nullptr) == SQLITE_OK)
            while (sqlite3_step(statement) == SQLITE_ROW)
                if (const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)))
                    file.roots.emplace(text, sqlite3_column_int64(statement, 1));
        sqlite3_finalize(statement);
    }
    if (const auto found = file.checked.find(table); found != file.checked.end())
        return found->second;
    const auto root = file.roots.find(table);
    SqliteRecovery::Database pages;
    LyingPages lying;
    if (root != file.roots.end() && root->second > 0 && pages.readWholeSqliteFile(name))
        lying.keys = SqliteRecovery::lyingKeys(pages, root->second, &lying.lost);
    file.checked.emplace(table, lying);
    return lying;
}

std::unique_ptr<SQLite::Database> KeyedRowWalk::rowsFromPages(std::int64_t lowest, std::int64_t highest) const
{
    std::string table;
    std::string key;
    if (!walkedTable(table, key))
        return nullptr;
    sqlite3 *const handle = m_db.getHandle();
    const char *file = sqlite3_db_filename(handle, "main");
    const SqliteRecovery::TableLayout layout = SqliteRecovery::schemaLayout(handle, table);
    SqliteRecovery::Database pages;
    if (layout.names.empty() || !pages.readWholeSqliteFile(file))
        return nullptr;
    // Only the rows of the keys passed are copied; where the key is the rowid, only they are decoded.
    const int keyField = layout.fieldOf(key);
    bool complete = false;
    const std::vector<SqliteRecovery::TableRecord> records = SqliteRecovery::tableRecords(
        pages, layout, complete, keyField < 0 ? SqliteRecovery::KeyRange{lowest, highest} : SqliteRecovery::KeyRange{});
    const auto inGap = [&](const SqliteRecovery::TableRecord &record) {
        if (keyField < 0)
            return record.rowid >= lowest && record.rowid <= highest;
        const auto field = static_cast<size_t>(keyField);
        return field < record.values.size() && record.values[field].kind == SqliteRecovery::Integer &&
               record.values[field].integer >= lowest && record.values[field].integer <= highest;
    };
    if (std::none_of(records.begin(), records.end(), inGap))
        return nullptr;

    // The same table, of the same columns, so that the walk's own query reads it.
    auto copy = std::make_unique<SQLite::Database>(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    copyTable(*copy, table, layout, records, inGap);
    return copy;
}

void KeyedRowWalk::copyTable(SQLite::Database &into, const std::string &table,
                             const SqliteRecovery::TableLayout &layout,
                             const std::vector<SqliteRecovery::TableRecord> &records,
                             const std::function<bool(const SqliteRecovery::TableRecord &)> &keep)
{
    std::string create = "CREATE TABLE " + quotedIdentifier(table) + " (";
    std::string insert = "INSERT OR IGNORE INTO " + quotedIdentifier(table) + " (rowid";
    std::string values = "?";
    for (size_t column = 0; column < layout.names.size(); ++column) {
        const bool isRowid = static_cast<int>(column) == layout.shape.rowidColumn;
        create += (column ? ", " : "") + quotedIdentifier(layout.names[column]) + ' ' +
                  affinityType(layout.shape.columns[column]) + (isRowid ? " PRIMARY KEY" : "");
        if (!isRowid) {
            insert += ", " + quotedIdentifier(layout.names[column]);
            values += ", ?";
        }
    }
    into.exec(create + ')');
    SQLite::Statement add(into, insert + ") VALUES (" + values + ')');
    SQLite::Transaction transaction(into);
    for (const SqliteRecovery::TableRecord &record : records) {
        if (!keep(record))
            continue;
        add.bind(1, static_cast<int64_t>(record.rowid));
        int index = 2;
        for (size_t column = 0; column < layout.names.size(); ++column) {
            if (static_cast<int>(column) == layout.shape.rowidColumn)
                continue;
            if (column < record.values.size())
                bindField(add, index, record.values[column]);
            else
                add.bind(index);
            ++index;
        }
        add.exec();
        add.reset();
    }
    transaction.commit();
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
    const SqliteRecovery::TableLayout layout = SqliteRecovery::definedLayout(definitions);
    if (layout.names.empty())
        return false;
    bool complete = false;
    const std::vector<SqliteRecovery::TableRecord> records = SqliteRecovery::tableRecords(pages, layout, complete);
    if (records.empty())
        return false;
    copyTable(into, table, layout, records, [](const SqliteRecovery::TableRecord &) { return true; });
    return true;
}

bool KeyedRowWalk::enterGap(std::int64_t lowest, std::int64_t highest)
{
    m_fromPages = rowsFromPages(lowest, highest);
    if (!m_fromPages)
        return false;
    m_statement = std::make_unique<SQLite::Statement>(*m_fromPages, m_query);
    m_statement->bind(1, lowest);
    m_statement->bind(2, highest);
    m_inGap = true;
    m_gapGaveRows = false;
    return true;
}

bool KeyedRowWalk::next()
{
    if (!m_checked && !m_done) {
        m_checked = true;
        std::string table;
        std::string key;
        if (walkedTable(table, key) && !(m_lying = lyingPages(m_db, table)).keys.empty()) {
            // What SQLite gives from a page whose cells lie is no row of the table: the walk reads the table's pages.
            m_metDamage = true;
            countDamagedChatRead();
            if (!enterGap(m_from, m_highest)) {
                m_passedDamage = true;
                m_done = true;
            }
        }
    }
    while (!m_done) {
        if (m_inGap) {
            if (m_statement->executeStep()) {
                m_key = m_statement->getColumn(0).getInt64();
                m_gapGaveRows = true;
                return true;
            }
            // Keys that SQLite could not reach and the pages gave no row for: the rows of a damaged leaf.
            m_passedDamage = m_passedDamage || !m_gapGaveRows;
            m_inGap = false;
            m_statement.reset();
            m_done = !m_resume;
            m_from = m_resume.value_or(m_from);
            continue;
        }
        try {
            if (!m_statement)
                m_statement = statementFrom(m_from);
            if (m_statement->executeStep()) {
                // A failure further on resumes after this row. A page whose cells lie may give a key below one read
                // before it: the walk never goes back to it, or it would read the same page again without end.
                m_key = m_statement->getColumn(0).getInt64();
                if (m_key >= m_from) {
                    m_from = m_key;
                    m_done = m_from >= m_highest;
                    if (!m_done)
                        ++m_from;
                }
                return true;
            }
            m_done = true;
        } catch (const SQLite::Exception &error) {
            if (!isDamage(error))
                throw;
            m_statement.reset();
            m_metDamage = true;
            m_resume = firstReadableAfter(m_from);
            // The keys passed may hold rows that a damaged page above the leaves kept from every seek.
            if (!enterGap(m_from, m_resume ? *m_resume - 1 : m_highest)) {
                m_passedDamage = true;
                m_done = !m_resume;
                m_from = m_resume.value_or(m_from);
            }
        }
    }
    return false;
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
