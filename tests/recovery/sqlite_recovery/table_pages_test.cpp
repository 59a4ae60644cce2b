#include "platform/held_file.h"
#include "platform/shrink_guard.h"
#include "recovery/sqlite_recovery/database.h"
#include "recovery/sqlite_recovery/keyed_walk.h"
#include "recovery/sqlite_recovery/table_pages.h"
#include "recovery/sqlite_recovery/table_recovery_base.h"
#include "tests/support/files.h"
#include "tests/support/sqlite_files.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

using namespace SqliteRecovery;

namespace {

constexpr std::int64_t pageSize = 512;
// A table leaf's header is 8 bytes long; its cell count lies at 3, its first cell pointer at 8.
constexpr std::int64_t firstPointer = 8;

/// A table of three short rows, 10, 20 and 30, on one leaf that is its root, written by SQLite: the cells lie in the
/// page's order from its end down, each a payload size, a rowid of one byte and the record.
struct OneLeafTable {
    TempFolder folder;
    std::string path = folder.path("t.db");
    std::int64_t root = 0;
    RecordShape shape;

    OneLeafTable()
    {
        execute(path, "PRAGMA page_size=512; CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT);"
                      "INSERT INTO t VALUES (10, 'ten'), (20, 'twenty'), (30, 'thirty')");
        const std::vector<std::int64_t> leaves = pagesOf(path, "t", "leaf");
        EXPECT_EQ(leaves.size(), 1u);
        root = leaves.front();
        shape.columns = {Integer, Text};
        shape.rowidColumn = 0;
    }

    /// The file offset of the cell that a pointer of the leaf gives.
    [[nodiscard]] std::int64_t cell(int slot) const
    {
        const std::string bytes = readFile(path);
        const auto at = static_cast<size_t>((root - 1) * pageSize + firstPointer + 2 * slot);
        return (root - 1) * pageSize +
               (static_cast<unsigned char>(bytes[at]) << 8 | static_cast<unsigned char>(bytes[at + 1]));
    }
};

std::vector<std::int64_t> rowidsOf(const std::vector<TableRecord> &records)
{
    std::vector<std::int64_t> rowids;
    for (const TableRecord &record : records)
        rowids.push_back(record.rowid);
    return rowids;
}

} // namespace

// The cells' pointers still fall through the page as SQLite writes them, so only the keys tell that the page lies.
TEST(TablePages, ALeafWhoseKeysDoNotRiseIsNoTreeReadWholeAndGivesEachRowidOnce)
{
    const struct {
        const char *name;
        char secondKey;
        std::vector<std::int64_t> rowids;
    } cases[] = {
        {"a key below the one before it", 5, {10, 5, 30}},
        {"a key given twice", 10, {10, 30}},
    };
    for (const auto &c : cases) {
        const OneLeafTable table;
        // The second cell's rowid, behind its one-byte payload size.
        patchFile(table.path, table.cell(1) + 1, std::string(1, c.secondKey));
        Database pages;
        ASSERT_TRUE(pages.readWholeSqliteFile(table.path));
        bool complete = true;
        const std::vector<TableRecord> records = tableRecords(pages, table.root, table.shape, {}, complete);
        EXPECT_FALSE(complete) << c.name;
        EXPECT_EQ(rowidsOf(records), c.rowids) << c.name;
        EXPECT_EQ(lyingKeys(pages, table.root).size(), 1u) << c.name;
    }
}

// The cell nearest the page's end claims a payload longer than the bytes left of the page, though too short to go on
// an overflow page: it is a lie of the page, which SQLite reads without an error.
TEST(TablePages, ALeafWhoseLastCellRunsPastThePageLies)
{
    const OneLeafTable table;
    const std::int64_t last = table.cell(0);
    const std::int64_t left = table.root * pageSize - last;
    ASSERT_LT(left, 64);
    patchFile(table.path, last, std::string(1, static_cast<char>(left + 8)));
    Database pages;
    ASSERT_TRUE(pages.readWholeSqliteFile(table.path));
    const std::vector<KeyRange> lying = lyingKeys(pages, table.root);
    ASSERT_EQ(lying.size(), 1u);
    EXPECT_EQ(lying.front().lowest, INT64_MIN);
    EXPECT_EQ(lying.front().highest, INT64_MAX);
    bool complete = true;
    EXPECT_EQ(rowidsOf(tableRecords(pages, table.root, table.shape, {}, complete)),
              (std::vector<std::int64_t>{20, 30}));
    EXPECT_FALSE(complete);
}

// A header's encoding that the format has not is damage: the texts are UTF-8, as every store is written; a real
// UTF-16 file still reads as it is.
TEST(TablePages, TheTextsOfAFileAreReadInTheEncodingItsHeaderNamesOrElseAsUtf8)
{
    const struct {
        const char *name;
        const char *encoding;
        char damagedLastByte;
        bool schemaCountsNoCell = false;
    } cases[] = {
        {"UTF-8", "UTF-8", 0},
        {"a number whose last bits name UTF-16le", "UTF-8", 6},
        {"a number whose last bits name UTF-16be", "UTF-8", 7},
        {"UTF-16le", "UTF-16le", 0},
        {"UTF-16be", "UTF-16be", 0},
        // The schema's own texts, "table" and "index", tell a file written in UTF-8 that its header calls UTF-16.
        {"UTF-16le named for a file of UTF-8", "UTF-8", 2},
        {"UTF-16be named for a file of UTF-8", "UTF-8", 3},
        // Also where the schema page's cell count is lost as well, so that only its pointers lead to those texts.
        {"UTF-16le named for a file of UTF-8 whose schema page counts no cell", "UTF-8", 2, true},
    };
    // One parser reads the files in turn: the encoding of one file's texts is no guide to the next's.
    Database pages;
    for (const auto &c : cases) {
        const TempFolder folder;
        const std::string path = folder.path("t.db");
        execute(path, std::string("PRAGMA page_size=512; PRAGMA encoding='") + c.encoding +
                          "'; CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT);"
                          "INSERT INTO t VALUES (1, 'mother \u5988\u5988\u2764\ufe0f'), (2, 'plain')");
        const std::int64_t leaf = pagesOf(path, "t", "leaf").front();
        if (c.damagedLastByte)
            patchFile(path, 59, std::string(1, c.damagedLastByte));
        if (c.schemaCountsNoCell)
            patchFile(path, 103, std::string(2, '\0'));
        ASSERT_TRUE(pages.readWholeSqliteFile(path)) << c.name;
        bool complete = false;
        const std::vector<TableRecord> records = tableRecords(pages, leaf, {{Integer, Text}, 0}, {}, complete);
        ASSERT_EQ(records.size(), 2u) << c.name;
        EXPECT_EQ(records[0].values[1].bytes, "mother \u5988\u5988\u2764\ufe0f") << c.name;
        EXPECT_EQ(records[1].values[1].bytes, "plain") << c.name;
    }
}

