#include "recovery/backup/reader_database.h"

#include "common/analysis_stop_flag.h"
#include "common/app_log.h"
#include "recovery/backup/app_tables.h"
#include "recovery/backup/sqlite_db.h"
#include "recovery/sqlite_recovery/key_gap_search.h"
#include "recovery/sqlite_recovery/table_pages.h"
#include "recovery/sqlite_recovery/table_recovery_base.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>

namespace {

constexpr size_t longestRealText = 63;

/// Puts a value's text into a string that may hold an earlier one, so that a reused buffer keeps its memory.
void setCell(int type, std::int64_t integer, double real, const char *bytes, size_t length, std::string &cell)
{
    switch (type) {
    case SQLITE_INTEGER: {
        char text[32];
        const auto end = std::to_chars(text, text + sizeof text, integer).ptr;
        cell.assign(text, end);
        return;
    }
    case SQLITE_FLOAT: {
        // As printf's "%.1f" writes it, cut to the 63 characters that the cell has always held.
        char text[400];
        const auto end = std::to_chars(text, text + sizeof text, real, std::chars_format::fixed, 1).ptr;
        cell.assign(text, std::min<size_t>(static_cast<size_t>(end - text), longestRealText));
        return;
    }
    case SQLITE_TEXT:
        if (bytes)
            cell.assign(bytes, strnlen(bytes, length));
        else
            cell.clear();
        return;
    case SQLITE_BLOB:
        if (bytes)
            cell.assign(bytes, length);
        else
            cell.clear();
        return;
    default: cell.assign("-"); return;
    }
}

void readCell(sqlite3_stmt *statement, int column, std::string &cell)
{
    const int type = sqlite3_column_type(statement, column);
    switch (type) {
    case SQLITE_INTEGER: setCell(type, sqlite3_column_int64(statement, column), 0, nullptr, 0, cell); return;
    case SQLITE_FLOAT: setCell(type, 0, sqlite3_column_double(statement, column), nullptr, 0, cell); return;
    case SQLITE_TEXT:
        setCell(type, 0, 0, reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
                static_cast<size_t>(sqlite3_column_bytes(statement, column)), cell);
        return;
    case SQLITE_BLOB:
        setCell(type, 0, 0, static_cast<const char *>(sqlite3_column_blob(statement, column)),
                static_cast<size_t>(sqlite3_column_bytes(statement, column)), cell);
        return;
    default: setCell(type, 0, 0, nullptr, 0, cell); return;
    }
}

/// A field read from a table's page, as `readCell` gives the same value of a column of that class.
void recordCell(const SqliteRecovery::RecordValue &value, int columnClass, std::string &cell)
{
    // A real column stores a whole value as an integer, and SQLite reads it back as a real.
    if (columnClass == SqliteRecovery::Real && value.kind == SqliteRecovery::Integer) {
        setCell(SQLITE_FLOAT, 0, static_cast<double>(value.integer), nullptr, 0, cell);
        return;
    }
    switch (value.kind) {
    case SqliteRecovery::Integer: setCell(SQLITE_INTEGER, value.integer, 0, nullptr, 0, cell); return;
    case SqliteRecovery::Real: setCell(SQLITE_FLOAT, 0, value.real, nullptr, 0, cell); return;
    case SqliteRecovery::Text: setCell(SQLITE_TEXT, 0, 0, value.bytes.data(), value.bytes.size(), cell); return;
    case SqliteRecovery::Blob: setCell(SQLITE_BLOB, 0, 0, value.bytes.data(), value.bytes.size(), cell); return;
    default: setCell(SQLITE_NULL, 0, 0, nullptr, 0, cell); return;
    }
}

void bindValues(sqlite3_stmt *statement, const std::vector<ReaderDatabase::Value> &values)
{
    int index = 1;
    for (const ReaderDatabase::Value &value : values) {
        if (const auto *number = std::get_if<std::int64_t>(&value))
            sqlite3_bind_int64(statement, index, *number);
        else {
            const std::string &text = std::get<std::string>(value);
            sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        }
        ++index;
    }
}

} // namespace

ReaderDatabase::~ReaderDatabase()
{
    close();
}

