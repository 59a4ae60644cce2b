#include "recovery/backup/app_tables.h"
#include "recovery/sqlite_recovery/database.h"
#include "recovery/wechat/keyed_row_walk.h"
#include "tests/recovery/wechat/chat_damage_probe.h"
#include "tests/support/files.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

constexpr size_t pageSize = 4096;

/// A table of short rows with a run of long ones among them, and its leaf pages with their rowids in key order.
struct LeafTable {
    TempFolder folder;
    std::string bytes;
    std::vector<std::pair<std::int64_t, std::vector<std::int64_t>>> leaves;

    LeafTable(int rows, int longFrom, int longTo)
    {
        const std::string file = folder.path("t.db");
        {
            SQLite::Database db(file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            db.exec("PRAGMA page_size=4096; CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
            SQLite::Statement insert(db, "INSERT INTO t VALUES(?, ?)");
            db.exec("BEGIN");
            for (int id = 1; id <= rows; ++id) {
                insert.bind(1, id);
                insert.bind(2, std::string(id >= longFrom && id <= longTo ? 900 : 40, 'x'));
                insert.exec();
                insert.reset();
            }
            db.exec("COMMIT");
            SQLite::Statement pages(db, "SELECT pageno FROM dbstat WHERE name = 't' AND pagetype = 'leaf'");
            bytes = readFile(file);
            while (pages.executeStep()) {
                const std::int64_t page = pages.getColumn(0).getInt64();
                leaves.emplace_back(page, rowidsOnLeafPage(bytes, page, pageSize));
            }
        }
        std::sort(leaves.begin(), leaves.end(), [](auto &a, auto &b) { return a.second.front() < b.second.front(); });
    }

    /// The rows that a walk reads with the given leaves overwritten, in the order read.
    std::vector<std::int64_t> walkWithDamaged(const std::vector<size_t> &damaged, bool &whole) const
    {
        TempFolder scratch;
        std::string copy = bytes;
        for (const size_t leaf : damaged) {
            std::mt19937 random(static_cast<std::uint32_t>(leaf));
            const size_t start = static_cast<size_t>(leaves[leaf].first - 1) * pageSize;
            for (size_t i = 0; i < pageSize; ++i)
                copy[start + i] = static_cast<char>(random());
        }
        writeFile(scratch.path("t.db"), copy);
        SQLite::Database db(scratch.path("t.db"), SQLite::OPEN_READONLY);
        std::vector<std::int64_t> read;
        whole = KeyedRowWalk::forEachRow(db, "v", "t", [&read](SQLite::Statement &row) {
            read.push_back(row.getColumn(0).getInt64());
            return true;
        });
        return read;
    }

    /// The rows of every leaf but the damaged ones, ascending.
    std::vector<std::int64_t> intactRows(const std::vector<size_t> &damaged) const
    {
        std::vector<std::int64_t> rows;
        for (size_t leaf = 0; leaf < leaves.size(); ++leaf)
            if (std::find(damaged.begin(), damaged.end(), leaf) == damaged.end())
                rows.insert(rows.end(), leaves[leaf].second.begin(), leaves[leaf].second.end());
        return rows;
    }
};

} // namespace

TEST(KeyedRowWalk, ReadsEveryIntactPageAroundTwoDamagedOnes)
{
    struct Case {
        const char *name;
        int rows, longFrom, longTo;
        /// The pairs of damaged leaves, by their place in key order, for a table of `leaves` leaves.
        std::vector<std::vector<size_t>> (*pairs)(size_t leaves);
    };
    const std::vector<Case> cases = {
        {"the first leaf and each other one", 5000, 0, -1,
         [](size_t leaves) {
             std::vector<std::vector<size_t>> pairs;
             for (size_t other = 2; other < leaves; ++other)
                 pairs.push_back({0, other});
             return pairs;
         }},
        {"the first and the last leaf", 5000, 0, -1,
         [](size_t leaves) {
             return std::vector<std::vector<size_t>>{{0, leaves - 1}};
         }},
        {"two leaves with one small one between", 2000, 231, 300,
         [](size_t leaves) {
             std::vector<std::vector<size_t>> pairs;
             for (size_t leaf = 0; leaf + 2 < leaves; ++leaf)
                 pairs.push_back({leaf, leaf + 2});
             return pairs;
         }},
    };
    for (const Case &c : cases) {
        const LeafTable table(c.rows, c.longFrom, c.longTo);
        ASSERT_GT(table.leaves.size(), 10u) << c.name;
        for (const std::vector<size_t> &damaged : c.pairs(table.leaves.size())) {
            bool whole = true;
            EXPECT_EQ(table.walkWithDamaged(damaged, whole), table.intactRows(damaged))
                << c.name << ": leaves " << damaged[0] << " and " << damaged[1] << " of " << table.leaves.size();
            EXPECT_FALSE(whole) << c.name;
        }
    }
}

TEST(KeyedRowWalk, PassesAFileWhoseHeaderNoLongerReadsAsDamage)
{
    const TempFolder folder;
    const std::string file = folder.path("t.db");
    {
        SQLite::Database db(file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('a')");
    }
    std::string bytes = readFile(file);
    bytes.replace(0, 16, std::string(16, '\x5a'));
    writeFile(file, bytes);
    SQLite::Database db(file, SQLite::OPEN_READONLY);
    bool visited = false;
    bool whole = true;
    EXPECT_NO_THROW(whole = KeyedRowWalk::forEachRow(db, "v", "t", [&visited](SQLite::Statement &) {
                        visited = true;
                        return true;
                    }));
    EXPECT_FALSE(whole);
    EXPECT_FALSE(visited);
}

TEST(KeyedRowWalk, ReadsTheLeavesBelowADamagedRootOrInteriorPageInKeyOrder)
{
    const TempFolder folder;
    const std::string file = folder.path("t.db");
    std::int64_t root = 0;
    std::vector<std::int64_t> interior;
    {
        SQLite::Database db(file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("PRAGMA page_size=512; CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT, n REAL);"
                "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 3000)"
                " INSERT INTO t SELECT i, 'row ' || i, i / 2 FROM s");
        root = db.execAndGet("SELECT rootpage FROM sqlite_master WHERE name = 't'").getInt64();
        SQLite::Statement pages(db, "SELECT pageno FROM dbstat WHERE name = 't' AND pagetype = 'internal'");
        while (pages.executeStep())
            if (pages.getColumn(0).getInt64() != root)
                interior.push_back(pages.getColumn(0).getInt64());
    }
    ASSERT_GE(interior.size(), 2u) << "the tree has interior pages below its root";
    const std::string bytes = readFile(file);
    for (const std::int64_t page : {root, interior.front(), interior.back()}) {
        std::string copy = bytes;
        std::mt19937 random(static_cast<std::uint32_t>(page));
        for (size_t i = 0; i < 512; ++i)
            copy[static_cast<size_t>(page - 1) * 512 + i] = static_cast<char>(random());
        writeFile(folder.path("damaged.db"), copy);
        SQLite::Database db(folder.path("damaged.db"), SQLite::OPEN_READONLY);
        std::vector<std::int64_t> keys;
        bool rowsRight = true;
        const bool whole = KeyedRowWalk::forEachRow(db, "v, n", "t", [&](SQLite::Statement &row) {
            const std::int64_t key = row.getColumn(0).getInt64();
            keys.push_back(key);
            rowsRight = rowsRight && row.getColumn(1).getString() == "row " + std::to_string(key) &&
                        row.getColumn(2).getDouble() == static_cast<double>(key / 2);
            return true;
        });
        // Every row reads, but the walk cannot tell that: the leaves found without the tree need not be all of them.
        EXPECT_FALSE(whole) << "page " << page;
        ASSERT_EQ(keys.size(), 3000u) << "page " << page;
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << "page " << page;
        EXPECT_EQ(keys.back(), 3000) << "page " << page;
        EXPECT_TRUE(rowsRight) << "page " << page;
        KeyedRowWalk walk(db, "SELECT id FROM t WHERE id >= ? AND id <= ? ORDER BY id", 1000, 2000);
        size_t read = 0;
        while (walk.next())
            ++read;
        EXPECT_EQ(read, 1001u) << "page " << page;
        EXPECT_TRUE(walk.metDamage()) << "page " << page;
        EXPECT_FALSE(walk.passedDamage()) << "page " << page;
    }
}

// A table whose record in the schema is lost is found by the shape of its records only among the pages that no named
// table holds: a table of the same columns whose record reads keeps its rows, and they do not take the place of the
// lost table's rows of the same keys.
TEST(KeyedRowWalk, ATableFoundByItsShapeTakesNoRowsOfANamedTableOfThatShape)
{
    const TempFolder folder;
    const std::string file = folder.path("index.db");
    {
        SQLite::Database db(file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        for (const char *table : {"kept_alike", "fts_username_id"}) {
            const std::string name = std::string(table) == "kept_alike" ? "'kept " : "'lost ";
            db.exec(std::string("CREATE TABLE ") + table +
                    " (preCursorMesId INTEGER, nextCursorMesId INTEGER, tableid INTEGER, validflag INTEGER, "
                    "usernameid INTEGER PRIMARY KEY, UsrName TEXT);"
                    "INSERT INTO " +
                    table + " VALUES (0, 0, 1, 1, 1, " + name + "1'), (0, 0, 2, 1, 2, " + name + "2');");
        }
        db.exec("PRAGMA writable_schema=ON; DELETE FROM sqlite_master WHERE name = 'fts_username_id'");
    }
    SqliteRecovery::Database pages;
    ASSERT_TRUE(pages.readWholeSqliteFile(file));
    const auto into = KeyedRowWalk::tablesFromPages(file, [](const std::string &) { return true; });
    ASSERT_TRUE(into);
    ASSERT_TRUE(
        KeyedRowWalk::copyTableByShape(*into, pages, "fts_username_id", appTableShape("fts_username_id").columns));
    const auto names = [&](const std::string &table) {
        std::vector<std::string> read;
        SQLite::Statement rows(*into, "SELECT UsrName FROM " + table + " ORDER BY usernameid");
        while (rows.executeStep())
            read.push_back(rows.getColumn(0).getString());
        return read;
    };
    EXPECT_EQ(names("fts_username_id"), (std::vector<std::string>{"lost 1", "lost 2"}));
    EXPECT_EQ(names("kept_alike"), (std::vector<std::string>{"kept 1", "kept 2"}));
}

// A lying freelist head beside a root whose last child leads to the first page: the walk looks for the leaves cut off
// among the file's pages, and the freed leaves of the unread freelist, which keep their rows, are none of them.
TEST(KeyedRowWalk, ReadsNoDeletedRowWhereTheFreelistHeadLiesBesideALyingPointer)
{
    const TempFolder folder;
    const std::string file = folder.path("t.db");
    std::int64_t root = 0;
    std::int64_t lastLeaf = 0;
    {
        SQLite::Database db(file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("PRAGMA page_size=512; PRAGMA secure_delete=0; CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT);"
                "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 3000)"
                " INSERT INTO t SELECT i, 'row ' || i FROM s; DELETE FROM t WHERE id > 2900");
        root = db.execAndGet("SELECT rootpage FROM sqlite_master WHERE name = 't'").getInt64();
        lastLeaf = db.execAndGet("SELECT pageno FROM dbstat WHERE name = 't' AND pagetype = 'leaf' ORDER BY path DESC")
                       .getInt64();
    }
    std::string bytes = readFile(file);
    ASSERT_NE(bytes.substr(32, 4), std::string(4, '\0')) << "the deleted rows' leaves are on the freelist";
    const auto put32 = [&](size_t at, std::int64_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + static_cast<size_t>(i)] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
    };
    put32(32, lastLeaf);
    put32(static_cast<size_t>(root - 1) * 512 + 8, 1);
    writeFile(folder.path("damaged.db"), bytes);
    SQLite::Database db(folder.path("damaged.db"), SQLite::OPEN_READONLY);
    std::vector<std::int64_t> keys;
    (void)KeyedRowWalk::forEachRow(db, "v", "t", [&](SQLite::Statement &row) {
        keys.push_back(row.getColumn(0).getInt64());
        return true;
    });
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.size(), 2900u);
    EXPECT_EQ(keys.back(), 2900);
}