TEST(TablePages, ATablesRootAndTreesComeFromOneLookupOfTheSchemaAsItIsNow)
{
    // Asked in another case, a table is found as SQLite finds it; renamed through a connection whose change lies in
    // the log, not yet in the file, it is found by its new name.
    const TempFolder folder;
    const std::string path = folder.path("r.db");
    execute(path, "PRAGMA journal_mode=WAL; CREATE TABLE Chat_A (x TEXT); CREATE INDEX chat_a_x ON Chat_A(x);"
                  "CREATE TABLE b (y TEXT)");
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const std::int64_t root = rootPageOf(db, "Chat_A");
    ASSERT_GT(root, 1);
    for (const char *name : {"Chat_A", "chat_a", "CHAT_A"}) {
        const TableLayout layout = schemaLayout(db, name);
        EXPECT_EQ(layout.names, std::vector<std::string>{"x"}) << name;
        EXPECT_EQ(layout.root, root) << name;
        ASSERT_TRUE(layout.treeRoots) << name;
        EXPECT_EQ(layout.treeRoots->size(), 3u) << name;
    }
    ASSERT_EQ(
        sqlite3_exec(db, "PRAGMA wal_autocheckpoint=0; ALTER TABLE Chat_A RENAME TO moved", nullptr, nullptr, nullptr),
        SQLITE_OK);
    EXPECT_EQ(rootPageOf(db, "moved"), root);
    EXPECT_EQ(rootPageOf(db, "Chat_A"), 0);
    EXPECT_EQ(schemaLayout(db, "MOVED").root, root);
    sqlite3_close(db);
}

TEST(TablePages, TheRecordsOfASchemaAreThoseOfTheFileMappedLast)
{
    const OneLeafTable first;
    const std::string second = first.folder.path("second.db");
    execute(second, "CREATE TABLE u (c TEXT, d TEXT, e TEXT)");
    Database pages;
    ASSERT_TRUE(pages.readWholeSqliteFile(first.path));
    EXPECT_EQ(recordedLayout(pages, "t").names, (std::vector<std::string>{"id", "v"}));
    ASSERT_TRUE(pages.readWholeSqliteFile(second));
    EXPECT_TRUE(recordedLayout(pages, "t").names.empty());
    EXPECT_EQ(recordedLayout(pages, "U").names, (std::vector<std::string>{"c", "d", "e"}));
}

TEST(TablePages, ARowWhoseLastOverflowPageIsDamagedLiesAndKeepsOnlyTheFieldsBeforeIt)
{
    // SQLite reads such a row without an error, with the damaged page's bytes in its text.
    const TempFolder folder;
    const std::string path = folder.path("o.db");
    writeRowWithDamagedLastOverflowPage(path);
    sqlite3 *sqlite = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &sqlite), SQLITE_OK);
    const std::int64_t root = rootPageOf(sqlite, "o");
    sqlite3_close(sqlite);
    Database db;
    ASSERT_TRUE(db.readWholeSqliteFile(path));
    const std::vector<KeyRange> lying = lyingKeys(db, root);
    ASSERT_EQ(lying.size(), 1u);
    EXPECT_EQ(lying.front().lowest, 2);
    EXPECT_EQ(lying.front().highest, 2);
    RecordShape shape;
    shape.columns = {Integer, Text, Text};
    shape.rowidColumn = 0;
    bool complete = true;
    const std::vector<TableRecord> records = tableRecords(db, root, shape, {}, complete, {}, CutRecords::Keep);
    EXPECT_FALSE(complete);
    ASSERT_EQ(rowidsOf(records), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(records[1].values[1].kind, Null);
    EXPECT_EQ(records[1].values[2].kind, Null);
    EXPECT_EQ(records[2].values[1].bytes, "three");
}

// Tables of one shape of record read a leaf copied from one to the other as their own: such a pair is told apart from a
// leaf copied within one tree, whose rows are still that table's. A root whose header puts its cells past the page's
// end, a field that SQLite does not read, hides no leaf below it.
TEST(TablePages, ALeafCopiedFromOneTableToAnotherIsTwinnedAcrossTheirTreesAndOneCopiedWithinATreeIsNot)
{
    const TempFolder folder;
    std::string rows;
    for (int row = 0; row < 40; ++row)
        rows += "INSERT INTO t VALUES (printf('%.100c', 'a'));INSERT INTO u VALUES (printf('%.100c', 'b'));";
    const struct {
        const char *name;
        bool acrossTables;
        bool rootLies = false;
    } cases[] = {{"from one table to another", true},
                 {"from one table to another, below a root that lies", true, true},
                 {"within one table", false}};
    for (const auto &c : cases) {
        const std::string path = folder.path(std::string(c.name) + ".db");
        execute(path, "PRAGMA page_size=512; CREATE TABLE t (v TEXT); CREATE TABLE u (v TEXT);" + rows);
        const std::vector<std::int64_t> t = pagesOf(path, "t", "leaf");
        const std::vector<std::int64_t> u = pagesOf(path, "u", "leaf");
        ASSERT_GE(t.size(), 3u);
        ASSERT_GE(u.size(), 3u);
        const std::int64_t rootT = pagesOf(path, "t", "internal").front();
        const std::int64_t rootU = pagesOf(path, "u", "internal").front();
        const std::int64_t overwritten = c.acrossTables ? u[1] : t[1];
        patchFile(path, (overwritten - 1) * 512, readFile(path).substr(static_cast<size_t>((t[0] - 1) * 512), 512));
        if (c.rootLies)
            patchFile(path, (rootU - 1) * 512 + 5, bigEndian(0xFFF0, 2));
        Database pages;
        ASSERT_TRUE(pages.readWholeSqliteFile(path));
        const std::unordered_set<std::int64_t> twins = twinLeaves(pages);
        EXPECT_EQ(twins, (std::unordered_set<std::int64_t>{t[0], overwritten})) << c.name;
        const auto twinned = leavesTwinnedAcrossTrees(pages, {rootT, rootU}, twins);
        if (c.acrossTables) {
            EXPECT_EQ(twinned, (std::map<std::int64_t, std::vector<std::int64_t>>{{rootT, {t[0]}}, {rootU, {u[1]}}}))
                << c.name;
        } else {
            EXPECT_TRUE(twinned.empty()) << c.name;
        }
    }
}

namespace {

/// The rowids of table t in their order between two keys, on a file or on a walk's private copy.
class RowidRows : public KeyedRows
{
public:
    explicit RowidRows(sqlite3 *db) : m_db(db) {}
    ~RowidRows() override
    {
        finish();
        sqlite3_close(m_copy);
    }
    RowidRows(const RowidRows &) = delete;
    RowidRows &operator=(const RowidRows &) = delete;