bool ReaderDatabase::open(const std::string &path)
{
    close();
    auto file = std::make_unique<BackupDatabaseFile>(path);
    if (!file->exists())
        return false;
    sqlite3 *db = nullptr;
    int result = sqlite3_open_v2(file->uri().c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    // Opening is lazy: a file that is no database, or an encrypted one, shows at its first statement.
    if (result == SQLITE_OK)
        result = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    // A schema that does not read behind a sound file header leaves the tables' own pages to be read.
    const bool schemaDamaged = (result & 0xFF) == SQLITE_CORRUPT;
    if (schemaDamaged)
        logError("The schema of the database %s does not read: %s", path.c_str(), sqlite3_errmsg(db));
    else if (result != SQLITE_OK) {
        logError("Cannot read the database %s: %s", path.c_str(), db ? sqlite3_errmsg(db) : sqlite3_errstr(result));
        sqlite3_close(db);
        return false;
    }
    m_db = db;
    m_file = std::move(file);
    m_passedDamage = schemaDamaged;
    m_schemaDamaged = schemaDamaged;
    return true;
}

void ReaderDatabase::close()
{
    for (const auto &[sql, statement] : m_statements)
        sqlite3_finalize(statement);
    m_statements.clear();
    if (m_db)
        sqlite3_close(m_db);
    m_db = nullptr;
    m_file.reset();
    m_pages.reset();
    m_schemaDamaged = false;
}

sqlite3_stmt *ReaderDatabase::prepared(const std::string &sql)
{
    if (const auto found = m_statements.find(sql); found != m_statements.end())
        return found->second;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    m_statements.emplace(sql, statement);
    return statement;
}

std::vector<std::string> ReaderDatabase::query(const std::string &sql, const std::vector<Value> &values)
{
    std::vector<std::string> cells;
    forEachRow(sql, values, [&cells](std::vector<std::string> &row) {
        for (std::string &cell : row)
            cells.push_back(std::move(cell));
    });
    return cells;
}

void ReaderDatabase::forEachRow(const std::string &sql, const std::vector<Value> &values, const RowCallback &row)
{
    if (!m_db)
        return;
    sqlite3_stmt *statement = prepared(sql);
    if (!statement)
        return;
    bindValues(statement, values);
    std::vector<std::string> cells(static_cast<size_t>(sqlite3_column_count(statement)));
    while (!analysisStopFlag) {
        const int result = sqlite3_step(statement);
        if (result == SQLITE_DONE)
            break;
        if (result != SQLITE_ROW) {
            m_passedDamage = true;
            logError("Reading stopped early: %s", sqlite3_errmsg(m_db));
            break;
        }
        for (size_t column = 0; column < cells.size(); ++column)
            readCell(statement, static_cast<int>(column), cells[column]);
        row(cells);
    }
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
}

void ReaderDatabase::forEachTableRow(const std::string &table, const std::vector<std::string> &columns,
                                     const RowCallback &row, const TableShape &shape)
{
    m_lostKeys.clear();
    if (!m_db)
        return;
    std::vector<KeyRange> skipped;
    if (m_schemaDamaged || cellsLie(table)) {
        // What SQLite gives from a page whose cells lie is no row of the table: every row is read from the pages.
        m_passedDamage = true;
        skipped.emplace_back(INT64_MIN, INT64_MAX);
    } else if (!walkTable(table, columns, row, skipped)) {
        // A table without rowids has no key to walk by; a missing table or column gives nothing, as it would have.
        std::string sql = "SELECT ";
        for (const std::string &column : columns)
            sql += (&column == &columns.front() ? "" : ", ") + quotedIdentifier(table) + '.' + quotedIdentifier(column);
        forEachRow(sql + " FROM " + quotedIdentifier(table), {}, row);
        return;
    }
    if (!skipped.empty() && !analysisStopFlag && !readFromPages(table, columns, shape, skipped, row)) {
        m_passedDamage = true;
        m_lostKeys.insert(m_lostKeys.end(), skipped.begin(), skipped.end());
        std::ranges::sort(m_lostKeys);
    }
}

bool ReaderDatabase::walkTable(const std::string &table, const std::vector<std::string> &columns,
                               const RowCallback &row, std::vector<KeyRange> &skipped)
{
    // Columns are named with their table, so that a name that the table lacks fails rather than reads as a text.
    std::string cellsSql;
    for (const std::string &column : columns)
        cellsSql += ", " + quotedIdentifier(table) + '.' + quotedIdentifier(column);
    const std::string from = " FROM " + quotedIdentifier(table);
    // A scan of the whole table in rowid order, as fast as a plain query, whose keys must rise row after row.
    sqlite3_stmt *statement = prepared("SELECT rowid" + cellsSql + from + " ORDER BY rowid");
    if (!statement)
        return false;
    // Past a damaged page, seeks by rowid.
    const std::string seekSql = "SELECT rowid" + cellsSql + from + " WHERE rowid >= ?1 AND rowid <= ?2 ORDER BY rowid";
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> probe(nullptr, sqlite3_finalize);
    const auto readsFrom = [&](std::int64_t key) {
        if (!probe) {
            sqlite3_stmt *made = nullptr;
            sqlite3_prepare_v2(m_db, seekSql.c_str(), static_cast<int>(seekSql.size()), &made, nullptr);
            probe.reset(made);
        }
        if (!probe)
            return false;
        sqlite3_reset(probe.get());
        sqlite3_bind_int64(probe.get(), 1, key);
        sqlite3_bind_int64(probe.get(), 2, INT64_MAX);
        return !SqliteRecovery::isDamageCode(sqlite3_step(probe.get()));
    };
    std::vector<std::string> cells(columns.size());
    std::int64_t next = INT64_MIN;
    // The keys handed over, in rising order.
    std::vector<std::int64_t> given;
    bool unordered = false;
    while (!analysisStopFlag) {
        const int result = sqlite3_step(statement);
        if (result == SQLITE_ROW) {
            const std::int64_t key = sqlite3_column_int64(statement, 0);
            // A key that does not rise comes from a page that lies, or that the tree reaches twice: the walk ends, and
            // every key that it did not give is looked for among the table's pages.
            if (key < next) {
                unordered = true;
                m_passedDamage = true;
                logError("Reading %s met the key %lld out of order: its tree is damaged", table.c_str(),
                         static_cast<long long>(key));
                break;
            }
            for (size_t column = 0; column < cells.size(); ++column)
                readCell(statement, static_cast<int>(column + 1), cells[column]);
            row(cells);
            given.push_back(key);
            if (key == INT64_MAX)
                break;
            next = key + 1;
            continue;
        }
        if (result == SQLITE_DONE)
            break;
        m_passedDamage = true;
        logError("Reading %s stopped at a damaged page: %s", table.c_str(), sqlite3_errmsg(m_db));
        if (!SqliteRecovery::isDamageCode(result))
            break;
        sqlite3_reset(statement);
        const std::optional<std::int64_t> resume = SqliteRecovery::firstReadableKeyAfter(next, INT64_MAX, readsFrom);
        skipped.emplace_back(next, resume ? *resume - 1 : INT64_MAX);
        if (!resume)
            break;
        next = *resume;
        statement = prepared(seekSql);
        if (!statement)
            break;
        sqlite3_bind_int64(statement, 1, next);
        sqlite3_bind_int64(statement, 2, INT64_MAX);
    }
    sqlite3_reset(statement);
    if (unordered) {
        // Every key between those given is one the walk may have missed.
        skipped.clear();
        std::int64_t from = INT64_MIN;
        for (const std::int64_t key : given) {
            if (key > from)
                skipped.emplace_back(from, key - 1);
            if (key == INT64_MAX)
                return true;
            from = key + 1;
        }
        skipped.emplace_back(from, INT64_MAX);
    }
    return true;
}

bool ReaderDatabase::readFromPages(const std::string &table, const std::vector<std::string> &columns,
                                   const TableShape &shape, const std::vector<KeyRange> &skipped,
                                   const RowCallback &row)
{
    if (!mappedPages())
        return false;
    // The table's columns, its root and the roots of the file's other trees: from the schema where SQLite reads it,
    // else from the table's own record of it, else as the caller or its app defines the table.
    const SqliteRecovery::TableLayout layout =
        m_schemaDamaged ? damagedSchemaLayout(table, shape) : SqliteRecovery::schemaLayout(m_db, table);
    if (layout.names.empty())
        return false;
    std::vector<int> fields;
    for (const std::string &column : columns)
        fields.push_back(layout.fieldOf(column));
    bool complete = false;
    const std::vector<SqliteRecovery::TableRecord> records = SqliteRecovery::tableRecords(
        *m_pages, layout, complete, SqliteRecovery::KeyRange{skipped.front().first, skipped.back().second},
        SqliteRecovery::CutRecords::Keep);
    std::vector<std::string> cells(columns.size());
    for (const SqliteRecovery::TableRecord &record : records) {
        const auto range = std::upper_bound(skipped.begin(), skipped.end(), record.rowid,
                                            [](std::int64_t key, const KeyRange &r) { return key < r.first; });
        if (range == skipped.begin() || record.rowid > std::prev(range)->second)
            continue;
        for (size_t column = 0; column < cells.size(); ++column) {
            const int field = fields[column];
            if (field < 0)
                setCell(SQLITE_INTEGER, record.rowid, 0, nullptr, 0, cells[column]);
            else if (static_cast<size_t>(field) < record.values.size())
                recordCell(record.values[static_cast<size_t>(field)], layout.shape.columns[static_cast<size_t>(field)],
                           cells[column]);
            else
                setCell(SQLITE_NULL, 0, 0, nullptr, 0, cells[column]);
        }
        row(cells);
    }
    return complete;
}

bool ReaderDatabase::cellsLie(const std::string &table)
{
    const std::vector<std::string> cells =
        query("SELECT rootpage FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE", {table});
    const std::int64_t root = cells.empty() ? 0 : std::atoll(cells.front().c_str());
    if (root <= 0 || !mappedPages())
        return false;
    // A page whose cells hold but leave bytes of its content to no cell may have lost a row there without a word.
    std::vector<SqliteRecovery::KeyRange> lost;
    const bool lying = !SqliteRecovery::lyingKeys(*m_pages, root, &lost).empty();
    for (const SqliteRecovery::KeyRange &keys : lost)
        m_lostKeys.emplace_back(keys.lowest, keys.highest);
    if (!lost.empty())
        m_passedDamage = true;
    if (!lying)
        return false;
    logError("The pages of %s hold cells that lie: its rows are read from the cells that hold", table.c_str());
    return true;
}

bool ReaderDatabase::mappedPages()
{
    if (m_pages)
        return true;
    auto pages = std::make_unique<SqliteRecovery::Database>();
    if (!pages->readWholeSqliteFile(m_file->path()))
        return false;
    m_pages = std::move(pages);
    return true;
}

SqliteRecovery::TableLayout ReaderDatabase::damagedSchemaLayout(const std::string &table, const TableShape &shape)
{
    SqliteRecovery::TableLayout layout = SqliteRecovery::recordedLayout(*m_pages, table);
    if (layout.names.empty())
        layout = SqliteRecovery::definedLayout((shape.columns.empty() ? appTableShape(table) : shape).columns);
    return layout;
}

std::vector<std::string> ReaderDatabase::tableRows(const std::string &table, const std::vector<std::string> &columns,
                                                   const TableShape &shape)
{
    std::vector<std::string> cells;
    forEachTableRow(
        table, columns,
        [&cells](std::vector<std::string> &row) {
            for (std::string &cell : row)
                cells.push_back(std::move(cell));
        },
        shape);
    return cells;
}

bool ReaderDatabase::hasColumn(const std::string &table, const std::string &column)
{
    if (m_schemaDamaged) {
        if (!mappedPages())
            return false;
        const std::vector<std::string> names = damagedSchemaLayout(table, {}).names;
        return std::any_of(names.begin(), names.end(),
                           [&column](const std::string &name) { return likeFolded(name) == likeFolded(column); });
    }
    const std::vector<std::string> cells =
        query("SELECT count(*) FROM pragma_table_info(?) WHERE name = ?", {table, column});
    return !cells.empty() && cells.front() != "0";
}

ReaderDatabase::Value keyValue(const std::string &cell)
{
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), number);
    if (error == std::errc() && end == cell.data() + cell.size() && !cell.empty())
        return number;
    return cell;
}

std::string likeFolded(std::string text)
{
    for (char &letter : text)
        if (letter >= 'A' && letter <= 'Z')
            letter = static_cast<char>(letter - 'A' + 'a');
    return text;
}

std::string escapedLikeText(const std::string &text)
{
    std::string escaped;
    for (const char letter : text) {
        if (letter == '%' || letter == '_' || letter == '\\')
            escaped += '\\';
        escaped += letter;
    }
    return escaped;
}
