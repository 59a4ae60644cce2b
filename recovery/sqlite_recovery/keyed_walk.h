#pragma once

// The walk of a table's rows in the order of an integer key around the pages that SQLite cannot read, with the rows
// that it cannot reach read from the table's own pages.

#include "recovery/sqlite_recovery/table_pages.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace SqliteRecovery {

/// The pages of a table's tree whose cells lie, which SQLite reads without an error, by their stretches of keys.
struct LyingPages {
    std::vector<KeyRange> keys;
    /// Those of them where a row may be lost: whose cells do not cover all that their pages hold, or leaves that hold
    /// none of their own keys.
    std::vector<KeyRange> lost;
    /// The leaves that hold no key of the stretch that the page above gives them, as a leaf of another tree copied
    /// over one of its own does.
    std::vector<std::int64_t> strays;
    /// Those of `lost` where a pointer leads to a page met before in the tree: the page it once led to is out of the
    /// tree with its rows, which a read of the file's pages finds.
    std::vector<KeyRange> leftTree;
};

/// The root page of a table of the file that an open connection reads, as its schema records it, found by name as
/// SQLite finds a table, in any case; 0 when it is no file or lacks the table. A file's roots are read once for the
/// many tables asked of it.
[[nodiscard]] std::int64_t rootPageOf(sqlite3 *db, const std::string &table);
/// The layout of a table as the schema of an open connection gives it, with its root and the trees of its file from
/// the same lookup as `rootPageOf`; no names when the table is not in it.
[[nodiscard]] TableLayout schemaLayout(sqlite3 *db, const std::string &table);
/// The lying pages of a table of the file that an open connection reads; none when it is no file or lacks the table.
/// Each table of a file is checked once for the file as it is, for the many walks that read its many tables.
[[nodiscard]] LyingPages lyingPagesOf(sqlite3 *db, const std::string &table);
/// While one lives on a thread, the pages of the file that a connection reads are read once for all the tables of it
/// whose lying pages are looked for there, not once a table: the many tables of one chat database would read the whole
/// file as many times.
class FilePagesKept
{
public:
    explicit FilePagesKept(sqlite3 *db);
    ~FilePagesKept();
    FilePagesKept(const FilePagesKept &) = delete;
    FilePagesKept &operator=(const FilePagesKept &) = delete;

    /// The pages of a file kept on this thread, read at the first asking; null where none are kept for it or it does
    /// not read.
    [[nodiscard]] static const Database *of(const std::string &file);

private:
    FilePagesKept *m_outer;
    std::string m_file;
    std::unique_ptr<Database> m_pages;
    bool m_asked = false;
};
/// The leaves of the file that an open connection reads that the trees of two or more of the tables named hold, each a
/// copy of another (`leavesTwinnedAcrossTrees`), by the table whose tree holds each; none when it is no file. The
/// file's `twinLeaves` are found once for the file as it is, and its pages read again only where it has some.
[[nodiscard]] std::map<std::string, std::vector<std::int64_t>>
leavesTwinnedAcross(sqlite3 *db, const std::vector<std::string> &tables);
/// The same, of a table whose root is known, checked on the pages given of the file that the connection reads, whose
/// `twinLeaves` are known; with `shapeOf`, a leaf whose records the table's shape rules out lies too (see
/// `lyingKeys`).
[[nodiscard]] LyingPages lyingPagesOf(sqlite3 *db, const Database &pages, std::int64_t root,
                                      const std::unordered_set<std::int64_t> &twins,
                                      const ShapeOfTable *shapeOf = nullptr);

/// The table and the column of the key that a query selects first, as the connection's schema names them; false when it
/// names none, or the database is no file.
bool keyedTableOf(sqlite3 *db, const std::string &query, std::string &table, std::string &key);

/// Writes records read from a table's pages into a private database: a table of that name, of the same columns with
/// the same affinities and rowid, holding the records that `keep` takes. False, with the database's message, when a
/// statement fails, as for a table of that name that it already holds.
bool copyRecords(sqlite3 *into, const std::string &table, const TableLayout &layout,
                 const std::vector<TableRecord> &records, const std::function<bool(const TableRecord &)> &keep);

/// The rows of one query in ascending order of its first column, the key, between two keys: on the table's database,
/// or on the private copy into which a walk wrote the rows of a stretch of keys read from the table's pages.
class KeyedRows
{
public:
    virtual ~KeyedRows() = default;
    /// A new, empty private database for rows read from pages, in place of an earlier one; null when none opens.
    virtual sqlite3 *emptyCopy() = 0;
    /// Readies the rows of keys between the two, both included, on the table's database or on the latest copy:
    /// SQLITE_OK, or the code of the failure to prepare the query there.
    virtual int start(bool onCopy, std::int64_t lowest, std::int64_t highest) = 0;
    /// SQLITE_ROW, SQLITE_DONE or the code of a failure.
    virtual int step() = 0;
    /// The key of the current row.
    [[nodiscard]] virtual std::int64_t key() = 0;
    /// Lets go of the current statement.
    virtual void finish() = 0;
};