    sqlite3 *emptyCopy() override
    {
        finish();
        sqlite3_close(m_copy);
        m_copy = nullptr;
        sqlite3_open(":memory:", &m_copy);
        return m_copy;
    }
    int start(bool onCopy, std::int64_t lowest, std::int64_t highest) override
    {
        finish();
        const int prepared = sqlite3_prepare_v2(onCopy ? m_copy : m_db, query, -1, &m_current, nullptr);
        sqlite3_bind_int64(m_current, 1, lowest);
        sqlite3_bind_int64(m_current, 2, highest);
        return prepared;
    }
    int step() override { return sqlite3_step(m_current); }
    [[nodiscard]] std::int64_t key() override { return sqlite3_column_int64(m_current, 0); }
    void finish() override
    {
        sqlite3_finalize(m_current);
        m_current = nullptr;
    }

    static constexpr const char *query = "SELECT rowid FROM t WHERE rowid >= ?1 AND rowid <= ?2 ORDER BY rowid";

private:
    sqlite3 *m_db;
    sqlite3 *m_copy = nullptr;
    sqlite3_stmt *m_current = nullptr;
};

} // namespace

// Where the check of cells finds no page that lies, but SQLite's walk gives a key below one it gave, as below a root
// that leads to a leaf twice, the walk that is told so ends there: every key it did not give is read from the table's
// pages, the leaf that lies in no tree among them. A walk that is not told gives the first leaf's rows again and never
// reaches the lost one.
TEST(TablePages, AWalkThatMeetsAKeyOutOfOrderWhereNoPageWasFoundToLieReadsEveryKeyOnce)
{
    const TempFolder folder;
    const std::string path = folder.path("twice.db");
    execute(path, "PRAGMA page_size=512; CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT);"
                  "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 200)"
                  " INSERT INTO t SELECT i, printf('%.100c', 'v') FROM s;");
    const std::vector<std::int64_t> interior = pagesOf(path, "t", "internal");
    ASSERT_EQ(interior.size(), 1u);
    const std::string bytes = readFile(path);
    const auto start = static_cast<size_t>((interior.front() - 1) * pageSize);
    const auto cell = [&](size_t slot) {
        return start + (static_cast<unsigned char>(bytes[start + 12 + 2 * slot]) << 8 |
                        static_cast<unsigned char>(bytes[start + 13 + 2 * slot]));
    };
    // The second cell's child becomes the first cell's.
    patchFile(path, static_cast<std::int64_t>(cell(1)), bytes.substr(cell(0), 4));
    for (const bool outOfOrderEnds : {true, false}) {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        RowidRows rows(db);
        KeyedWalk::Options options;
        options.table = "t";
        options.outOfOrderEnds = outOfOrderEnds;
        options.lying = LyingPages{};
        std::map<std::int64_t, int> given;
        {
            KeyedWalk walk(db, RowidRows::query, rows, INT64_MIN, INT64_MAX, options);
            while (walk.next() == SQLITE_ROW)
                ++given[walk.key()];
            EXPECT_EQ(walk.metDamage(), outOfOrderEnds);
        }
        rows.finish();
        sqlite3_close(db);
        const bool eachOnce = given.size() == 200 && given.begin()->first == 1 && given.rbegin()->first == 200 &&
                              std::ranges::all_of(given, [](const auto &key) { return key.second == 1; });
        EXPECT_EQ(eachOnce, outOfOrderEnds) << given.size() << " keys";
    }
}

// Every leaf of a tree lies as deep as every other. A pointer of the root that leads to the first leaf below the page
// it led to reads without an error, its keys within what the root gives it, and leaves the pages between out of the
// tree: the stretch lies, and the rows of those pages are found among the file's pages. A pointer of a page above the
// leaves that leads to the page of another table's tree at the same place, of the same shape and keys, puts that
// tree's leaves below the others: they are the other tree's, which reads whole, and none of its rows is the table's.
// A pointer that leads to page 1, the schema's root, where the schema's pages lie as deep as the table's, lies too.
TEST(TablePages, APointerThatLeadsToALeafBelowThePageItLedToLiesAndLosesNoRow)
{
    for (const int mode : {0, 1, 2})
        for (const char *child : {"first", "middle", "last"}) {
            const bool intoOther = mode == 1;
            const std::string name = std::string(mode == 2   ? "to page 1, "
                                                 : intoOther ? "into the other tree, "
                                                             : "past a page, ") +
                                     child;
            TempFolder folder;
            const std::string path = folder.path("t.db");
            std::string sql = "PRAGMA page_size=512; CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT); "
                              "CREATE TABLE u (id INTEGER PRIMARY KEY, v TEXT); BEGIN;";
            for (int id = 1; id <= 8000; ++id)
                sql += "INSERT INTO t VALUES (" + std::to_string(id) + ", 'value " + std::to_string(id) + "');";
            for (int id = 1; id <= 8000; ++id)
                sql += "INSERT INTO u VALUES (" + std::to_string(id) + ", 'other " + std::to_string(id) + "');";
            // A schema of more pages than one, whose first is a page above its leaves, as deep as the table's.
            for (int spare = 0; mode == 2 && spare < 40; ++spare)
                sql += "CREATE TABLE spare_" + std::to_string(spare) + " (" + std::string(100, 'c') + " TEXT);";
            execute(path, sql + "COMMIT;");
            sqlite3 *db = nullptr;
            ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
            const std::int64_t root = rootPageOf(db, "t");
            const std::int64_t otherRoot = rootPageOf(db, "u");
            sqlite3_close(db);
            const std::int64_t cells = cellCountOf(path, root);
            ASSERT_GE(cells, 2);
            const std::int64_t slot = std::string(child) == "first"    ? 0
                                      : std::string(child) == "middle" ? cells / 2
                                                                       : cells;
            if (mode == 2) {
                ASSERT_TRUE(pointChildAt(path, root, slot, 1)) << name;
            } else if (intoOther) {
                // The page above the leaves there, and the other tree's page at the same place.
                const std::int64_t below = childOf(path, root, slot);
                const std::int64_t otherBelow = childOf(path, otherRoot, slot);
                ASSERT_TRUE(childOf(path, below, 0) > 0 && childOf(path, otherBelow, 0) > 0) << name;
                ASSERT_TRUE(pointChildAt(path, below, 0, otherBelow)) << name;
            } else {
                ASSERT_TRUE(pointPastChild(path, root, slot)) << name;
            }
            Database pages;
            ASSERT_TRUE(pages.readWholeSqliteFile(path));
            EXPECT_FALSE(lyingKeys(pages, root).empty()) << name;
            bool complete = true;
            RecordShape shape;
            shape.columns = {Integer, Text};
            shape.rowidColumn = 0;
            const std::vector<TableRecord> records = tableRecords(pages, root, shape, {1, root, otherRoot}, complete);
            std::vector<std::int64_t> rowids = rowidsOf(records);
            std::ranges::sort(rowids);
            EXPECT_EQ(rowids.size(), 8000u) << name;
            EXPECT_EQ(std::ranges::adjacent_find(rowids), rowids.end()) << name;
            EXPECT_EQ(std::ranges::count_if(records,
                                            [](const TableRecord &record) {
                                                return record.values.size() != 2 ||
                                                       !record.values[1].bytes.starts_with("value ");
                                            }),
                      0)
                << name;
            EXPECT_FALSE(complete) << name;
        }
}

