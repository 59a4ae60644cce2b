#include "recovery/backup/reader_database.h"

#include "common/analysis_stop_flag.h"
#include "common/app_log.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

constexpr size_t longestRealText = 63;

/// Puts a cell's text into a string that may hold an earlier one, so that a reused buffer keeps its memory.
void readCell(sqlite3_stmt *statement, int column, std::string &cell)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER: {
        char text[32];
        const auto end = std::to_chars(text, text + sizeof text, sqlite3_column_int64(statement, column)).ptr;
        cell.assign(text, end);
        return;
    }
    case SQLITE_FLOAT: {
        // As printf's "%.1f" writes it, cut to the 63 characters that the cell has always held.
        char text[400];
        const auto end = std::to_chars(text, text + sizeof text, sqlite3_column_double(statement, column),
                                       std::chars_format::fixed, 1)
                             .ptr;
        cell.assign(text, std::min<size_t>(static_cast<size_t>(end - text), longestRealText));
        return;
    }
    case SQLITE_TEXT: {
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
        const auto length = static_cast<size_t>(sqlite3_column_bytes(statement, column));
        if (bytes)
            cell.assign(bytes, strnlen(bytes, length));
        else
            cell.clear();
        return;
    }
    case SQLITE_BLOB: {
        const auto *bytes = static_cast<const char *>(sqlite3_column_blob(statement, column));
        if (bytes)
            cell.assign(bytes, static_cast<size_t>(sqlite3_column_bytes(statement, column)));
        else
            cell.clear();
        return;
    }
    default: cell.assign("-"); return;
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
    if (result != SQLITE_OK) {
        logError("Cannot read the database %s: %s", path.c_str(), db ? sqlite3_errmsg(db) : sqlite3_errstr(result));
        sqlite3_close(db);
        return false;
    }
    m_db = db;
    m_file = std::move(file);
    m_passedDamage = false;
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
                                     const RowCallback &row)
{
    std::string sql = "SELECT ";
    for (const std::string &column : columns)
        sql += (&column == &columns.front() ? "\"" : ", \"") + column + '"';
    sql += " FROM \"" + table + '"';
    forEachRow(sql, {}, row);
}

std::vector<std::string> ReaderDatabase::tableRows(const std::string &table, const std::vector<std::string> &columns)
{
    std::vector<std::string> cells;
    forEachTableRow(table, columns, [&cells](std::vector<std::string> &row) {
        for (std::string &cell : row)
            cells.push_back(std::move(cell));
    });
    return cells;
}

bool ReaderDatabase::hasColumn(const std::string &table, const std::string &column)
{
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
