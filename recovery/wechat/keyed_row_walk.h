#pragma once

// Reads a table of the app's databases in the order of an integer key, going around pages that do not read.

#include "recovery/sqlite_recovery/keyed_walk.h"
#include "recovery/sqlite_recovery/table_pages.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/// Steps through the rows of one query in ascending order of an integer key. The query selects the key first, takes
/// the lowest and the highest key as its two parameters and orders by the key, as in
/// "SELECT k, ... FROM t WHERE k >= ? AND k <= ? ORDER BY k".
/// A damaged page loses only the rows that lay on it: the walk looks for the first key that reads again past it and
/// goes on from there. The rows of the keys it passed that SQLite could not reach, because a damaged page above the
/// leaves kept them from its seeks, are read from the table's pages themselves and given in their place, in key order.
/// Any other failure of the database layer is thrown.
class KeyedRowWalk
{
public:
    KeyedRowWalk(SQLite::Database &db, std::string query, std::int64_t lowest, std::int64_t highest);
    ~KeyedRowWalk();
    KeyedRowWalk(const KeyedRowWalk &) = delete;
    KeyedRowWalk &operator=(const KeyedRowWalk &) = delete;

    /// Stands on the next readable row; false once the rows are exhausted.
    bool next();
    /// The current row, valid after `next` returned true.
    [[nodiscard]] SQLite::Statement &row() { return *m_rows.m_statement; }
    /// The key of the current row, as read by the walk itself, so that a caller need not read column 0 again.
    [[nodiscard]] std::int64_t key() const { return m_key; }
    /// True when a page could not be read and its rows were left out: a stretch of keys that SQLite could not reach
    /// gave no row from the table's pages either.
    [[nodiscard]] bool passedDamage() const { return m_walk.passedDamage(); }
    /// True when a read of the table's pages did not read its tree whole, so that rows may be missing from it.
    [[nodiscard]] bool pagesIncomplete() const { return m_walk.pagesIncomplete(); }
    /// True when the walk met a page that SQLite could not read, whether or not the table's pages gave its rows.
    [[nodiscard]] bool metDamage() const { return m_walk.metDamage(); }
    /// The stretches of keys that SQLite could not give, in the order met.
    [[nodiscard]] const std::vector<SqliteRecovery::KeyRange> &passedKeys() const { return m_walk.passedKeys(); }
    /// True when rows past the last key that a read of the table's pages gave may be lost with its tree's last leaf.
    [[nodiscard]] bool endMayBeLost() const { return m_walk.endMayBeLost(); }
    /// True when rows may be lost with a leaf of the tree anywhere, as a read of the table's pages tells.
    [[nodiscard]] bool pageMayBeLost() const { return m_walk.pageMayBeLost(); }
    /// The keys of a first leaf lost: those below the first row, where no row of them read.
    [[nodiscard]] const std::optional<SqliteRecovery::KeyRange> &lostBeforeFirstRow() const
    {
        return m_walk.lostBeforeFirstRow();
    }

    /// Reads every row of a table in rowid order, around damaged pages, until `visit` returns false. The rows hold the
    /// rowid in column 0 and the given columns after it. A table without rowids is read by one plain query, with NULL
    /// in column 0. Returns false when rows were left out at a damaged page, as `passedDamage` tells, or may have been,
    /// as where the table's tree did not read whole: the leaves found without it need not be all of them.
    /// `visit` is called as bool(SQLite::Statement &), once for each row.
    template <typename Visit>
    static bool forEachRow(SQLite::Database &db, const std::string &columns, const std::string &table, Visit &&visit)
    {
        bool visited = false;
        try {
            KeyedRowWalk walk(db, rowidQuery(columns, table), INT64_MIN, INT64_MAX);
            while (walk.next()) {
                visited = true;
                if (!visit(walk.row()))
                    break;
            }
            return !walk.passedDamage() && !walk.pagesIncomplete();
        } catch (const SQLite::Exception &error) {
            if (visited || isDamage(error))
                throw;
        }
        // A table without rowids has no key to walk by; a missing one fails here as it would have.
        SQLite::Statement rows(db, plainQuery(columns, table));
        while (rows.executeStep() && visit(rows)) {
        }
        return true;
    }

    /// Writes rows read from a table's pages into a private database: a table of that name, of the same columns with
    /// the same affinities and rowid, holding the rows that `keep` takes.
    static void copyTable(SQLite::Database &into, const std::string &table, const SqliteRecovery::TableLayout &layout,
                          const std::vector<SqliteRecovery::TableRecord> &records,
                          const std::function<bool(const SqliteRecovery::TableRecord &)> &keep);

    /// A private database of the tables of a file that SQLite does not open, read with the page parser: those that
    /// `take` takes by name, whose records in the file's schema read. Nothing when none do.
    [[nodiscard]] static std::unique_ptr<SQLite::Database>
    tablesFromPages(const std::string &path, const std::function<bool(const std::string &)> &take);

    /// Writes a table that `into` lacks, found among a file's pages by the shape of its records, into it: the table's
    /// columns are the `definitions` that its app gives it, each as one begins ("docid INTEGER PRIMARY KEY", "name
    /// TEXT"). For a file whose schema lost the table's record. False when no page holds such records.
    static bool copyTableByShape(SQLite::Database &into, const SqliteRecovery::Database &pages,
                                 const std::string &table, const std::vector<std::string> &definitions);

    /// The pages of a table's tree whose cells lie, which SQLite reads without an error, by their stretches of keys.
    using LyingPages = SqliteRecovery::LyingPages;
    [[nodiscard]] static LyingPages lyingPages(SQLite::Database &db, const std::string &table);
    /// Those of the walk's table, whose rows it read from the table's pages instead.
    [[nodiscard]] const LyingPages &lyingPages() const { return m_walk.lyingPages(); }

    /// True for the failures that a damaged page gives, as against a missing table or a stopped query.
    [[nodiscard]] static bool isDamage(const SQLite::Exception &error);

private:
    /// The rows of the walk's query, on the table's database or on a private copy of rows read from its pages.
    class Rows : public SqliteRecovery::KeyedRows
    {
    public:
        Rows(SQLite::Database &db, const std::string &query) : m_db(db), m_query(query) {}
        ~Rows() override;
        sqlite3 *emptyCopy() override;
        int start(bool onCopy, std::int64_t lowest, std::int64_t highest) override;
        int step() override;
        [[nodiscard]] std::int64_t key() override { return m_statement->getColumn(0).getInt64(); }
        void finish() override { m_statement.reset(); }

        SQLite::Database &m_db;
        const std::string &m_query;
        std::unique_ptr<SQLite::Statement> m_statement;
        std::unique_ptr<SQLite::Database> m_copy;
        /// The failure of the database layer that ended the rows, thrown to the walk's caller.
        std::optional<SQLite::Exception> m_failure;
    };

    /// The queries of `forEachRow`: by rowid between the two parameters, and of every row with NULL for the rowid.
    [[nodiscard]] static std::string rowidQuery(const std::string &columns, const std::string &table);
    [[nodiscard]] static std::string plainQuery(const std::string &columns, const std::string &table);
    [[nodiscard]] SqliteRecovery::KeyedWalk::Options options() const;

    std::string m_query;
    std::int64_t m_key = 0;
    bool m_counted = false;
    Rows m_rows;
    SqliteRecovery::KeyedWalk m_walk;
};