// SQLite writes a rowid below 0, or one of 2^56 or more, in nine bytes, the ninth of which gives all eight bits: the
// carver's reading of a number gives the rowid as SQLite wrote it.
TEST(Database, ReadsANumberOfNineBytesWithAllEightBitsOfItsLast)
{
    const TempFolder folder;
    const std::string path = folder.path("keys.db");
    execute(path, "PRAGMA page_size=512; CREATE TABLE t (v TEXT); INSERT INTO t (rowid, v) VALUES (-1, 'a');"
                  "INSERT INTO t (rowid, v) VALUES (9223372036854775807, 'b');");
    const std::vector<std::int64_t> leaves = pagesOf(path, "t", "leaf");
    ASSERT_EQ(leaves.size(), 1u);
    Database db;
    ASSERT_TRUE(db.readWholeSqliteFile(path));
    const std::int64_t page = db.pageStart(leaves.front());
    ASSERT_EQ(db.bigEndianAt(page + 3, 2), 2);
    std::vector<std::int64_t> rowids;
    for (std::int64_t cell = 0; cell < 2; ++cell) {
        const std::int64_t at = page + db.bigEndianAt(page + firstPointer + 2 * cell, 2);
        const Varint payload = db.varintAt(at);
        const Varint rowid = db.varintAt(at + payload.length);
        EXPECT_EQ(rowid.length, 9);
        rowids.push_back(static_cast<std::int64_t>(rowid.value));
    }
    EXPECT_EQ(rowids, (std::vector<std::int64_t>{-1, INT64_MAX}));
}

namespace {

/// The rowids of a table of `TablesByTurns`: `step` times each of 1 to `count`, plus `offset`.
struct RowidsOf {
    std::int64_t step = 1;
    std::int64_t offset = 0;
    int count = 3000;
};

/// Tables of one shape and the same rowids 1 to 3000, `a` and `b` or those named, or the rowids given of a table,
/// written by turns in trees of three levels, or of two for fewer rows, so that their leaves lie among each other's;
/// `v` is the table's name and the rowid.
struct TablesByTurns {
    std::vector<std::string> tables;
    TempFolder folder;
    std::string path = folder.path("two.db");
    std::map<std::string, std::int64_t> roots;
    /// The page between each root of three levels and its leaves that the root's middle pointer leads to.
    std::map<std::string, std::int64_t> middles;
    /// `b`'s.
    std::int64_t middleOfB = 0;

    explicit TablesByTurns(std::vector<std::string> names = {"a", "b"},
                           const std::map<std::string, RowidsOf> &rowidsOf = {})
        : tables(std::move(names))
    {
        std::string sql = "PRAGMA page_size=512;";
        for (const std::string &table : tables)
            sql += "CREATE TABLE " + table + " (id INTEGER PRIMARY KEY, v TEXT);";
        sql += "BEGIN;";
        for (int from = 1; from <= 3000; from += 50)
            for (const std::string &table : tables) {
                const RowidsOf rows = rowidsOf.contains(table) ? rowidsOf.at(table) : RowidsOf{};
                const std::string rowid = std::to_string(rows.step) + " * i + " + std::to_string(rows.offset);
                if (from <= rows.count)
                    sql += "WITH RECURSIVE n(i) AS (SELECT " + std::to_string(from) + " UNION ALL SELECT i + 1 FROM " +
                           "n WHERE i < " + std::to_string(std::min(from + 49, rows.count)) + ") INSERT INTO " + table +
                           " SELECT " + rowid + ", '" + table + "' || (" + rowid + ") FROM n;";
            }
        execute(path, sql + "COMMIT;");
        sqlite3 *db = nullptr;
        EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        for (const std::string &table : tables) {
            roots[table] = schemaLayout(db, table).root;
            const std::int64_t middle = childOf(path, roots[table], cellCountOf(path, roots[table]) / 2);
            if (readFile(path)[static_cast<size_t>((middle - 1) * pageSize)] == 5)
                middles[table] = middle;
        }
        sqlite3_close(db);
        middleOfB = middles.contains("b") ? middles.at("b") : 0;
    }

