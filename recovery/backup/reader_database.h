#pragma once

// The read-only connection through which the category readers query a backup's databases.

#include "recovery/backup/backup_database_file.h"
#include "recovery/sqlite_recovery/database.h"
#include "recovery/sqlite_recovery/keyed_walk.h"
#include "recovery/sqlite_recovery/table_pages.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

/// The columns of a table as the app defines it, in the table's order, each as its definition begins: its name, then
/// its declared type where it has one, as in "Z_PK INTEGER PRIMARY KEY", "ZNAME TEXT" or "ZDATA". How a reader tells
/// the shape of a table's records, by which its pages are found when the file's schema does not read.
struct TableShape {
    std::vector<std::string> columns;
};

/// For tests, a disk as slow as they need: `ReaderDatabase::open` and `SqliteDb::open` call the hook with the path
/// before they open the file. An empty hook removes it.
void setDatabaseOpenHook(std::function<void(const std::string &path)> hook);
/// Runs that hook, if one is set.
void databaseOpening(const std::string &path);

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
    /// the second is logged. A database whose schema SQLite does not read opens, as damaged: its statements give
    /// nothing, and `forEachTableRow` reads its tables from their pages.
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
    /// rowid), and the cells of `query`. Rows come in no promised order: a caller that needs one sorts what it read. A
    /// table that the file lacks gives no row. The rows are walked by rowid around damaged pages, and those that SQLite
    /// cannot reach are read from the table's pages themselves. Without a schema that SQLite reads, the table's columns
    /// and root come from its own record among the schema's pages; where that is lost too, the table's pages are those
    /// whose records have the `shape` given, or that of `appTableShape` when none is given, and a table without either
    /// gives no row.
    void forEachTableRow(const std::string &table, const std::vector<std::string> &columns, const RowCallback &row,
                         const TableShape &shape = {});

    /// The cells of every row of `forEachTableRow`, row after row.
    [[nodiscard]] std::vector<std::string> tableRows(const std::string &table, const std::vector<std::string> &columns,
                                                     const TableShape &shape = {});

    /// A stretch of rowids, both ends included.
    using KeyRange = SqliteRecovery::KeyRange;

    /// The stretches of rowids where the last `forEachTableRow` may have lost rows to damaged pages; none when
    /// it read the whole table. A caller that ties a row to the one before it in rowid order knows by it whether a
    /// row between them was lost.
    [[nodiscard]] const std::vector<KeyRange> &lostKeys() const { return m_lostKeys; }

    /// True once a read of this connection lost rows to a damaged page; `open` clears it.
    [[nodiscard]] bool passedDamage() const { return m_passedDamage; }

    /// Whether the file was cut short by another program while its pages were read; `open` clears it.
    [[nodiscard]] bool changedWhileRead() const { return m_pages && m_pages->cutWhileRead(); }

    /// Whether the table has a column of that name; in a file whose schema does not read, as the table is found there.
    [[nodiscard]] bool hasColumn(const std::string &table, const std::string &column);

    /// The rows, by rowid and leaf by leaf, of a file whose schema does not read, of every table leaf whose records all
    /// have the shape given: those of any table of that shape, such as the tables of one text column, which only their
    /// contents tell apart. None where the schema reads.
    [[nodiscard]] std::vector<std::vector<SqliteRecovery::TableRecord>> leavesOfShape(const TableShape &shape);

    /// A table's columns as the connection's schema declares them, in order: each one's name, declared type, and
    /// whether it is part of the primary key. Not `read` where the schema could not be asked.
    struct DeclaredColumns {
        bool read = false;
        std::vector<std::string> names;
        std::vector<std::string> types;
        std::vector<char> keys;
    };

private:
    /// The `DeclaredColumns` of a table of a file whose schema reads, asked once a connection.
    const DeclaredColumns &declaredColumns(const std::string &table);
    sqlite3_stmt *prepared(const std::string &sql);
    /// The rows of a walk of a table by rowid, from the connection's statements or from a private copy of rows read
    /// from the table's pages.
    class TableRows;

    /// Reads the table by rowid around damaged pages, the rows that SQLite cannot reach read from the table's pages.
    /// False, having read nothing, when the table cannot be walked by rowid.
    bool walkTable(const std::string &table, const std::vector<std::string> &columns, const RowCallback &row,
                   const TableShape &shape);
    /// Whether a page of the table's tree has cells that lie, which SQLite would read without an error; `lying` gets
    /// those pages. The keys of pages whose cells leave bytes to no cell, where a row may be lost though none lies, go
    /// to `lostKeys`.
    bool cellsLie(const std::string &table, SqliteRecovery::LyingPages &lying);
    /// The shape of the table's records as the file's schema gives its columns, read once a file for its many walks.
    const SqliteRecovery::RecordShape &recordShapeOf(const std::string &table);
    /// Maps the file's pages for the page parser, once; false when the file does not read.
    bool mappedPages();
    /// A table's layout in a file whose schema SQLite does not read: from the table's own record among the schema's
    /// pages, else from `shape`, else as its app defines it.
    SqliteRecovery::TableLayout damagedSchemaLayout(const std::string &table, const TableShape &shape);

    std::unique_ptr<BackupDatabaseFile> m_file;
    sqlite3 *m_db = nullptr;
    bool m_passedDamage = false;
    bool m_schemaDamaged = false;
    std::vector<KeyRange> m_lostKeys;
    /// The file's pages, mapped at the first read of a table.
    std::unique_ptr<SqliteRecovery::Database> m_pages;
    /// Their `twinLeaves`, found at the first check of a table.
    std::optional<std::unordered_set<std::int64_t>> m_twins;
    /// Their `recordShapeOf`, by table.
    std::map<std::string, SqliteRecovery::RecordShape> m_shapes;
    /// Their `declaredColumns`, by table.
    std::map<std::string, DeclaredColumns> m_declaredColumns;
    std::map<std::string, sqlite3_stmt *> m_statements;
};

/// A key that a query read, such as a ROWID, bound as the integer it is; any other text stays text.
[[nodiscard]] ReaderDatabase::Value keyValue(const std::string &cell);

/// A text as LIKE compares it, ASCII letters in either case alike.
[[nodiscard]] std::string likeFolded(std::string text);

/// A text as a LIKE pattern that matches only that text, for use with ESCAPE '\'.
[[nodiscard]] std::string escapedLikeText(const std::string &text);