/// Steps through `KeyedRows` in key order. A damaged page loses only the rows that lay on it: the walk seeks, with
/// `seekQuery` (the rows' query, its two parameters the lowest and the highest key), the first key that reads again
/// past it and goes on from there. The rows of the keys it passed are read from the table's pages, written into a
/// private copy and given through the same query in their place, in key order. A table whose pages hold cells that lie
/// is read from its pages whole.
class KeyedWalk
{
public:
    struct Options {
        /// The table whose pages give the rows that SQLite cannot reach, and the column of the key, empty or an alias
        /// for the rowid; with no table, none are read from pages.
        std::string table;
        std::string key;
        /// Its layout where the connection's schema does not give it, for a file whose schema does not read: then
        /// every row is read from the pages.
        std::optional<TableLayout> layout;
        /// Columns that the copy gets, as NULL, where the layout lacks them.
        std::vector<std::string> extraColumns;
        /// Whether a key below one given before ends what SQLite gives, all the keys not given being read from the
        /// pages; else the row is given, and the walk does not go back to it.
        bool outOfOrderEnds = false;
        CutRecords cut = CutRecords::Drop;
        /// The table's lying pages where the caller looked for them; else they are looked for with `lyingPagesOf`.
        std::optional<LyingPages> lying;
    };

    KeyedWalk(sqlite3 *db, std::string seekQuery, KeyedRows &rows, std::int64_t lowest, std::int64_t highest,
              Options options);
    ~KeyedWalk();
    KeyedWalk(const KeyedWalk &) = delete;
    KeyedWalk &operator=(const KeyedWalk &) = delete;

    /// SQLITE_ROW when it stands on the next row of `rows`; SQLITE_DONE once they are exhausted; else the code of a
    /// failure that is no damage, which ends the walk.
    int next();
    [[nodiscard]] std::int64_t key() const { return m_key; }
    /// Whether the current row was read from the table's pages.
    [[nodiscard]] bool inGap() const { return m_inGap; }
    /// True when a stretch of keys that SQLite could not reach gave no row from the table's pages either.
    [[nodiscard]] bool passedDamage() const { return m_passedDamage; }
    /// True when the walk met a page that SQLite could not read or whose cells lie, or keys out of order.
    [[nodiscard]] bool metDamage() const { return m_metDamage; }
    /// True when a read of the table's pages did not read its tree whole.
    [[nodiscard]] bool pagesIncomplete() const { return m_pagesIncomplete; }
    /// True when such a read may have lost the tree's last leaf (`tableRecords`): rows past the last key it gave may
    /// be lost.
    [[nodiscard]] bool endMayBeLost() const { return m_endMayBeLost; }
    /// True when such a read may have lost a leaf of the tree anywhere (`tableRecords`).
    [[nodiscard]] bool pageMayBeLost() const { return m_pageMayBeLost; }
    /// The keys below the first row given, where SQLite could not read from the lowest key and the table's pages gave
    /// no row of them either, or where a read of the pages may have lost the tree's first leaf (`tableRecords`): the
    /// keys of that leaf, lost. None where the walk read from its start.
    [[nodiscard]] const std::optional<KeyRange> &lostBeforeFirstRow() const { return m_lostBeforeFirstRow; }
    [[nodiscard]] const LyingPages &lyingPages() const { return m_lying; }
    /// The stretches of keys that SQLite could not give and that were looked for among the table's pages, in the
    /// order met: where `passedDamage` or `pagesIncomplete` tells, rows of them may be lost.
    [[nodiscard]] const std::vector<KeyRange> &passedKeys() const { return m_passedKeys; }
    /// Whether the rows of the table's database were ever readied, as they are not for a query that does not prepare.
    [[nodiscard]] bool started() const { return m_everStarted; }

private:
    /// Whether a walk that starts at the key reads its first row, or the end, without a failure.
    bool readsFrom(std::int64_t lowest);
    /// Stands on the rows read from the table's pages of the keys in the stretches, read with the query between the
    /// two keys; false when there are none.
    bool enterGap(const std::vector<KeyRange> &stretches, std::int64_t lowest, std::int64_t highest);
    /// Every key between the two that the walk did not give.
    [[nodiscard]] std::vector<KeyRange> keysNotGiven() const;

    sqlite3 *m_db;
    std::string m_seekQuery;
    KeyedRows &m_rows;
    Options m_options;
    std::int64_t m_lowest;
    std::int64_t m_from;
    std::int64_t m_highest;
    std::int64_t m_key = 0;
    bool m_done = false;
    bool m_started = false;
    bool m_everStarted = false;
    bool m_checked = false;
    bool m_inGap = false;
    bool m_gapGaveRows = false;
    bool m_passedDamage = false;
    bool m_metDamage = false;
    bool m_pagesIncomplete = false;
    bool m_endMayBeLost = false;
    bool m_pageMayBeLost = false;
    std::optional<KeyRange> m_lostBeforeFirstRow;
    std::optional<std::int64_t> m_resume;
    LyingPages m_lying;
    std::vector<KeyRange> m_passedKeys;
    /// The keys given, in rising order, where a key out of order ends the walk.
    std::vector<std::int64_t> m_given;
    sqlite3_stmt *m_probe = nullptr;
};

} // namespace SqliteRecovery