    /// The records of each table read from the file's pages as they are now: how many, and how many of them carry
    /// another table's text. Each table but those of `whole` reads incomplete.
    [[nodiscard]] std::map<std::string, std::pair<size_t, int>> read(const std::set<std::string> &whole = {}) const
    {
        std::map<std::string, std::pair<size_t, int>> read;
        sqlite3 *db = nullptr;
        EXPECT_EQ(sqlite3_open_v2((path + ".schema").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        Database pages;
        EXPECT_TRUE(pages.readWholeSqliteFile(path));
        for (const std::string &table : tables) {
            bool complete = true;
            const std::vector<TableRecord> records = tableRecords(pages, schemaLayout(db, table), complete);
            EXPECT_EQ(complete, whole.contains(table)) << table;
            int foreign = 0;
            for (const TableRecord &record : records)
                foreign += record.values.size() < 2 || record.values[1].bytes != table + std::to_string(record.rowid);
            read[table] = {records.size(), foreign};
        }
        sqlite3_close(db);
        return read;
    }

    /// The rowids on a leaf of the file as it is now, in the order of its cells.
    /// Overwrites the leaf of `a` that holds the rowids of `leaf` with a copy of it; those rowids, none where `a` has
    /// no such leaf.
    std::vector<std::int64_t> copyOverTheLeafOfA(std::int64_t leaf) const
    {
        const std::vector<std::int64_t> rowids = rowidsOn(leaf);
        const std::string bytes = readFile(path);
        for (const std::int64_t own : pagesOf(path, "a", "leaf"))
            if (own != leaf && rowidsOn(own) == rowids) {
                patchFile(path, (own - 1) * pageSize,
                          bytes.substr(static_cast<size_t>((leaf - 1) * pageSize), static_cast<size_t>(pageSize)));
                return rowids;
            }
        return {};
    }

    [[nodiscard]] std::vector<std::int64_t> rowidsOn(std::int64_t leaf) const
    {
        Database pages;
        EXPECT_TRUE(pages.readWholeSqliteFile(path));
        const std::int64_t header = pages.pageStart(leaf);
        std::vector<std::int64_t> rowids;
        for (std::int64_t cell = 0; cell < pages.bigEndianAt(header + 3, 2); ++cell) {
            std::int64_t at = header + pages.bigEndianAt(header + firstPointer + 2 * cell, 2);
            // The payload's size, then the rowid, each a number of up to nine bytes; the rowids here take fewer.
            while (pages.bigEndianAt(at, 1) & 0x80)
                ++at;
            std::int64_t rowid = 0;
            for (++at; pages.bigEndianAt(at, 1) & 0x80; ++at)
                rowid = (rowid << 7) | (pages.bigEndianAt(at, 1) & 0x7f);
            rowids.push_back((rowid << 7) | pages.bigEndianAt(at, 1));
        }
        return rowids;
    }

    /// The rowids on the leaves below an interior page of the file as it is now.
    [[nodiscard]] std::vector<std::int64_t> rowidsBelow(std::int64_t page) const
    {
        std::vector<std::int64_t> rowids;
        for (std::int64_t slot = 0; slot <= cellCountOf(path, page); ++slot)
            for (const std::int64_t rowid : rowidsOn(childOf(path, page, slot)))
                rowids.push_back(rowid);
        return rowids;
    }

    /// Keeps an intact copy of the file, whose schema `read` takes the tables' layouts from.
    void keepTheSchema() const { std::filesystem::copy_file(path, path + ".schema"); }
};

} // namespace

// The root of `a` lost, and of `b` the page between its root and the leaves that its middle pointer leads to. The
// leaves that no tree reaches are settled by where they lie: those below a page that reads are of the tree whose root
// is lost, those that no page leads to of the stretch of `b`'s lost page. Where both roots are lost, nothing tells,
// and neither takes a leaf.
TEST(TablePages, TheLeavesOfTwoLostTreesOfOneShapeGoEachToItsTreeByWhereTheyLie)
{
    for (const bool bothRoots : {false, true}) {
        const TablesByTurns file;
        file.keepTheSchema();
        wreckPage(file.path, file.roots.at("a"));
        wreckPage(file.path, bothRoots ? file.roots.at("b") : file.middleOfB);
        for (const auto &[table, read] : file.read()) {
            EXPECT_EQ(read.second, 0) << table << (bothRoots ? ", both roots" : "");
            if (!bothRoots) {
                EXPECT_EQ(read.first, 3000u) << table;
            }
        }
    }
}

// As above, a leaf below a page of `a` that reads overwritten with a copy of `b`'s leaf of the same rowids below its
// lost page: the two lie where each would be its tree's own, so nothing tells which is the copy, and neither tree
// takes those rows. Every other row is its own table's.
TEST(TablePages, ALeafCopiedBetweenTwoLostTreesOfOneShapeIsTakenByNeither)
{
    const TablesByTurns file;
    file.keepTheSchema();
    // The leaf of `a` that holds the same rowids lies below one of its root's children.
    const std::vector<std::int64_t> rowids = file.copyOverTheLeafOfA(childOf(file.path, file.middleOfB, 1));
    ASSERT_FALSE(rowids.empty());
    wreckPage(file.path, file.roots.at("a"));
    wreckPage(file.path, file.middleOfB);
    for (const auto &[table, read] : file.read()) {
        EXPECT_EQ(read.second, 0) << table;
        EXPECT_EQ(read.first, 3000u - rowids.size()) << table;
    }
}

// As above, with a third table `c` that reads whole: a leaf of `a` overwritten with a copy of `c`'s leaf of the same
// rowids is the copy, since `c`'s tree still reaches its own, so `c`'s rows do not show under `a`.
TEST(TablePages, ALeafCopiedFromATreeThatReadsIntoALostOneIsNotTheLostTreesOwn)
{
    const TablesByTurns file({"a", "b", "c"});
    file.keepTheSchema();
    const std::vector<std::int64_t> rowids = file.copyOverTheLeafOfA(childOf(file.path, file.middles.at("c"), 1));
    ASSERT_FALSE(rowids.empty());
    wreckPage(file.path, file.roots.at("a"));
    wreckPage(file.path, file.middles.at("b"));
    const std::map<std::string, std::pair<size_t, int>> read = file.read({"c"});
    EXPECT_EQ(read.at("a"), std::pair(3000 - rowids.size(), 0));
    EXPECT_EQ(read.at("b").second, 0);
    EXPECT_EQ(read.at("c"), std::pair(size_t{3000}, 0));
}

// A freed page keeps the bytes it held, and may hold those of a leaf that still lives, as where the leaf's content was
// moved to a page of its own: such a twin on the freelist makes no copy of the lost tree's leaf, which stays its own.
TEST(TablePages, ALeafOfALostTreeWhoseTwinLiesOnTheFreelistStaysItsOwn)
{
    const TablesByTurns file;
    execute(file.path, "CREATE TABLE scratch (x TEXT); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                       "WHERE i < 200) INSERT INTO scratch SELECT printf('%.100c', 'x') FROM n; DROP TABLE scratch;");
    file.keepTheSchema();
    Database pages;
    ASSERT_TRUE(pages.readWholeSqliteFile(file.path));
    const std::int64_t trunk = pages.bigEndianAt(32, 4);
    ASSERT_GT(trunk, 0);
    ASSERT_GT(pages.bigEndianAt((trunk - 1) * pageSize + 4, 4), 0) << "the trunk lists freed pages";
    const std::int64_t freed = pages.bigEndianAt((trunk - 1) * pageSize + 8, 4);
    const std::int64_t leafOfA = childOf(file.path, file.middles.at("a"), 1);
    const std::string bytes = readFile(file.path);
    patchFile(file.path, (freed - 1) * pageSize,
              bytes.substr(static_cast<size_t>((leafOfA - 1) * pageSize), static_cast<size_t>(pageSize)));
    wreckPage(file.path, file.roots.at("a"));
    wreckPage(file.path, file.middleOfB);
    const std::map<std::string, std::pair<size_t, int>> read = file.read();
    EXPECT_EQ(read.at("a"), std::pair(size_t{3000}, 0));
    EXPECT_EQ(read.at("b").second, 0);
}

// Three tables of one shape, the root of `a` lost and of `b` and `c` the page that the middle pointer of each root
// leads to, which cover the same rowids: the leaves that no page leads to fit both lost pages, so nothing tells whose
// each is and neither takes them, while every leaf below a page of `a` that reads is still `a`'s.
TEST(TablePages, LeavesThatFitTheLostPagesOfTwoTreesAreTakenByNeitherAndTheLostRootKeepsItsOwn)
{
    const TablesByTurns file({"a", "b", "c"});
    file.keepTheSchema();
    const size_t belowTheLostPage = file.rowidsBelow(file.middles.at("b")).size();
    ASSERT_EQ(belowTheLostPage, file.rowidsBelow(file.middles.at("c")).size());
    wreckPage(file.path, file.roots.at("a"));
    wreckPage(file.path, file.middles.at("b"));
    wreckPage(file.path, file.middles.at("c"));
    const std::map<std::string, std::pair<size_t, int>> read = file.read();
    EXPECT_EQ(read.at("a"), std::pair(size_t{3000}, 0));
    EXPECT_EQ(read.at("b"), std::pair(3000 - belowTheLostPage, 0));
    EXPECT_EQ(read.at("c"), std::pair(3000 - belowTheLostPage, 0));
}

// Three tables of one shape, the root of `a` lost and of `c` a leaf, beside the page of `b`'s or of `a`'s that the
// middle pointer of the root leads to, which held a leaf of the same rowids as `c`'s: that leaf, left over, lies where
// `b`'s lost page stood, or below no lost pointer as the lost root's leaves do, and none can stand where `c`'s lost
// leaf did, whose page is gone. `c` loses that leaf's rows and shows none of another table's.
TEST(TablePages, ALeafLeftOverIsNotTakenByATreeWhoseLostPageWasALeaf)
{
    for (const char *middle : {"b", "a"}) {
        const TablesByTurns file({"a", "b", "c"});
        file.keepTheSchema();
        const std::int64_t leafOfC = childOf(file.path, file.middles.at("c"), 1);
        const std::vector<std::int64_t> lost = file.rowidsOn(leafOfC);
        ASSERT_EQ(lost, file.rowidsOn(childOf(file.path, file.middles.at(middle), 1))) << middle;
        wreckPage(file.path, file.roots.at("a"));
        wreckPage(file.path, file.middles.at(middle));
        wreckPage(file.path, leafOfC);
        // With `a`'s own middle page lost, `b` reads whole.
        const std::map<std::string, std::pair<size_t, int>> read =
            file.read(std::string(middle) == "a" ? std::set<std::string>{"b"} : std::set<std::string>{});
        for (const auto &[table, rows] : read)
            EXPECT_EQ(rows.second, 0) << table << ", " << middle << "'s middle page lost";
        EXPECT_EQ(read.at("c").first, 3000 - lost.size()) << middle;
        if (std::string(middle) == "b") {
            EXPECT_EQ(read.at("a").first, 3000u);
            EXPECT_EQ(read.at("b").first, 3000u);
        }
    }
}

// Two tables of one shape, `a`'s root lost and of `b` the page that its root's middle pointer leads to, where the
// places of the leaves left do not settle whose each is: `a` of two levels and even rowids beside `b` of odd ones, so
// that the leaves of `a` whose keys lie in the stretch of `b`'s lost page lie as those below it would, and as `a`'s
// others do; or one pointer of `a`'s page of that stretch led to `b`'s lost page, so that the leaf it led to lies
// alone as those below it and holds their rowids. `b` takes none of the leaves there and shows none of `a`'s rows.
TEST(TablePages, LeavesLeftThatWhereTheyLieDoesNotSettleAreTakenByNeither)
{
    const struct {
        const char *name;
        std::map<std::string, RowidsOf> rowids;
        bool pointerOfAToTheLostPage;
    } cases[] = {
        {"`a` of two levels and even rowids", {{"a", {4, 0, 1500}}, {"b", {2, -1, 3000}}}, false},
        {"a pointer of `a` to `b`'s lost page", {}, true},
    };
    for (const auto &c : cases) {
        const TablesByTurns file({"a", "b"}, c.rowids);
        file.keepTheSchema();
        ASSERT_NE(file.middleOfB, 0) << c.name;
        ASSERT_EQ(file.middles.contains("a"), c.pointerOfAToTheLostPage) << c.name;
        const size_t belowTheLostPage = file.rowidsBelow(file.middleOfB).size();
        if (c.pointerOfAToTheLostPage) {
            ASSERT_EQ(file.rowidsBelow(file.middles.at("a")), file.rowidsBelow(file.middleOfB));
            ASSERT_TRUE(pointChildAt(file.path, file.middles.at("a"), 1, file.middleOfB));
        }
        wreckPage(file.path, file.roots.at("a"));
        wreckPage(file.path, file.middleOfB);
        const std::map<std::string, std::pair<size_t, int>> read = file.read();
        EXPECT_EQ(read.at("b"), std::pair(3000 - belowTheLostPage, 0)) << c.name;
        EXPECT_EQ(read.at("a").second, 0) << c.name;
    }
}

// A leaf of another file's table of the same columns, one of whose rows holds a blob in a number column, copied over
// two leaves of a table's tree: the two copies are each other's twins, though the page they were copied from lies in
// no tree of the file, and a copy whose rows do not all fit is none of the table's.
TEST(TablePages, ALeafCopiedOverTwoLeavesOfATreeIsNoneOfItsOwnWhereItsRowsDoNotAllFit)
{
    const TempFolder folder;
    const std::string path = folder.path("t.db");
    const std::string other = folder.path("other.db");
    const std::string table = "PRAGMA page_size=512; CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER, v TEXT);"
                              "WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < 600)";
    execute(path, table + " INSERT INTO t SELECT i, i, 't' || i FROM r");
    execute(other,
            table + " INSERT INTO t SELECT 100000 + i, CASE WHEN i = 300 THEN x'00' ELSE i END, 'o' || i FROM r");
    const std::vector<std::int64_t> leaves = pagesOf(path, "t", "leaf");
    const std::vector<std::int64_t> otherLeaves = pagesOf(other, "t", "leaf");
    ASSERT_GE(leaves.size(), 8u);
    const std::string otherBytes = readFile(other);
    const auto holdsTheText = std::ranges::find_if(otherLeaves, [&](std::int64_t leaf) {
        return otherBytes.substr(static_cast<size_t>((leaf - 1) * pageSize), static_cast<size_t>(pageSize))
                   .find("o300") != std::string::npos;
    });
    ASSERT_NE(holdsTheText, otherLeaves.end());
    const std::string copy =
        otherBytes.substr(static_cast<size_t>((*holdsTheText - 1) * pageSize), static_cast<size_t>(pageSize));
    for (const std::int64_t leaf : {leaves[2], leaves[5]})
        patchFile(path, (leaf - 1) * pageSize, copy);
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    const TableLayout layout = schemaLayout(db, "t");
    sqlite3_close(db);
    Database pages;
    ASSERT_TRUE(pages.readWholeSqliteFile(path));
    bool complete = true;
    const std::vector<TableRecord> records = tableRecords(pages, layout, complete);
    EXPECT_FALSE(complete);
    EXPECT_TRUE(std::ranges::none_of(records, [](const TableRecord &record) { return record.rowid > 100000; }));
    EXPECT_GT(records.size(), 500u);
}

namespace {

/// Writes a database of 100 blobs of 1,000 bytes, on pages of 4,096 bytes, and returns its bytes.
std::string writeHundredBlobs(const std::string &path)
{
    execute(path, "PRAGMA page_size=4096; CREATE TABLE t (v BLOB);"
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100)"
                  " INSERT INTO t SELECT randomblob(1000) FROM n;");
    return readFile(path);
}

} // namespace

// A stored file cut short while it is read, as a program of the user's may do to a store it owns: the pages the file
// no longer holds read as zeros, those it holds as they were, and the process lives on to say the file changed.
TEST(Database, AFileCutShortWhileItIsReadReadsZerosPastItsNewEndAndLives)
{
    const TempFolder folder;
    const std::string path = folder.path("cut.db");
    const std::string whole = writeHundredBlobs(path);
    constexpr std::size_t kept = 4096;
    ASSERT_GT(whole.size(), 16 * kept);
    const auto readAfterTheCut = [&] {
        Database db;
        if (!db.readWholeSqliteFile(path) || db.fileSize() != static_cast<std::int64_t>(whole.size()))
            std::_Exit(2);
        if (::truncate(path.c_str(), kept) != 0)
            std::_Exit(3);
        const auto *image = reinterpret_cast<const char *>(db.image());
        if (db.cutWhileRead() || std::string(image, kept) != whole.substr(0, kept))
            std::_Exit(4);
        if (std::string(image + kept, whole.size() - kept) != std::string(whole.size() - kept, '\0'))
            std::_Exit(5);
        // The table's pages are gone: its read is no complete one.
        RecordShape shape;
        shape.columns = {Blob};
        bool complete = true;
        if (!tableRecords(db, 2, shape, {}, complete).empty() || complete)
            std::_Exit(7);
        std::_Exit(db.cutWhileRead() ? 0 : 6);
    };
    EXPECT_EXIT(readAfterTheCut(), testing::ExitedWithCode(0), "");
}

// Past the last guard that a process can take, a file is read whole instead of mapped: cut short afterwards, it still
// reads as it was, and the process lives on.
TEST(Database, AFileMappedWhenNoGuardIsLeftIsReadAndOutlivesItsCut)
{
    const TempFolder folder;
    const std::string path = folder.path("cut.db");
    const std::string whole = writeHundredBlobs(path);
    const auto readAfterTheCut = [&] {
        static const char elsewhere[4096] = {};
        std::vector<std::unique_ptr<ShrinkGuard>> taken;
        constexpr size_t mostGuards = 1 << 20;
        while (taken.size() < mostGuards) {
            auto guard = std::make_unique<ShrinkGuard>();
            if (!guard->guard(elsewhere, sizeof elsewhere))
                break;
            taken.push_back(std::move(guard));
        }
        if (taken.size() == mostGuards)
            std::_Exit(2);
        Database db;
        if (!db.readWholeSqliteFile(path) || ::truncate(path.c_str(), 4096) != 0)
            std::_Exit(3);
        const auto *image = reinterpret_cast<const char *>(db.image());
        std::_Exit(std::string(image, static_cast<size_t>(db.fileSize())) == whole ? 0 : 4);
    };
    EXPECT_EXIT(readAfterTheCut(), testing::ExitedWithCode(0), "");
}

// What is opened is what is looked at: a pipe put at a file's name while the file is being opened is never waited for,
// however often the name goes between the two.
TEST(Database, AFileSwappedForAPipeAsItIsOpenedIsNeverWaitedFor)
{
    const TempFolder folder;
    const std::string path = folder.path("store.db");
    const std::string file = folder.path("file");
    const std::string pipe = folder.path("pipe");
    const std::string next = folder.path("next");
    execute(file, "CREATE TABLE t (v)");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const auto readsWhileSwapped = [&] {
        constexpr unsigned secondsAllowed = 60;
        alarm(secondsAllowed);
        std::atomic<bool> done = false;
        std::thread swapper([&] {
            while (!done)
                for (const std::string &target : {file, pipe})
                    if (::link(target.c_str(), next.c_str()) != 0 || ::rename(next.c_str(), path.c_str()) != 0)
                        std::_Exit(2);
        });
        for (int round = 0; round < 20000; ++round) {
            Database db;
            if (db.readWholeSqliteFile(path) && db.pageCount() != 2)
                std::_Exit(3);
        }
        done = true;
        swapper.join();
        std::_Exit(0);
    };
    EXPECT_EXIT(readsWhileSwapped(), testing::ExitedWithCode(0), "");
}

// A path is given to SQLite byte for byte: a folder whose name is no UTF-8 text holds stores that read and are carved
// as any other.
TEST(Database, AStoreInAFolderWhoseNameIsNoUtf8TextReads)
{
    const TempFolder folder;
    const std::string named = folder.path("\xff\xfe-\xe9t\xe9");
    ASSERT_TRUE(std::filesystem::create_directory(named));
    const std::string path = named + "/store.db";
    execute(path, "CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('kept')");
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(readOnlyUri(path).c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr),
              SQLITE_OK);
    sqlite3_stmt *statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT v FROM t", -1, &statement, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_ROW);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    Database pages;
    EXPECT_TRUE(pages.readWholeSqliteFile(path));
    EXPECT_EQ(pages.pageCount(), 2);
}

