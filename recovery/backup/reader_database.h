#pragma once

// The read-only connection through which the category readers query a backup's databases.

#include "recovery/backup/backup_database_file.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

/// One database of a backup, open for reading, whose statements stay prepared until it closes. Results come as text
/// cells: integers in decimal, reals with one decimal, text up to its first NUL, blobs whole, and "-" for NULL.
class ReaderDatabase
{
public:
    /// A value bound to a "?" of a statement, so that no text of a backup becomes part of the SQL.
    using Value = std::variant<std::int64_t, std::string>;

    ReaderDatabase() = default;
    ~ReaderDatabase();
    ReaderDatabase(const ReaderDatabase &) = delete;
    ReaderDatabase &operator=(const ReaderDatabase &) = delete;

    /// Opens the file without changing the backup. False, and still closed, when it is missing or is no database; only
    /// the second is logged.
    bool open(const std::string &path);
    void close();

    [[nodiscard]] bool isOpen() const { return m_db != nullptr; }

    /// The cells of every row, row after row. Nothing when the database is closed or the statement does not fit its
    /// schema. A step that fails ends the result, logged, with the rows read so far; so does the analysis stop flag.
    [[nodiscard]] std::vector<std::string> query(const std::string &sql, const std::vector<Value> &values = {});

    /// Receives one row's cells, in a buffer that the next row reuses: a callee may move a cell out of it.
    using RowCallback = std::function<void(std::vector<std::string> &cells)>;

    /// Hands the rows of a statement to `row` one by one, with the cells and the ending of `query`, keeping none of
    /// them: for results too large to hold as text.
    void forEachRow(const std::string &sql, const std::vector<Value> &values, const RowCallback &row);

    /// Hands every row of a table to `row`, with the cells of the given columns in their order ("ROWID" names the
    /// rowid), and the cells and the ending of `query`. Rows come in no promised order: a caller that needs one sorts
    /// what it read. A table that the file lacks gives no row.
    void forEachTableRow(const std::string &table, const std::vector<std::string> &columns, const RowCallback &row);

    /// The cells of every row of `forEachTableRow`, row after row.
    [[nodiscard]] std::vector<std::string> tableRows(const std::string &table, const std::vector<std::string> &columns);

    /// True once a read of this connection lost rows to a damaged page; `open` clears it.
    [[nodiscard]] bool passedDamage() const { return m_passedDamage; }

    /// Whether the table has a column of that name.
    [[nodiscard]] bool hasColumn(const std::string &table, const std::string &column);

private:
    sqlite3_stmt *prepared(const std::string &sql);

    std::unique_ptr<BackupDatabaseFile> m_file;
    sqlite3 *m_db = nullptr;
    bool m_passedDamage = false;
    std::map<std::string, sqlite3_stmt *> m_statements;
};

/// A key that a query read, such as a ROWID, bound as the integer it is; any other text stays text.
[[nodiscard]] ReaderDatabase::Value keyValue(const std::string &cell);

/// A text as LIKE compares it, ASCII letters in either case alike.
[[nodiscard]] std::string likeFolded(std::string text);

/// A text as a LIKE pattern that matches only that text, for use with ESCAPE '\'.
[[nodiscard]] std::string escapedLikeText(const std::string &text);