// A path is any bytes the system allows: those that mean something in a URI, and a path that begins with two slashes,
// which names the same file as one, read as the file they name.
TEST(Database, AStoreReadsWhicheverCharactersItsPathHolds)
{
    const TempFolder folder;
    for (const char *name : {"%41", "a?b", "a#b", "a b&c=d"}) {
        const std::string named = folder.path(name);
        ASSERT_TRUE(std::filesystem::create_directory(named));
        const std::string path = named + "/store.db";
        execute(path, "CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('kept')");
        for (const std::string &written : {path, "/" + path}) {
            sqlite3 *db = nullptr;
            EXPECT_EQ(
                sqlite3_open_v2(readOnlyUri(written).c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr),
                SQLITE_OK)
                << written;
            sqlite3_stmt *statement = nullptr;
            EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT v FROM t", -1, &statement, nullptr), SQLITE_OK) << written;
            EXPECT_EQ(sqlite3_step(statement), SQLITE_ROW) << written;
            sqlite3_finalize(statement);
            sqlite3_close(db);
        }
    }
}

// SQLite's file systems are one table of system calls, which the held files' own changes: that is done before any
// thread of the program can be reading it. Each test runs in a process of its own, in which nothing opened one yet.
TEST(Database, TheHeldFilesSystemIsInstalledBeforeAnyFileIsOpened)
{
    EXPECT_NE(sqlite3_vfs_find("held-file"), nullptr);
}

// What a query's table and key are is the file's own answer: a later file read at the name of an earlier one, as a
// reused descriptor or a file renamed over it gives, is asked again, not told what the earlier file had.
TEST(TablePages, AQuerysKeyedTableIsAskedOfEachFileReadAtOneName)
{
    const std::string query = "SELECT id, v FROM t WHERE id >= ? AND id <= ? ORDER BY id";
    const auto keyed = [&](const std::string &path) {
        sqlite3 *db = nullptr;
        std::string table;
        std::string key;
        bool found = false;
        if (sqlite3_open_v2(readOnlyUri(path).c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) ==
            SQLITE_OK)
            found = keyedTableOf(db, query, table, key);
        sqlite3_close(db);
        return found ? table + "." + key : std::string();
    };
    for (const bool held : {true, false}) {
        const TempFolder folder;
        const std::string path = folder.path("a.db");
        execute(path, "CREATE TABLE other (x)");
        execute(folder.path("b.db"), "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
        std::string first;
        std::string second;
        if (held) {
            {
                const HeldFile file(path);
                ASSERT_TRUE(file.held());
                first = file.readPath();
                EXPECT_EQ(keyed(first), "") << held;
            }
            const HeldFile file(folder.path("b.db"));
            second = file.readPath();
            ASSERT_EQ(second, first) << "the descriptor is reused";
            EXPECT_EQ(keyed(second), "t.id") << held;
        } else {
            EXPECT_EQ(keyed(path), "") << held;
            ASSERT_EQ(std::rename(folder.path("b.db").c_str(), path.c_str()), 0);
            EXPECT_EQ(keyed(path), "t.id") << held;
        }
    }
}

// Tables of text rows and one of numbers whose rowids share a stretch, written by turns; a table of the text rows of
// two levels whose root is lost, or two of three levels, one with its root lost and the other the page that its root's
// middle pointer leads to, beside the table of numbers of three levels that lost that page too. The leaves of text
// rows lie as those below the lost page of the numbers' tree would, but that tree holds no row of their shape: each
// table shows all its rows, none of another's.
TEST(TablePages, TheLostPagesOfATreeOfAnotherShapeClaimNoLeafLeftOver)
{
    const struct {
        const char *name;
        std::vector<std::pair<std::string, int>> textTablesAndRows;
    } cases[] = {
        {"a lost root of two levels", {{"a", 600}}},
        {"a lost root and a lost middle page of one shape", {{"a", 3000}, {"b", 3000}}},
    };
    for (const auto &c : cases) {
        const TempFolder folder;
        const std::string path = folder.path("shapes.db");
        std::string sql = "PRAGMA page_size=512; CREATE TABLE n (id INTEGER PRIMARY KEY, k INTEGER, r REAL);";
        for (const auto &[table, count] : c.textTablesAndRows)
            sql += "CREATE TABLE " + table + " (id INTEGER PRIMARY KEY, v TEXT);";
        sql += "BEGIN;";
        const auto fifty = [](int from, const std::string &table, const std::string &rowid, const std::string &values) {
            return "WITH RECURSIVE s(i) AS (SELECT " + std::to_string(from) + " UNION ALL SELECT i + 1 FROM s WHERE " +
                   "i < " + std::to_string(from + 49) + ") INSERT INTO " + table + " SELECT " + rowid + ", " + values +
                   " FROM s;";
        };
        for (int from = 1; from <= 3000; from += 50) {
            for (const auto &[table, count] : c.textTablesAndRows) {
                // Fewer rows spread over the same stretch of rowids.
                const std::string rowid = std::to_string(3000 / count) + " * i";
                if (from <= count)
                    sql += fifty(from, table, rowid, "'" + table + "' || (" + rowid + ")");
            }
            sql += fifty(from, "n", "i", "i, i * 0.5");
        }
        execute(path, sql + "COMMIT;");
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        std::map<std::string, TableLayout> layouts;
        for (const std::string table : {"a", "b", "n"})
            if (table == "n" ||
                std::ranges::any_of(c.textTablesAndRows, [&](const auto &t) { return t.first == table; }))
                layouts[table] = schemaLayout(db, table);
        sqlite3_close(db);
        const auto middleOf = [&](const std::string &table) {
            const std::int64_t root = layouts.at(table).root;
            const std::int64_t middle = childOf(path, root, cellCountOf(path, root) / 2);
            EXPECT_EQ(readFile(path)[static_cast<size_t>((middle - 1) * pageSize)], 5) << c.name << ": three levels";
            return middle;
        };
        std::vector<std::int64_t> wrecked{layouts.at("a").root, middleOf("n")};
        if (layouts.contains("b"))
            wrecked.push_back(middleOf("b"));
        for (const std::int64_t page : wrecked)
            wreckPage(path, page);
        Database pages;
        ASSERT_TRUE(pages.readWholeSqliteFile(path));
        for (const auto &[table, count] : c.textTablesAndRows) {
            bool complete = true;
            const std::vector<TableRecord> records = tableRecords(pages, layouts.at(table), complete);
            EXPECT_EQ(records.size(), static_cast<size_t>(count)) << c.name << ", " << table;
            EXPECT_TRUE(std::ranges::all_of(records,
                                            [&](const TableRecord &record) {
                                                return record.values.size() == 2 &&
                                                       record.values[1].bytes == table + std::to_string(record.rowid);
                                            }))
                << c.name << ", " << table;
        }
        bool complete = true;
        const std::vector<TableRecord> numbers = tableRecords(pages, layouts.at("n"), complete);
        // A number column keeps text, so that a leaf of text rows may be the numbers' table's own: with a tree of
        // text rows that lost a page beside it, the numbers' leaves below its lost page may be lost to it.
        if (c.textTablesAndRows.size() == 1) {
            EXPECT_EQ(numbers.size(), 3000u) << c.name;
        }
        EXPECT_TRUE(std::ranges::all_of(numbers, [](const TableRecord &record) { return record.values.size() == 3; }))
            << c.name;
    }
}

// A table whose first rows were written before its last columns were added, and whose tree lost the page above those
// rows beside a table of their shape whose root is lost: the leaves of the older rows are not the other table's.
TEST(TablePages, TheLostPagesOfATreeWhoseOlderRowsFitAShapeKeepTheirLeaves)
{
    const TempFolder folder;
    const std::string path = folder.path("older.db");
    std::string sql = "PRAGMA page_size=512; CREATE TABLE n (id INTEGER PRIMARY KEY, v TEXT);"
                      "CREATE TABLE a (id INTEGER PRIMARY KEY, v TEXT); BEGIN;";
    const auto fifty = [](int from, const std::string &table, const std::string &rowid, const std::string &values) {
        return "WITH RECURSIVE s(i) AS (SELECT " + std::to_string(from) + " UNION ALL SELECT i + 1 FROM s WHERE " +
               "i < " + std::to_string(from + 49) + ") INSERT INTO " + table + " SELECT " + rowid + ", " + values +
               " FROM s;";
    };
    for (int from = 1; from <= 3000; from += 50) {
        if (from <= 600)
            sql += fifty(from, "a", "10 * i", "'a' || (10 * i)");
        if (from == 1501)
            sql += "ALTER TABLE n ADD COLUMN k INTEGER; ALTER TABLE n ADD COLUMN r REAL;";
        sql += from <= 1500 ? fifty(from, "n", "2 * i - 1", "'n' || i")
                            : fifty(from, "n", "2 * i - 1", "'n' || i, i, i * 0.5");
    }
    execute(path, sql + "COMMIT;");
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    const TableLayout a = schemaLayout(db, "a");
    const TableLayout n = schemaLayout(db, "n");
    sqlite3_close(db);
    // The tree of the other table: its root's first pointer leads to the page above its older rows.
    const std::int64_t first = childOf(path, n.root, 0);
    ASSERT_EQ(readFile(path)[static_cast<size_t>((first - 1) * pageSize)], 5);
    wreckPage(path, a.root);
    wreckPage(path, first);
    Database pages;
    ASSERT_TRUE(pages.readWholeSqliteFile(path));
    bool complete = true;
    const std::vector<TableRecord> records = tableRecords(pages, a, complete);
    EXPECT_TRUE(std::ranges::all_of(records,
                                    [](const TableRecord &record) {
                                        return record.values.size() == 2 &&
                                               record.values[1].bytes == "a" + std::to_string(record.rowid);
                                    }))
        << records.size() << " rows";
}
