#include "recovery/backup/reader_database.h"
#include "tests/support/files.h"
#include "tests/support/sqlite_files.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>

namespace {

constexpr std::int64_t pageSize = 512;
const std::vector<std::string> columns = {"ROWID", "name", "n", "r", "b"};
const TableShape shape = {{"id INTEGER PRIMARY KEY", "name TEXT", "n INTEGER", "r REAL", "b"}};

using Rows = std::map<std::int64_t, std::vector<std::string>>;

/// The statement that inserts into a table one row for each i from `from` to `to`: the values given, in terms of i.
std::string insertSeries(const std::string &table, int from, int to, const std::string &values)
{
    return "WITH RECURSIVE s(i) AS (SELECT " + std::to_string(from) + " UNION ALL SELECT i + 1 FROM s WHERE i < " +
           std::to_string(to) + ") INSERT INTO " + table + " SELECT " + values + " FROM s;";
}

/// Expects each table of an intact file to read its count of rows, each once, and to tell no damage.
void expectIntactTables(const std::string &path, const std::vector<std::pair<std::string, size_t>> &tables)
{
    for (const auto &[table, count] : tables) {
        ReaderDatabase db;
        ASSERT_TRUE(db.open(path));
        std::set<std::int64_t> rowids;
        db.forEachTableRow(table, {"ROWID", "name"},
                           [&](std::vector<std::string> &cells) { rowids.insert(std::stoll(cells[0])); });
        EXPECT_EQ(rowids.size(), count) << table;
        EXPECT_FALSE(db.passedDamage()) << table;
    }
}

/// Expects the damaged file's table t, whose rows' names begin with "t ", to read nearly all of its 1,500 rows, none
/// of another table, and to tell of the damage.
void expectOnlyRowsOfTAndDamage(const std::string &path)
{
    ReaderDatabase db;
    ASSERT_TRUE(db.open(path));
    int own = 0;
    int others = 0;
    db.forEachTableRow("t", {"ROWID", "name"},
                       [&](std::vector<std::string> &cells) { (cells[1].starts_with("t ") ? own : others) += 1; });
    EXPECT_EQ(others, 0);
    EXPECT_GT(own, 1400);
    EXPECT_TRUE(db.passedDamage());
}

/// Reads a table whose rows are each named `prefix` and their rowid, failing for each row that reads another name, as
/// another table's row does: the times that each rowid shows.
std::map<std::int64_t, int> timesShown(ReaderDatabase &db, const std::string &table, const std::string &nameColumn,
                                       const std::string &prefix, const std::string &label)
{
    std::map<std::int64_t, int> shown;
    int wrong = 0;
    db.forEachTableRow(table, {"ROWID", nameColumn}, [&](std::vector<std::string> &cells) {
        const std::int64_t id = std::stoll(cells[0]);
        ++shown[id];
        if (cells[1] != prefix + std::to_string(id) && ++wrong <= 3)
            ADD_FAILURE() << label << ": row " << id << " reads '" << cells[1] << "'";
    });
    EXPECT_EQ(wrong, 0) << label;
    return shown;
}

/// The first row in which two readings differ, for the message of a failed comparison.
std::string firstDifference(const Rows &read, const Rows &expected)
{
    for (const auto &[rowid, cells] : expected) {
        const auto found = read.find(rowid);
        if (found == read.end())
            return "row " + std::to_string(rowid) + " missing";
        if (found->second != cells)
            return "row " + std::to_string(rowid) + " reads " + found->second[1] + ", " + found->second[2] + ", " +
                   found->second[3];
    }
    for (const auto &[rowid, cells] : read)
        if (!expected.count(rowid))
            return "row " + std::to_string(rowid) + " added";
    return "none";
}

/// A table of a few thousand rows in small pages, so that its tree has interior pages below its root, some rows long
/// enough to go on overflow pages, beside another table and an index whose pages must not be taken for its own.
struct DamageFixture {
    TempFolder folder;
    std::string path = folder.path("t.db");
    std::string bytes;
    std::int64_t root = 0;
    /// The table's leaves in key order, each with its first and last rowid, and its interior pages below the root.
    std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>> leaves;
    std::vector<std::int64_t> interior;
    /// The overflow pages of the long rows, in key order: the first ones are those of row 7.
    std::vector<std::int64_t> overflow;

    DamageFixture()
    {
        execute(
            path,
            "PRAGMA page_size=512; CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, n INTEGER, r REAL, b);"
            "CREATE TABLE u (k INTEGER PRIMARY KEY, v TEXT);"
            "CREATE INDEX t_name ON t(name);"
            "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 3000)"
            " INSERT INTO t SELECT i, CASE WHEN i % 500 = 7 THEN printf('%.1500c', 'z') ELSE 'name ' || i END,"
            " CASE WHEN i % 11 THEN i * 1000003 END, i / 4.0, CASE WHEN i % 3 = 0 THEN CAST(x'00ff' || i AS BLOB) END FROM s;"
            "INSERT INTO u SELECT id, name FROM t WHERE id <= 400");
        SQLite::Database db(path, SQLite::OPEN_READONLY);
        root = db.execAndGet("SELECT rootpage FROM sqlite_master WHERE name = 't'").getInt64();
        SQLite::Statement pages(db, "SELECT pageno, pagetype, ncell FROM dbstat WHERE name = 't' ORDER BY path");
        std::int64_t rowid = 1;
        while (pages.executeStep()) {
            const std::int64_t page = pages.getColumn(0).getInt64();
            const std::string type = pages.getColumn(1).getString();
            if (type == "leaf") {
                const std::int64_t cells = pages.getColumn(2).getInt64();
                leaves.emplace_back(page, rowid, rowid + cells - 1);
                rowid += cells;
            } else if (type == "internal" && page != root)
                interior.push_back(page);
            else if (type == "overflow")
                overflow.push_back(page);
        }
        bytes = readFile(path);
    }

    /// The rows that the reader gives of the file with the pages overwritten: random bytes, or from `keep` bytes on.
    Rows readDamaged(const std::vector<std::int64_t> &damaged, bool &passedDamage, const TableShape &given = {},
                     size_t keep = 0) const
    {
        std::string copy = bytes;
        for (const std::int64_t page : damaged) {
            std::mt19937 random(static_cast<std::uint32_t>(page));
            for (size_t i = keep; i < static_cast<size_t>(pageSize); ++i)
                copy[static_cast<size_t>(page - 1) * pageSize + i] = static_cast<char>(random());
        }
        const std::string damagedPath = folder.path("damaged.db");
        writeFile(damagedPath, copy);
        return read(damagedPath, passedDamage, given);
    }

    /// The rows that the reader gives of the file with the table's recorded root changed.
    Rows readWithRoot(std::int64_t page, bool &passedDamage) const
    {
        const std::string damagedPath = folder.path("damaged.db");
        writeFile(damagedPath, bytes);
        execute(damagedPath, "PRAGMA writable_schema=ON; UPDATE sqlite_master SET rootpage = " + std::to_string(page) +
                                 " WHERE name = 't'");
        return read(damagedPath, passedDamage);
    }

    static Rows read(const std::string &file, bool &passedDamage, const TableShape &given = {})
    {
        ReaderDatabase db;
        EXPECT_TRUE(db.open(file));
        Rows rows;
        db.forEachTableRow(
            "t", columns,
            [&rows](std::vector<std::string> &cells) {
                EXPECT_TRUE(rows.emplace(std::stoll(cells[0]), cells).second) << "rowid " << cells[0] << " twice";
            },
            given);
        passedDamage = db.passedDamage();
        return rows;
    }

    /// The rows of the intact file but those on the given leaves.
    Rows expected(const Rows &whole, const std::vector<size_t> &lostLeaves) const
    {
        Rows rows = whole;
        for (const size_t leaf : lostLeaves)
            for (std::int64_t rowid = std::get<1>(leaves[leaf]); rowid <= std::get<2>(leaves[leaf]); ++rowid)
                rows.erase(rowid);
        return rows;
    }
};

} // namespace

TEST(ReaderDatabase, TellsTheColumnsOfEachTableAsItsSchemaNamesThem)
{
    const TempFolder folder;
    const std::string path = folder.path("columns.db");
    execute(path, "CREATE TABLE a (k INTEGER PRIMARY KEY, Name TEXT); CREATE TABLE b (v);"
                  "CREATE TABLE \"we\"\"ird\" (\"order\" TEXT, \"a\"\"b\")");
    ReaderDatabase db;
    ASSERT_TRUE(db.open(path));
    struct Case {
        const char *table;
        const char *column;
        bool has;
    };
    // Each table asked after several columns, in turn; a table's name in any case, a column's only in its own, and
    // names that must be quoted or are words of the language.
    for (const Case &asked :
         {Case{"a", "k", true}, Case{"b", "v", true}, Case{"a", "Name", true}, Case{"a", "name", false},
          Case{"a", "v", false}, Case{"b", "k", false}, Case{"A", "Name", true}, Case{"missing", "k", false},
          Case{"we\"ird", "order", true}, Case{"we\"ird", "a\"b", true}, Case{"we\"ird", "k", false}})
        EXPECT_EQ(db.hasColumn(asked.table, asked.column), asked.has) << asked.table << '.' << asked.column;
    // Another file at the same connection has its own columns.
    const std::string other = folder.path("other.db");
    execute(other, "CREATE TABLE a (z)");
    ASSERT_TRUE(db.open(other));
    EXPECT_TRUE(db.hasColumn("a", "z"));
    EXPECT_FALSE(db.hasColumn("a", "k"));
}

TEST(ReaderDatabase, ReadsEveryRowOfATableOutsideItsDamagedPages)
{
    const DamageFixture fixture;
    ASSERT_GT(fixture.leaves.size(), 100u);
    ASSERT_GE(fixture.interior.size(), 3u) << "the tree has interior pages below its root";
    ASSERT_GE(fixture.overflow.size(), 2u);
    bool passedDamage = true;
    const Rows whole = DamageFixture::read(fixture.path, passedDamage);
    ASSERT_EQ(whole.size(), 3000u);
    EXPECT_FALSE(passedDamage);
    EXPECT_EQ(whole.at(3), (std::vector<std::string>{"3", "name 3", "3000009", "0.8",
                                                     std::string("\0\xff"
                                                                 "3",
                                                                 3)}));
    EXPECT_EQ(whole.at(11)[2], "-");
    EXPECT_EQ(whole.at(7)[1], std::string(1500, 'z')) << "a row on overflow pages";

    const size_t last = fixture.leaves.size() - 1;
    const size_t middle = fixture.leaves.size() / 2;
    const auto leaf = [&](size_t index) { return std::get<0>(fixture.leaves[index]); };
    struct Case {
        const char *name;
        std::vector<std::int64_t> pages;
        std::vector<size_t> lostLeaves;
        /// Rows whose fields past the damage read as NULL.
        std::vector<std::int64_t> cutRows = {};
    };
    const std::vector<Case> cases = {
        {"the first leaf", {leaf(0)}, {0}},
        {"a middle leaf", {leaf(middle)}, {middle}},
        {"the last leaf", {leaf(last)}, {last}},
        {"the first and the last leaf", {leaf(0), leaf(last)}, {0, last}},
        {"the root", {fixture.root}, {}},
        {"an interior page", {fixture.interior[1]}, {}},
        {"an interior page and a leaf of another", {fixture.interior[0], leaf(last)}, {last}},
        // The row whose chain of pages breaks there keeps the fields that lie before the break: none of row 7's.
        {"the first overflow page of a long row", {fixture.overflow.front()}, {}, {7}},
    };
    for (const Case &c : cases) {
        bool damaged = false;
        const Rows rows = fixture.readDamaged(c.pages, damaged);
        Rows expected = fixture.expected(whole, c.lostLeaves);
        for (const std::int64_t rowid : c.cutRows)
            expected[rowid] = {std::to_string(rowid), "-", "-", "-", "-"};
        EXPECT_EQ(rows.size(), expected.size()) << c.name;
        EXPECT_TRUE(rows == expected) << c.name << ": " << firstDifference(rows, expected);
        EXPECT_TRUE(damaged) << c.name;
    }
}

// Pages whose bytes still read as pages but lead out of key order: an interior page that leads to a leaf twice, which
// SQLite reads again, its keys falling back, never reaching the leaf left out; a leaf whose cells come in reverse. Or
// out of the tree: a leaf copied over a page above it reads as a tree of that one leaf, without an error, and the
// leaves that the page led to lie in no tree.
TEST(ReaderDatabase, ReadsEveryRowOnceWhenAPageLeadsOutOfKeyOrderOrOutOfTheTree)
{
    const DamageFixture fixture;
    bool passedDamage = true;
    const Rows whole = DamageFixture::read(fixture.path, passedDamage);
    const auto twice = [](std::string &bytes, size_t start) {
        const auto cell = [&](int index) {
            return start + (static_cast<unsigned char>(bytes[start + 12 + 2 * index]) << 8 |
                            static_cast<unsigned char>(bytes[start + 13 + 2 * index]));
        };
        // The second cell's child becomes the first cell's.
        bytes.replace(cell(1), 4, bytes.substr(cell(0), 4));
    };
    const auto reversed = [](std::string &bytes, size_t start) {
        const size_t count =
            static_cast<unsigned char>(bytes[start + 3]) << 8 | static_cast<unsigned char>(bytes[start + 4]);
        for (size_t low = 0, high = count - 1; low < high; ++low, --high)
            for (size_t byte = 0; byte < 2; ++byte)
                std::swap(bytes[start + 8 + 2 * low + byte], bytes[start + 8 + 2 * high + byte]);
    };
    // The start of the cell content area set beyond the page, which SQLite does not look at to read a page: the page
    // reads to SQLite as it did, and the check of cells reads its cells as SQLite does.
    const auto twiceBeyondItsCells = [&](std::string &bytes, size_t start) {
        twice(bytes, start);
        bytes[start + 5] = static_cast<char>(0xFF);
        bytes[start + 6] = static_cast<char>(0xF0);
    };
    const auto copyOf = [&fixture](std::int64_t page) {
        return [&fixture, page](std::string &bytes, size_t start) {
            bytes.replace(start, pageSize, fixture.bytes.substr(static_cast<size_t>(page - 1) * pageSize, pageSize));
        };
    };
    const auto lastChildIs = [](std::int64_t page) {
        return [page](std::string &bytes, size_t start) {
            for (size_t byte = 0; byte < 4; ++byte)
                bytes[start + 8 + byte] = static_cast<char>((page >> (24 - 8 * byte)) & 0xFF);
        };
    };
    const auto firstChildIs = [](std::int64_t page) {
        return [page](std::string &bytes, size_t start) {
            const size_t cell = start + (static_cast<unsigned char>(bytes[start + 12]) << 8 |
                                         static_cast<unsigned char>(bytes[start + 13]));
            for (size_t byte = 0; byte < 4; ++byte)
                bytes[cell + byte] = static_cast<char>((page >> (24 - 8 * byte)) & 0xFF);
        };
    };
    const auto leaf = [&](size_t index) { return std::get<0>(fixture.leaves[index]); };
    SQLite::Database db(fixture.path, SQLite::OPEN_READONLY);
    const std::int64_t otherTablesLeaf =
        db.execAndGet("SELECT pageno FROM dbstat WHERE name = 'u' AND pagetype = 'leaf' ORDER BY path LIMIT 1")
            .getInt64();
    // The last child of an interior page below the root is a leaf: its keys lie where the page gives them.
    const size_t above = static_cast<size_t>(fixture.interior[1] - 1) * pageSize;
    std::int64_t lastChild = 0;
    for (size_t byte = 8; byte < 12; ++byte)
        lastChild = lastChild << 8 | static_cast<unsigned char>(fixture.bytes[above + byte]);
    ASSERT_TRUE(std::ranges::any_of(fixture.leaves, [&](const auto &each) { return std::get<0>(each) == lastChild; }));
    const struct {
        const char *name;
        std::int64_t page;
        std::function<void(std::string &, size_t)> damage;
    } cases[] = {
        {"the root leads to a leaf twice", fixture.root, twice},
        {"an interior page leads to a leaf twice", fixture.interior[1], twice},
        {"an interior page whose cell area lies beyond it leads to a leaf twice", fixture.interior[1],
         twiceBeyondItsCells},
        {"a leaf's cells come in reverse", leaf(5), reversed},
        {"the first leaf copied over the root", fixture.root, copyOf(leaf(0))},
        {"the last leaf copied over the root", fixture.root, copyOf(leaf(fixture.leaves.size() - 1))},
        {"a leaf copied over the interior page above it", fixture.interior[1], copyOf(lastChild)},
        {"an interior page's last child is the first page", fixture.interior[1], lastChildIs(1)},
        {"an interior page's last child is the page itself", fixture.interior[1], lastChildIs(fixture.interior[1])},
        {"an interior page's last child is the root", fixture.interior[1], lastChildIs(fixture.root)},
        {"an interior page's last child lies past the file", fixture.interior[1],
         lastChildIs(static_cast<std::int64_t>(fixture.bytes.size()) / pageSize + 3)},
        {"the root's last child is the first page", fixture.root, lastChildIs(1)},
        {"the first interior page's first child is the first page", fixture.interior[0], firstChildIs(1)},
        {"an interior page's last child is a leaf of another table", fixture.interior[1], lastChildIs(otherTablesLeaf)},
    };
    for (const auto &c : cases) {
        std::string copy = fixture.bytes;
        c.damage(copy, static_cast<size_t>(c.page - 1) * pageSize);
        const std::string damaged = fixture.folder.path("twice.db");
        writeFile(damaged, copy);
        const Rows rows = DamageFixture::read(damaged, passedDamage);
        EXPECT_EQ(rows.size(), whole.size()) << c.name;
        EXPECT_TRUE(rows == whole) << c.name << ": " << firstDifference(rows, whole);
        EXPECT_TRUE(passedDamage) << c.name;
    }
}

// Pages whose header reads but whose cells lie, which SQLite reads without an error: the rows it would give from them
// are none of the table's. What their cells that hold give is read, every other row as it was, and the read is damage.
TEST(ReaderDatabase, ReadsOnlyTheCellsThatHoldOfAPageWhoseCellsLie)
{
    const DamageFixture fixture;
    bool passedDamage = true;
    const Rows whole = DamageFixture::read(fixture.path, passedDamage);
    const auto number = [](const std::string &bytes, size_t at) {
        return static_cast<size_t>(static_cast<unsigned char>(bytes[at]) << 8 |
                                   static_cast<unsigned char>(bytes[at + 1]));
    };
    const auto setNumber = [](std::string &bytes, size_t at, size_t value) {
        bytes[at] = static_cast<char>(value >> 8);
        bytes[at + 1] = static_cast<char>(value & 0xFF);
    };
    // The header of a leaf is 8 bytes, of an interior page 12; the cell count is at 3, the content's start at 5.
    const auto raisedCount = [&](size_t extra) {
        return [=](std::string &bytes, size_t start) { setNumber(bytes, start + 3, number(bytes, start + 3) + extra); };
    };
    // Enough pointers that their array reaches into the cells.
    const auto countIntoCells = [&](size_t header) {
        return [=](std::string &bytes, size_t start) {
            setNumber(bytes, start + 3, (number(bytes, start + 5) - header) / 2 + 8);
        };
    };
    const auto pointerTo = [&](size_t slot, std::function<size_t(const std::string &, size_t)> target) {
        return [=](std::string &bytes, size_t start) { setNumber(bytes, start + 8 + 2 * slot, target(bytes, start)); };
    };
    const auto intoThePointers = [](const std::string &, size_t) { return size_t{8}; };
    const auto firstCellOf = [&](const std::string &bytes, size_t start) { return number(bytes, start + 8); };
    const auto pastThePage = [](const std::string &, size_t) { return size_t{pageSize - 2}; };
    // The first cell's last bytes zeroed and its pointer moved onto them: they read as a cell of no record, rowid 0,
    // which the first leaf has no key below it to refuse.
    const auto emptyCellAtTheEnd = [&](std::string &bytes, size_t start) {
        bytes.replace(start + pageSize - 3, 3, 3, '\0');
        setNumber(bytes, start + 8, pageSize - 3);
    };
    // The first cell's payload made longer than the page holds in place: it overruns the page.
    const auto overrun = [&](std::string &bytes, size_t start) {
        bytes[start + number(bytes, start + 8)] = static_cast<char>(0x7F);
    };
    // A well-formed cell of a row that never was, written into the free room before the cells and counted: SQLite
    // gives it as a row.
    const auto cellInTheGap = [&](std::string &bytes, size_t start) {
        const std::string cell("\x0c\xa7\x08\x06\x00\x17\x01\x00\x00ghost\x07", 15);
        const size_t count = number(bytes, start + 3);
        const size_t at = number(bytes, start + 5) - cell.size();
        ASSERT_GE(at, 8 + 2 * (count + 1)) << "room for the cell";
        bytes.replace(start + at, cell.size(), cell);
        setNumber(bytes, start + 8 + 2 * count, at);
        setNumber(bytes, start + 3, count + 1);
    };
    // A free block of four bytes over the last of the third cell, which ends where the second begins, as the page's
    // only one: SQLite reads the cell without an error.
    const auto freeBlockInTheThird = [&](std::string &bytes, size_t start) {
        const size_t block = number(bytes, start + 10) - 4;
        setNumber(bytes, start + 1, block);
        setNumber(bytes, start + block, 0);
        setNumber(bytes, start + block + 2, 4);
    };
    // Two free blocks of four bytes before the cells, the second leading back to the first: a list without end.
    const auto freeBlocksThatLoop = [&](std::string &bytes, size_t start) {
        const size_t block = number(bytes, start + 5) - 8;
        setNumber(bytes, start + 5, block);
        setNumber(bytes, start + 1, block);
        for (const auto &[at, next] : {std::pair{block, block + 4}, std::pair{block + 4, block}}) {
            setNumber(bytes, start + at, next);
            setNumber(bytes, start + at + 2, 4);
        }
    };
    const std::int64_t lastLeaf = std::get<0>(fixture.leaves.back());
    const std::int64_t firstLeaf = std::get<0>(fixture.leaves[0]);
    const size_t middle = fixture.leaves.size() / 2;
    const std::int64_t middleLeaf = std::get<0>(fixture.leaves[middle]);
    const std::int64_t firstOfMiddle = std::get<1>(fixture.leaves[middle]);
    const std::int64_t secondOfMiddle = firstOfMiddle + 1;
    const struct {
        const char *name;
        std::int64_t page;
        std::function<void(std::string &, size_t)> damage;
        /// The rows of the cells that no longer hold.
        std::vector<std::int64_t> lost;
    } cases[] = {
        {"the first leaf's count reaches into its cells", firstLeaf, countIntoCells(8), {}},
        {"a middle leaf's count reaches into its cells", middleLeaf, countIntoCells(8), {}},
        {"a middle leaf's count counts two more", middleLeaf, raisedCount(2), {}},
        {"an interior page's count reaches into its cells", fixture.interior[1], countIntoCells(12), {}},
        {"a pointer into the pointers", middleLeaf, pointerTo(0, intoThePointers), {firstOfMiddle}},
        {"a pointer to the cell of another", middleLeaf, pointerTo(1, firstCellOf), {secondOfMiddle}},
        {"a pointer past the page's cells", middleLeaf, pointerTo(0, pastThePage), {firstOfMiddle}},
        {"a pointer to bytes that read as an empty cell", firstLeaf, emptyCellAtTheEnd, {1}},
        {"a cell that overruns the page", middleLeaf, overrun, {firstOfMiddle}},
        {"a free block inside a cell", middleLeaf, freeBlockInTheThird, {secondOfMiddle + 1}},
        {"free blocks that loop", middleLeaf, freeBlocksThatLoop, {}},
        {"a middle leaf's cell before its cells", middleLeaf, cellInTheGap, {}},
        {"the last leaf's cell before its cells", lastLeaf, cellInTheGap, {}},
    };
    // The same below a root whose header puts its cells past the page's end, a field that SQLite does not read: the
    // root reads to SQLite as it did, and hides none of the pages below it from the check.
    const size_t root = static_cast<size_t>(fixture.root - 1) * pageSize;
    for (const bool rootCellsPastThePage : {false, true})
        for (const auto &c : cases) {
            const std::string name = std::string(c.name) + (rootCellsPastThePage ? ", below a root that lies" : "");
            std::string copy = fixture.bytes;
            c.damage(copy, static_cast<size_t>(c.page - 1) * pageSize);
            if (rootCellsPastThePage)
                setNumber(copy, root + 5, 0xFFF0);
            const std::string damaged = fixture.folder.path("lying.db");
            writeFile(damaged, copy);
            Rows expected = whole;
            for (const std::int64_t rowid : c.lost)
                expected.erase(rowid);
            const Rows rows = DamageFixture::read(damaged, passedDamage);
            EXPECT_EQ(rows.size(), expected.size()) << name;
            EXPECT_TRUE(rows == expected) << name << ": " << firstDifference(rows, expected);
            EXPECT_TRUE(passedDamage) << name;
        }
}

// A cell rewritten shorter, with its own rowid, leaves the rest of its bytes to no cell: the page holds where SQLite
// reads it, but a row may be lost there, and the read says so.
TEST(ReaderDatabase, TellsWhereAPageWhoseCellsHoldLeavesBytesToNoCell)
{
    const DamageFixture fixture;
    const size_t middle = fixture.leaves.size() / 2;
    const auto [page, firstRow, lastRow] = fixture.leaves[middle];
    std::string copy = fixture.bytes;
    const size_t start = static_cast<size_t>(page - 1) * pageSize;
    const size_t cell = static_cast<size_t>(static_cast<unsigned char>(copy[start + 8]) << 8 |
                                            static_cast<unsigned char>(copy[start + 9]));
    // A payload of two bytes, the first row's own rowid (below 16384, two bytes), a record of one NULL field.
    ASSERT_LT(firstRow, 16384);
    const std::string shorter = {'\x02', static_cast<char>(0x80 | firstRow >> 7), static_cast<char>(firstRow & 0x7F),
                                 '\x02', '\x00'};
    copy.replace(start + cell, shorter.size(), shorter);
    const std::string damaged = fixture.folder.path("shorter.db");
    writeFile(damaged, copy);

    ReaderDatabase db;
    ASSERT_TRUE(db.open(damaged));
    size_t rows = 0;
    db.forEachTableRow("t", columns, [&rows](std::vector<std::string> &) { ++rows; });
    EXPECT_EQ(rows, 3000u);
    EXPECT_TRUE(db.passedDamage());
    EXPECT_TRUE(std::ranges::any_of(db.lostKeys(), [&](const ReaderDatabase::KeyRange &keys) {
        return keys.lowest <= firstRow && keys.highest >= lastRow;
    }));
}

// A leaf copied over another leaf of its own tree reads without an error, as the copied rows a second time: the rows of
// the page it overwrote are lost, and the read says where, so that a row is not tied to one across them.
TEST(ReaderDatabase, TellsThatTheRowsOfALeafOverwrittenByAnotherOfItsTreeAreLost)
{
    const DamageFixture fixture;
    bool passedDamage = true;
    const Rows whole = DamageFixture::read(fixture.path, passedDamage);
    const size_t last = fixture.leaves.size() - 1;
    for (const auto &[over, from] : {std::pair<size_t, size_t>{1, last}, {last, 0}}) {
        const auto [page, firstRow, lastRow] = fixture.leaves[over];
        std::string copy = fixture.bytes;
        copy.replace(
            static_cast<size_t>(page - 1) * pageSize, pageSize,
            fixture.bytes.substr(static_cast<size_t>(std::get<0>(fixture.leaves[from]) - 1) * pageSize, pageSize));
        const std::string damaged = fixture.folder.path("copied.db");
        writeFile(damaged, copy);

        ReaderDatabase db;
        ASSERT_TRUE(db.open(damaged));
        Rows rows;
        db.forEachTableRow("t", columns, [&rows](std::vector<std::string> &cells) {
            EXPECT_TRUE(rows.emplace(std::stoll(cells[0]), cells).second) << "rowid " << cells[0] << " twice";
        });
        const Rows expected = fixture.expected(whole, {over});
        EXPECT_TRUE(rows == expected) << over << ": " << firstDifference(rows, expected);
        EXPECT_TRUE(db.passedDamage()) << over;
        EXPECT_TRUE(std::ranges::any_of(db.lostKeys(), [&](const ReaderDatabase::KeyRange &keys) {
            return keys.lowest <= firstRow && keys.highest >= lastRow;
        })) << over;
    }
}

// A table and a copy of it that both gained a column after their rows were written have leaves alike byte for byte,
// whose rows are shorter than the tables' shape: each table reads whole, with no damage told.
TEST(ReaderDatabase, TellsNoDamageOfTwoIntactTablesAlikeWhoseRowsAreOlderThanAColumnTheyGained)
{
    const TempFolder folder;
    const std::string path = folder.path("alike.db");
    execute(path, "PRAGMA page_size=512;"
                  "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, n INTEGER);"
                  "CREATE TABLE t_copy (id INTEGER PRIMARY KEY, name TEXT, n INTEGER);" +
                      insertSeries("t", 1, 600, "i, 'name ' || i, i * 7") +
                      "INSERT INTO t_copy SELECT * FROM t;ALTER TABLE t ADD COLUMN k INTEGER;"
                      "ALTER TABLE t_copy ADD COLUMN k INTEGER;" +
                      insertSeries("t_copy", 601, 700, "i, 'name ' || i, i * 7, 1"));
    {
        SqliteRecovery::Database pages;
        ASSERT_TRUE(pages.readWholeSqliteFile(path));
        ASSERT_GT(SqliteRecovery::twinLeaves(pages).size(), 10u) << "leaves alike";
    }
    expectIntactTables(path, {{"t", 600}, {"t_copy", 700}});
}

// A table and a copy of it with more rows, as an app keeps a backup of a table, have leaves alike byte for byte. Each
// tree reads whole, in key order, and holds records of its own shape: no page of either is damaged. A leaf copied over
// another, whose keys fit where it now lies, still is: where the rows do not fit the table's shape, or the tree that
// holds the other copy does not read whole or has a page that lies.
TEST(ReaderDatabase, TellsNoDamageOfTwoIntactTablesWhoseLeavesAreAlike)
{
    const TempFolder folder;
    const std::string path = folder.path("alike.db");
    const std::string rows = "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < ";
    // The other tables' rows are wider: the keys of their first leaves lie within those of the first leaf of t.
    execute(path, "PRAGMA page_size=512;"
                  "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, n INTEGER);"
                  "CREATE TABLE t_copy (id INTEGER PRIMARY KEY, name TEXT, n INTEGER);"
                  "CREATE TABLE u (id INTEGER PRIMARY KEY, name TEXT, n INTEGER);"
                  "CREATE TABLE other (a TEXT, b TEXT, c TEXT, d TEXT);" +
                      rows + "600) INSERT INTO t SELECT i, 'name ' || i, i * 7 FROM s;" +
                      "INSERT INTO t_copy SELECT * FROM t;" + rows +
                      "700) INSERT INTO t_copy SELECT i, 'name ' || i, i * 7 FROM s WHERE i > 600;" + rows +
                      "60) INSERT INTO u SELECT i, printf('%.40c', 'u'), i FROM s;" + rows +
                      "3) INSERT INTO other SELECT printf('%.40c', 'a'), 'b', 'c', 'd' FROM s;");
    {
        SqliteRecovery::Database pages;
        ASSERT_TRUE(pages.readWholeSqliteFile(path));
        ASSERT_GT(SqliteRecovery::twinLeaves(pages).size(), 10u) << "leaves alike";
    }
    const auto read = [](const std::string &file, const std::string &table, bool &damaged) {
        ReaderDatabase db;
        EXPECT_TRUE(db.open(file));
        std::set<std::int64_t> rowids;
        db.forEachTableRow(table, {"ROWID", "name"}, [&](std::vector<std::string> &cells) {
            EXPECT_TRUE(rowids.insert(std::stoll(cells[0])).second) << table << " rowid " << cells[0] << " twice";
        });
        damaged = db.passedDamage();
        return rowids.size();
    };
    for (const auto &[table, count] : {std::pair<std::string, size_t>{"t", 600}, {"t_copy", 700}}) {
        bool damaged = true;
        EXPECT_EQ(read(path, table, damaged), count) << table;
        EXPECT_FALSE(damaged) << table;
    }

    const std::string bytes = readFile(path);
    const auto page = [&](const std::string &table, bool last) {
        const std::vector<std::int64_t> leaves = pagesOf(path, table, "leaf");
        return static_cast<size_t>((last ? leaves.back() : leaves.front()) - 1) * pageSize;
    };
    const auto copyFirstLeaf = [&](const std::string &from, const std::string &over) {
        return [&, from, over](std::string &damaged) {
            damaged.replace(page(over, false), pageSize, bytes.substr(page(from, false), pageSize));
        };
    };
    const auto reverseCells = [&](std::string &damaged) {
        const size_t start = page("u", true);
        const size_t count =
            static_cast<unsigned char>(damaged[start + 3]) << 8 | static_cast<unsigned char>(damaged[start + 4]);
        for (size_t low = 0, high = count - 1; low < high; ++low, --high)
            for (size_t byte = 0; byte < 2; ++byte)
                std::swap(damaged[start + 8 + 2 * low + byte], damaged[start + 8 + 2 * high + byte]);
    };
    const auto zeroLastLeafOfU = [&](std::string &damaged) { damaged.replace(page("u", true), pageSize, pageSize, 0); };
    const struct {
        const char *name;
        const char *table;
        std::vector<std::function<void(std::string &)>> damage;
    } cases[] = {
        {"a leaf of other columns over the copy's first", "t_copy", {copyFirstLeaf("other", "t_copy")}},
        {"a leaf of the same columns from a tree with a page that lies", "t", {copyFirstLeaf("u", "t"), reverseCells}},
        {"a leaf of the same columns from a tree with a page that does not read",
         "t",
         {copyFirstLeaf("u", "t"), zeroLastLeafOfU}},
    };
    for (const auto &c : cases) {
        std::string damagedBytes = bytes;
        for (const auto &damage : c.damage)
            damage(damagedBytes);
        const std::string copied = folder.path("copied.db");
        writeFile(copied, damagedBytes);
        bool damaged = false;
        read(copied, c.table, damaged);
        EXPECT_TRUE(damaged) << c.name;
    }
}

// A leaf of a narrower table copied over two leaves of another reads, as SQLite reads it, as that table's rows with
// their last columns NULL, as rows older than a column it gained may be. The two copies in one tree are no table alike
// to make them its own: none of the other table's rows shows. A leaf of the table's own copied over another of its
// leaves still gives its rows, once.
TEST(ReaderDatabase, ALeafOfANarrowerTableCopiedOverTwoLeavesOfATableGivesItNoneOfItsRows)
{
    const struct {
        const char *name;
        bool older;
        bool ownLeaf;
    } cases[] = {
        {"rows of the table's whole shape", false, false},
        {"rows older than a column the table gained", true, false},
        {"the table's own leaf of older rows over another of its leaves", true, true},
    };
    for (const auto &test : cases) {
        const TempFolder folder;
        const std::string path = folder.path("copied.db");
        execute(path, "PRAGMA page_size=512; CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, n INTEGER);" +
                          insertSeries("t", 1, 300, "i, 't ' || i, i") +
                          (test.older ? "ALTER TABLE t ADD COLUMN k INTEGER;" : std::string()) +
                          insertSeries("t", 301, 600, test.older ? "i, 't ' || i, i, 5" : "i, 't ' || i, i") +
                          "CREATE TABLE n (id INTEGER PRIMARY KEY, name TEXT);" +
                          insertSeries("n", 1, 300, "i, 'n ' || i"));
        // The first and last rowid of each of t's leaves, in key order.
        std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>> leaves;
        {
            SQLite::Database db(path, SQLite::OPEN_READONLY);
            SQLite::Statement pages(db, "SELECT pageno, ncell FROM dbstat WHERE name = 't' AND pagetype = 'leaf' "
                                        "ORDER BY path");
            for (std::int64_t rowid = 1; pages.executeStep(); rowid += pages.getColumn(1).getInt64())
                leaves.emplace_back(pages.getColumn(0).getInt64(), rowid, rowid + pages.getColumn(1).getInt64() - 1);
        }
        ASSERT_GT(leaves.size(), 4u);
        const std::int64_t from = test.ownLeaf ? std::get<0>(leaves[1]) : pagesOf(path, "n", "leaf").at(1);
        const std::vector<size_t> over = test.ownLeaf ? std::vector<size_t>{3} : std::vector<size_t>{1, 3};
        std::string bytes = readFile(path);
        const std::string copy = bytes.substr(static_cast<size_t>(from - 1) * pageSize, pageSize);
        for (const size_t leaf : over)
            bytes.replace(static_cast<size_t>(std::get<0>(leaves[leaf]) - 1) * pageSize, pageSize, copy);
        writeFile(path, bytes);

        ReaderDatabase db;
        ASSERT_TRUE(db.open(path)) << test.name;
        std::map<std::int64_t, int> shown = timesShown(db, "t", "name", "t ", test.name);
        const auto onAPageOverwritten = [&](std::int64_t id) {
            return std::ranges::any_of(
                over, [&](size_t leaf) { return id >= std::get<1>(leaves[leaf]) && id <= std::get<2>(leaves[leaf]); });
        };
        int lost = 0;
        for (std::int64_t id = 1; id <= 600; ++id)
            if (!onAPageOverwritten(id) && shown[id] != 1 && ++lost <= 3)
                ADD_FAILURE() << test.name << ": row " << id << " shown " << shown[id] << " times";
        EXPECT_EQ(lost, 0) << test.name;
        EXPECT_TRUE(db.passedDamage()) << test.name;
    }
}

TEST(ReaderDatabase, FindsATableByTheShapeOfItsRecordsWhenTheSchemaPageIsDamaged)
{
    const DamageFixture fixture;
    bool passedDamage = false;
    const Rows whole = DamageFixture::read(fixture.path, passedDamage);

    // The file header is kept; the schema behind it is gone.
    EXPECT_TRUE(fixture.readDamaged({1}, passedDamage, {}, 100).empty()) << "a table of no known shape gives no row";
    EXPECT_TRUE(passedDamage);
    const Rows rows = fixture.readDamaged({1}, passedDamage, shape, 100);
    EXPECT_EQ(rows.size(), whole.size());
    EXPECT_TRUE(rows == whole) << firstDifference(rows, whole)
                               << "; neither the other table's rows nor the index's are taken for the table's";
    EXPECT_TRUE(passedDamage);

    // With a long row's chain of pages broken too, its leaf is still found, and the row with it.
    const std::string overflowDamaged = fixture.folder.path("overflow.db");
    std::filesystem::copy_file(fixture.folder.path("damaged.db"), overflowDamaged);
    wreckPage(overflowDamaged, fixture.overflow.front());
    const Rows cut = DamageFixture::read(overflowDamaged, passedDamage, shape);
    EXPECT_EQ(cut.size(), whole.size());
    EXPECT_EQ(cut.at(6), whole.at(6));
    EXPECT_EQ(cut.at(7), (std::vector<std::string>{"7", "-", "-", "-", "-"}));

    ReaderDatabase db;
    ASSERT_TRUE(db.open(fixture.folder.path("damaged.db")));
    EXPECT_TRUE(db.query("SELECT count(*) FROM t").empty());
    const TableShape other = {{"k INTEGER PRIMARY KEY", "v TEXT"}};
    EXPECT_EQ(db.tableRows("u", {"k", "v"}, other).size(), 2u * 400);
}

// SQLite refuses a file whose 100-byte header lies in any of these fields, or reads none of the pages past the count it
// names; the pages themselves are intact, and the file's own pages tell their size and number.
TEST(ReaderDatabase, ReadsEveryRowOfAFileWhoseHeaderIsDamaged)
{
    const DamageFixture fixture;
    bool passedDamage = false;
    const Rows whole = DamageFixture::read(fixture.path, passedDamage);
    ReaderDatabase intact;
    ASSERT_TRUE(intact.open(fixture.path));
    // Every cell is read, not only counted.
    const std::vector<std::string> wholeQueried = intact.query("SELECT count(*), sum(length(name)) FROM t");
    const auto bigEndian = [](std::uint32_t value, size_t width) {
        std::string bytes(width, '\0');
        for (size_t i = width; i-- > 0; value >>= 8)
            bytes[i] = static_cast<char>(value & 0xff);
        return bytes;
    };
    struct Case {
        const char *name;
        size_t offset;
        std::string bytes;
        /// Whether SQLite still reads the file, so that a query must find what it found in the intact one.
        bool queried = false;
    };
    const std::vector<Case> cases = {
        {"the header's text", 0, std::string(16, '\0')},
        {"a page size the format cannot have", 16, bigEndian(3, 2)},
        {"the payload fractions", 21, std::string(3, '\0')},
        {"a page count of one", 28, bigEndian(1, 4)},
        {"a page count of two", 28, bigEndian(2, 4)},
        {"half the page count", 28, bigEndian(static_cast<std::uint32_t>(fixture.bytes.size() / pageSize / 2), 4)},
        {"the schema format", 44, bigEndian(9, 4)},
        {"the whole header zeroed", 0, std::string(100, '\0')},
        // SQLite takes the encoding's low two bits: these would read every text as UTF-16.
        {"a text encoding the format cannot have", 56, bigEndian(6, 4), true},
        {"a text encoding of many bits", 56, bigEndian(0x01000007, 4), true},
        {"UTF-16 named for a file of UTF-8", 56, bigEndian(2, 4), true},
        {"a page size twice the pages'", 16, bigEndian(2 * pageSize, 2), true},
        {"a page size half the pages'", 16, bigEndian(pageSize / 2, 2)},
        {"a page size eight times the pages'", 16, bigEndian(8 * pageSize, 2), true},
        // Bytes kept at the end of each page, where the pages' cells lie: too many for the format, and fewer.
        {"more reserved bytes than the format allows", 20, std::string(1, '\xff')},
        {"reserved bytes that the cells fill", 20, std::string(1, '\x20'), true},
    };
    for (const Case &c : cases) {
        std::string copy = fixture.bytes;
        copy.replace(c.offset, c.bytes.size(), c.bytes);
        const std::string damagedPath = fixture.folder.path("header.db");
        writeFile(damagedPath, copy);
        const Rows rows = DamageFixture::read(damagedPath, passedDamage, shape);
        EXPECT_EQ(rows.size(), whole.size()) << c.name;
        EXPECT_TRUE(rows == whole) << c.name << ": " << firstDifference(rows, whole);
        EXPECT_TRUE(passedDamage) << c.name;
        if (c.queried) {
            ReaderDatabase db;
            ASSERT_TRUE(db.open(damagedPath)) << c.name;
            EXPECT_EQ(db.query("SELECT id, name FROM t WHERE name = ? ORDER BY name", {std::string("name 5")}),
                      (std::vector<std::string>{"5", "name 5"}))
                << c.name;
            EXPECT_EQ(db.query("SELECT count(*), sum(length(name)) FROM t"), wholeQueried) << c.name;
        }
    }
}

// Two tables written row by row in turn, their pages mixed through the file: at twice the page size, each root falls
// on a page of a table, and only the interior pages that lead past the file's end then tell that the size is wrong.
TEST(ReaderDatabase, ReadsEveryRowOfAFileWhoseHeaderNamesTwiceItsPageSizeThoughItsSchemaFitsThat)
{
    const TempFolder folder;
    const std::string path = folder.path("two.db");
    execute(path, "PRAGMA page_size=512; CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT);"
                  "CREATE TABLE w (id INTEGER PRIMARY KEY, name TEXT);"
                  "CREATE TRIGGER both AFTER INSERT ON t BEGIN INSERT INTO w VALUES (new.id, new.name); END;"
                  "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 6000)"
                  " INSERT INTO t SELECT i, 'name ' || i FROM s");
    // The roots are pages 2 and 3; at 1024 bytes a page, they are the file's third and fifth, pages of the tables.
    ASSERT_EQ(pagesOf(path, "t", "internal").front(), 2);
    ASSERT_EQ(pagesOf(path, "w", "internal").front(), 3);
    const std::string bytes = readFile(path);
    ASSERT_TRUE(bytes[2 * pageSize] == '\x0d' || bytes[2 * pageSize] == '\x05');
    ASSERT_TRUE(bytes[4 * pageSize] == '\x0d' || bytes[4 * pageSize] == '\x05');
    patchFile(path, 16, std::string("\x04\x00", 2));
    ReaderDatabase db;
    ASSERT_TRUE(db.open(path));
    std::int64_t rows = 0;
    db.forEachTableRow("t", {"ROWID", "name"},
                       [&rows](std::vector<std::string> &cells) { rows += cells[1] == "name " + cells[0] ? 1 : 0; });
    EXPECT_EQ(rows, 6000);
    EXPECT_EQ(db.query("SELECT count(*) FROM t"), std::vector<std::string>{"6000"});
    EXPECT_TRUE(db.passedDamage());
}

TEST(ReaderDatabase, ReadsATableWhoseRecordedRootCannotBeItsOwnByItsRecordedColumns)
{
    const DamageFixture fixture;
    bool passedDamage = false;
    const Rows whole = DamageFixture::read(fixture.path, passedDamage);
    // SQLite then reads no table of the file: the table's own record in the schema still tells its columns.
    for (const std::int64_t root : {std::int64_t{1}, std::int64_t{100000}}) {
        const Rows rows = fixture.readWithRoot(root, passedDamage);
        EXPECT_EQ(rows.size(), whole.size()) << "root " << root;
        EXPECT_TRUE(rows == whole) << "root " << root << ": " << firstDifference(rows, whole);
        EXPECT_TRUE(passedDamage) << "root " << root;
    }
    // The other tables of that file read whole, by their recorded roots.
    ReaderDatabase db;
    ASSERT_TRUE(db.open(fixture.folder.path("damaged.db")));
    EXPECT_EQ(db.tableRows("u", {"k", "v"}).size(), 2u * 400);
}

TEST(ReaderDatabase, TakesNoFieldOfARowFromThePageWhereItsChainOfPagesBreaks)
{
    // A short field between two long ones lies on the row's second overflow page, whose pointer to the third is lost.
    const TempFolder folder;
    const std::string path = folder.path("o.db");
    execute(path, "PRAGMA page_size=512; CREATE TABLE o (id INTEGER PRIMARY KEY, a TEXT, b TEXT, c TEXT);"
                  "INSERT INTO o VALUES (1, 'one', 'b', 'c'), (2, printf('%.900c', 'a'), 'short', "
                  "printf('%.1500c', 'c'))");
    const std::vector<std::int64_t> overflow = pagesOf(path, "o", "overflow");
    ASSERT_GE(overflow.size(), 4u);
    wreckPage(path, overflow[1]);
    ReaderDatabase db;
    ASSERT_TRUE(db.open(path));
    EXPECT_EQ(db.tableRows("o", {"ROWID", "a", "b", "c"}),
              (std::vector<std::string>{"1", "one", "b", "c", "2", "-", "-", "-"}));
    EXPECT_TRUE(db.passedDamage());
}

// A last overflow page overwritten with letters, or lost to zeros, ends its chain as the format ends it. Zeros where
// the record holds a blob are its bytes.
TEST(ReaderDatabase, TakesNoBytesOfADamagedLastOverflowPageThatSQLiteReadsAsText)
{
    const TempFolder folder;
    const std::vector<std::string> cut = {"1", "one", "b", "2", "-", "-", "3", "three", "c"};
    for (const char fill : {'\x5a', '\0'}) {
        const std::string path = folder.path(std::string("l") + (fill ? "letters" : "zeros") + ".db");
        writeRowWithDamagedLastOverflowPage(path, fill);
        ReaderDatabase db;
        ASSERT_TRUE(db.open(path));
        EXPECT_EQ(db.tableRows("o", {"ROWID", "a", "b"}), cut) << static_cast<int>(fill);
        EXPECT_TRUE(db.passedDamage()) << static_cast<int>(fill);
    }
    const std::string zeros = folder.path("zeroblob.db");
    execute(zeros, "PRAGMA page_size=512; CREATE TABLE o (id INTEGER PRIMARY KEY, a TEXT, b BLOB);"
                   "INSERT INTO o VALUES (1, 'one', zeroblob(1500))");
    ReaderDatabase db;
    ASSERT_TRUE(db.open(zeros));
    EXPECT_EQ(db.tableRows("o", {"a"}), std::vector<std::string>{"one"});
    EXPECT_FALSE(db.passedDamage());
}

TEST(ReaderDatabase, ReadsATableWithoutRowidsAndNothingOfAMissingOne)
{
    const TempFolder folder;
    const std::string path = folder.path("w.db");
    execute(path, "CREATE TABLE w (k TEXT PRIMARY KEY, v) WITHOUT ROWID; INSERT INTO w VALUES ('a', 1), ('b', NULL)");
    ReaderDatabase db;
    ASSERT_TRUE(db.open(path));
    EXPECT_EQ(db.tableRows("w", {"k", "v"}), (std::vector<std::string>{"a", "1", "b", "-"}));
    EXPECT_TRUE(db.tableRows("missing", {"k"}).empty());
    EXPECT_TRUE(db.tableRows("w", {"missing"}).empty());
    EXPECT_FALSE(db.passedDamage());
}

TEST(ReaderDatabase, ReadsATableAroundADamagedLeafOfASchemaOfSeveralPages)
{
    const TempFolder folder;
    const std::string path = folder.path("s.db");
    std::string sql = "PRAGMA page_size=512;";
    for (int i = 0; i < 60; ++i) {
        if (i == 30)
            sql += "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, n INTEGER);";
        sql += "CREATE TABLE filler" + std::to_string(i) + " (a INTEGER PRIMARY KEY, b TEXT, c TEXT, d TEXT, e TEXT);";
    }
    execute(path, sql + "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 500)"
                        " INSERT INTO t SELECT i, 'name ' || i, i * 3 FROM s");
    // The schema's leaves in key order, and the one that holds the table's record.
    std::vector<std::int64_t> leaves;
    std::int64_t leafOfTable = 0;
    {
        SQLite::Database db(path, SQLite::OPEN_READONLY);
        const std::int64_t rank =
            db.execAndGet("SELECT count(*) FROM sqlite_master WHERE rowid <= (SELECT rowid FROM sqlite_master "
                          "WHERE name = 't')")
                .getInt64();
        SQLite::Statement pages(db, "SELECT pageno, ncell FROM dbstat WHERE name = 'sqlite_schema' AND pagetype = "
                                    "'leaf' ORDER BY path");
        std::int64_t before = 0;
        while (pages.executeStep()) {
            leaves.push_back(pages.getColumn(0).getInt64());
            if (before < rank && rank <= before + pages.getColumn(1).getInt64())
                leafOfTable = leaves.back();
            before += pages.getColumn(1).getInt64();
        }
    }
    ASSERT_GT(leaves.size(), 3u);
    ASSERT_NE(leafOfTable, 0);
    const std::int64_t otherLeaf = leaves.front() == leafOfTable ? leaves.back() : leaves.front();
    const std::string bytes = readFile(path);
    const TableShape shape = {{"id INTEGER PRIMARY KEY", "name TEXT", "n INTEGER"}};
    const struct {
        const char *name;
        std::int64_t page;
        TableShape shape;
        size_t rows;
    } cases[] = {
        {"the schema's root, its file header kept", 1, {}, 500},
        {"a schema leaf that holds another table's record", otherLeaf, {}, 500},
        {"the schema leaf that holds the table's record, the table's shape unknown", leafOfTable, {}, 0},
        {"the schema leaf that holds the table's record, by the table's shape", leafOfTable, shape, 500},
    };
    for (const auto &c : cases) {
        std::string copy = bytes;
        std::mt19937 random(static_cast<std::uint32_t>(c.page));
        for (size_t i = c.page == 1 ? 100 : 0; i < 512; ++i)
            copy[static_cast<size_t>(c.page - 1) * 512 + i] = static_cast<char>(random());
        const std::string damaged = folder.path("damaged.db");
        writeFile(damaged, copy);
        ReaderDatabase db;
        ASSERT_TRUE(db.open(damaged)) << c.name;
        const std::vector<std::string> cells = db.tableRows("t", {"ROWID", "name", "n"}, c.shape);
        ASSERT_EQ(cells.size(), 3 * c.rows) << c.name;
        std::set<std::string> names;
        for (size_t cell = 0; cell < cells.size(); cell += 3) {
            const int rowid = std::stoi(cells[cell]);
            EXPECT_EQ(cells[cell + 1], "name " + std::to_string(rowid)) << c.name;
            EXPECT_EQ(cells[cell + 2], std::to_string(rowid * 3)) << c.name;
            names.insert(cells[cell + 1]);
        }
        EXPECT_EQ(names.size(), c.rows) << c.name;
        EXPECT_TRUE(db.passedDamage()) << c.name;
    }
}

TEST(ReaderDatabase, ReadsTheFirstOfTwoTablesThatASchemaNamesAlikeAsSQLiteDoes)
{
    // A damaged schema may name two tables alike but for their case. SQLite opens such a schema only where it may
    // be written, and then reads the first of them; a connection that may not write it reads no table of the file.
    const TempFolder folder;
    const std::string path = folder.path("d.db");
    execute(path, "CREATE TABLE chat_a (x TEXT); INSERT INTO chat_a VALUES ('first');"
                  "CREATE TABLE other (x TEXT); INSERT INTO other VALUES ('second');"
                  "PRAGMA writable_schema=ON; UPDATE sqlite_master SET name = 'Chat_A', tbl_name = 'Chat_A', "
                  "sql = 'CREATE TABLE Chat_A (x TEXT)' WHERE name = 'other'");
    SQLite::Database sqlite(path, SQLite::OPEN_READWRITE);
    sqlite.exec("PRAGMA writable_schema=ON");
    const std::int64_t firstRoot = sqlite.execAndGet("SELECT rootpage FROM sqlite_master WHERE name = 'chat_a'");
    for (const char *name : {"chat_a", "Chat_A", "CHAT_A"}) {
        EXPECT_EQ(sqlite.execAndGet(std::string("SELECT x FROM ") + name).getString(), "first") << name;
        EXPECT_EQ(SqliteRecovery::rootPageOf(sqlite.getHandle(), name), firstRoot) << name;
        ReaderDatabase db;
        ASSERT_TRUE(db.open(path));
        EXPECT_EQ(db.tableRows(name, {"x"}), std::vector<std::string>{"first"}) << name;
        EXPECT_TRUE(db.passedDamage()) << name;
    }
}

namespace {

/// A write-ahead log whose frames of the page are overwritten from `from` on with bytes that hold no page, each frame's
/// checksum then made to hold again: a log that is whole by its frames, one of whose pages is damaged.
std::string withPageDamagedInItsFrames(const std::string &log, std::uint32_t page, size_t from)
{
    const auto word = [](const std::string &bytes, size_t at, bool bigEndian = true) {
        std::uint32_t value = 0;
        for (size_t byte = 0; byte < 4; ++byte)
            value |= std::uint32_t{static_cast<unsigned char>(bytes[at + byte])}
                     << (bigEndian ? 24 - 8 * byte : 8 * byte);
        return value;
    };
    std::string damaged = log;
    const size_t pageSize = word(log, 8);
    // The checksums run over big-endian words where the magic number ends in 1, else over little-endian ones.
    const bool bigEndianSums = (word(log, 0) & 1U) != 0;
    std::uint32_t sum0 = 0;
    std::uint32_t sum1 = 0;
    const auto add = [&](size_t start, size_t length) {
        for (size_t at = start; at < start + length; at += 8) {
            sum0 += word(damaged, at, bigEndianSums) + sum1;
            sum1 += word(damaged, at + 4, bigEndianSums) + sum0;
        }
    };
    add(0, 24);
    for (size_t frame = 32; frame + 24 + pageSize <= damaged.size(); frame += 24 + pageSize) {
        if (word(damaged, frame) == page)
            damaged.replace(frame + 24 + from, pageSize - from, std::string(pageSize - from, '\xa5'));
        add(frame, 8);
        add(frame + 24, pageSize);
        damaged.replace(frame + 16, 8, bigEndian(sum0, 4) + bigEndian(sum1, 4));
    }
    return damaged;
}

} // namespace

// SQLite ends a write-ahead log at its first frame that does not hold, or drops it whole for a header that does not,
// without a word: the changes past the damage are lost to the read, which tells of it. An intact log is no damage, nor
// is one whose tail holds the frames of its earlier use, which SQLite ends the log at as it was written. A log whole by
// its frames that brings a damaged first page is still read: its changes, around the page, as a store's are; where it
// brings no file header either, the store is read without it, as one whose log could not be read.
TEST(ReaderDatabase, TellsOfTheChangesThatADamagedLogLoses)
{
    const TempFolder folder;
    const std::string path = folder.path("t.db");
    const std::string table = "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT); INSERT INTO t VALUES (1, 'one')";
    writeWithPendingLog(path, table, "INSERT INTO t VALUES (2, 'two'); INSERT INTO t VALUES (3, 'three')");
    const std::string reused = folder.path("reused.db");
    writeWithPendingLog(reused, table,
                        "INSERT INTO t VALUES (2, 'two'); INSERT INTO t VALUES (3, 'three'); INSERT INTO t VALUES (4, "
                        "'four'); PRAGMA wal_checkpoint(RESTART); INSERT INTO t VALUES (5, 'five')");
    // A new table writes the first page into the log.
    const std::string grown = folder.path("grown.db");
    writeWithPendingLog(grown, table,
                        "CREATE TABLE u (x); INSERT INTO t VALUES (2, 'two'); INSERT INTO t VALUES (3, 'three')");
    const std::string log = readFile(path + "-wal");
    const size_t frameSize =
        24 + (static_cast<size_t>(static_cast<unsigned char>(log[10])) << 8 | static_cast<unsigned char>(log[11]));
    ASSERT_EQ(log.size(), 32 + 2 * frameSize) << "one frame a change";
    const auto changed = [&log](size_t at) {
        std::string bytes = log;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
        return bytes;
    };
    const struct {
        const char *name;
        std::string database;
        std::string log;
        std::vector<std::string> rows;
        bool damaged;
    } cases[] = {
        {"an intact log", readFile(path), log, {"one", "two", "three"}, false},
        {"a log whose tail is of its earlier use",
         readFile(reused),
         readFile(reused + "-wal"),
         {"one", "two", "three", "four", "five"},
         false},
        {"a header that does not hold", readFile(path), changed(16), {"one"}, true},
        {"a page of the last frame changed", readFile(path), changed(32 + frameSize + 24 + 100), {"one", "two"}, true},
        {"a log cut inside its last frame", readFile(path), log.substr(0, log.size() - 100), {"one", "two"}, true},
        {"a log whole by its frames that brings a damaged first page",
         readFile(grown),
         withPageDamagedInItsFrames(readFile(grown + "-wal"), 1, 100),
         {"one", "two", "three"},
         true},
        {"a log whole by its frames that brings a first page without its file header",
         readFile(grown),
         withPageDamagedInItsFrames(readFile(grown + "-wal"), 1, 0),
         {"one"},
         false},
    };
    for (const auto &c : cases) {
        const std::string damaged = folder.path("read.db");
        writeFile(damaged, c.database);
        writeFile(damaged + "-wal", c.log);
        ReaderDatabase db;
        ASSERT_TRUE(db.open(damaged)) << c.name;
        // Where the schema is lost, the table's leaves are found by the shape of its records.
        std::vector<std::string> rows = db.tableRows("t", {"v"}, {{"id INTEGER PRIMARY KEY", "v TEXT"}});
        EXPECT_EQ(rows, c.rows) << c.name;
        EXPECT_EQ(db.passedDamage(), c.damaged) << c.name;
    }
}

// Rows written before a column was added hold one field less than the table has columns: they fit no shape of its
// records, and only its tree reads them from its pages. A page whose header puts its cells past the page's end, a
// field that SQLite does not read, hides neither them from the pages' reader nor a page that lies below it from the
// check; alone it is no damage.
TEST(ReaderDatabase, ReadsTheRowsOlderThanAnAddedColumnBelowAPageWhoseHeaderPutsItsCellsPastItsEnd)
{
    const TempFolder folder;
    const std::string path = folder.path("added.db");
    execute(path, "PRAGMA page_size=512; CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, n INTEGER);" +
                      insertSeries("t", 1, 1500, "i, 'name ' || i, i * 7") + "ALTER TABLE t ADD COLUMN later TEXT;" +
                      insertSeries("t", 1501, 2000, "i, 'name ' || i, i * 7, 'later ' || i"));
    std::int64_t root = 0;
    std::vector<std::int64_t> oldLeaves;
    {
        SQLite::Database db(path, SQLite::OPEN_READONLY);
        root = db.execAndGet("SELECT rootpage FROM sqlite_master WHERE name = 't'").getInt64();
        SQLite::Statement leaves(db, "SELECT pageno FROM dbstat WHERE name = 't' AND pagetype = 'leaf' ORDER BY path "
                                     "LIMIT 20");
        while (leaves.executeStep())
            oldLeaves.push_back(leaves.getColumn(0).getInt64());
    }
    const auto read = [](const std::string &file, bool &damaged) {
        ReaderDatabase db;
        EXPECT_TRUE(db.open(file));
        Rows rows;
        db.forEachTableRow("t", {"ROWID", "name", "n", "later"}, [&rows](std::vector<std::string> &cells) {
            EXPECT_TRUE(rows.emplace(std::stoll(cells[0]), cells).second) << "rowid " << cells[0] << " twice";
        });
        damaged = db.passedDamage();
        return rows;
    };
    bool damaged = true;
    const Rows whole = read(path, damaged);
    ASSERT_EQ(whole.size(), 2000u);
    ASSERT_EQ(whole.at(3)[3], "-");
    const std::string bytes = readFile(path);
    const auto setNumber = [](std::string &copy, size_t at, size_t value) {
        copy[at] = static_cast<char>(value >> 8);
        copy[at + 1] = static_cast<char>(value & 0xFF);
    };
    const auto number = [&](size_t at) {
        return static_cast<size_t>(static_cast<unsigned char>(bytes[at]) << 8 |
                                   static_cast<unsigned char>(bytes[at + 1]));
    };
    const auto startOf = [](std::int64_t page) { return static_cast<size_t>(page - 1) * pageSize; };
    ASSERT_EQ(bytes[startOf(root)], '\x05') << "the root is an interior page";
    const struct {
        const char *name;
        std::int64_t headerLies;
        bool leafReversed;
    } cases[] = {
        {"the root", root, false},
        // The cells of a leaf of old rows in reverse: the check must see them below the root to read the tree's pages.
        {"the root, a leaf reversed", root, true},
        // The table is read from its pages, that leaf among them.
        {"a leaf, another reversed", oldLeaves[10], true},
    };
    for (const auto &c : cases) {
        std::string copy = bytes;
        setNumber(copy, startOf(c.headerLies) + 5, 0xFFF0);
        const size_t leaf = startOf(oldLeaves[15]);
        const size_t cells = number(leaf + 3);
        for (size_t low = 0, high = cells - 1; c.leafReversed && low < high; ++low, --high) {
            setNumber(copy, leaf + 8 + 2 * low, number(leaf + 8 + 2 * high));
            setNumber(copy, leaf + 8 + 2 * high, number(leaf + 8 + 2 * low));
        }
        const std::string damagedPath = folder.path("damaged.db");
        writeFile(damagedPath, copy);
        const Rows rows = read(damagedPath, damaged);
        EXPECT_TRUE(rows == whole) << c.name << ": " << firstDifference(rows, whole);
        EXPECT_EQ(damaged, c.leafReversed) << c.name;
    }
}

// A schema page whose cell count reads 0 is an empty schema to SQLite, though its cells' pointers are still there: on
// a leaf, to the cells; on an interior page, to the schema's leaves, of which SQLite reads only the right child. Every
// table still reads, and the damage is told; an intact file of no tables reads as empty with no damage.
TEST(ReaderDatabase, ReadsEveryTableOfASchemaPageWhoseCellCountReadsZero)
{
    const TempFolder folder;
    const TableShape pair = {{"k INTEGER PRIMARY KEY", "v TEXT"}};
    struct Case {
        const char *name;
        int tables;
        char schemaPageType;
    };
    for (const Case &c :
         {Case{"one table", 1, '\x0d'}, Case{"two tables", 2, '\x0d'}, Case{"an interior schema page", 40, '\x05'}}) {
        const std::string path = folder.path(std::string(c.name) + ".db");
        std::string sql = "PRAGMA page_size=512;";
        for (int table = 0; table < c.tables; ++table) {
            const std::string name = "table_with_a_long_name_" + std::to_string(table);
            sql += "CREATE TABLE " + name + " (k INTEGER PRIMARY KEY, v TEXT);" + "INSERT INTO " + name +
                   " VALUES (1, 'one " + std::to_string(table) + "'), (2, 'two');";
        }
        execute(path, sql);
        std::string bytes = readFile(path);
        ASSERT_EQ(bytes[100], c.schemaPageType) << c.name;
        bytes[103] = 0;
        bytes[104] = 0;
        writeFile(path, bytes);

        ReaderDatabase db;
        ASSERT_TRUE(db.open(path)) << c.name;
        for (int table = 0; table < c.tables; ++table)
            EXPECT_EQ(db.tableRows("table_with_a_long_name_" + std::to_string(table), {"k", "v"}, pair),
                      (std::vector<std::string>{"1", "one " + std::to_string(table), "2", "two"}))
                << c.name << ", table " << table;
        EXPECT_TRUE(db.passedDamage()) << c.name;
    }

    // The pointers of dropped tables' records are left past the count: t1's to a free block, t3's, the newest, to its
    // record below the cells' area, which begins past it once it is gone. SQLite writes a free block's link over the
    // cell's first bytes even there: they are put back, so that the stale record reads whole.
    const std::string dropped = folder.path("dropped.db");
    execute(dropped, "CREATE TABLE t0 (k INTEGER PRIMARY KEY, v TEXT); CREATE TABLE t1 (k INTEGER PRIMARY KEY, v TEXT);"
                     "CREATE TABLE t2 (k INTEGER PRIMARY KEY, v TEXT); CREATE TABLE t3 (k INTEGER PRIMARY KEY, v TEXT);"
                     "INSERT INTO t0 VALUES (1, 'zero'); INSERT INTO t2 VALUES (1, 'two'); DROP TABLE t1");
    const std::string before = readFile(dropped);
    execute(dropped, "DROP TABLE t3");
    std::string bytes = readFile(dropped);
    ASSERT_EQ(bytes[104], 2);
    ASSERT_NE(bytes[101] | bytes[102], 0) << "a free block among the schema's cells";
    const auto staleCell =
        static_cast<size_t>(static_cast<unsigned char>(bytes[112]) << 8 | static_cast<unsigned char>(bytes[113]));
    ASSERT_LT(staleCell, static_cast<size_t>(static_cast<unsigned char>(bytes[105]) << 8 |
                                             static_cast<unsigned char>(bytes[106])));
    bytes.replace(staleCell, 4, before, staleCell, 4);
    bytes[103] = bytes[104] = 0;
    writeFile(dropped, bytes);
    {
        ReaderDatabase db;
        ASSERT_TRUE(db.open(dropped));
        for (const auto &[table, value] : {std::pair{"t0", "zero"}, std::pair{"t2", "two"}})
            EXPECT_EQ(db.tableRows(table, {"k", "v"}, pair), (std::vector<std::string>{"1", value})) << table;
        for (const char *table : {"t1", "t3"})
            EXPECT_FALSE(db.hasColumn(table, "k")) << table;
        EXPECT_TRUE(db.passedDamage());
    }

    const std::string empty = folder.path("empty.db");
    execute(empty, "PRAGMA page_size=512; CREATE TABLE gone (k); DROP TABLE gone; VACUUM");
    ReaderDatabase db;
    ASSERT_TRUE(db.open(empty));
    EXPECT_TRUE(db.query("SELECT count(*) FROM sqlite_master") == (std::vector<std::string>{"0"}));
    EXPECT_FALSE(db.passedDamage());
}

// SQLite reads the cells a page counts, though its pointers and cells are all there: a leaf that counts none as empty,
// an interior page that counts none as its right child alone, one that counts fewer without the children past them.
TEST(ReaderDatabase, ReadsTheRowsOfATablePageThatCountsFewerCellsThanItHolds)
{
    const DamageFixture fixture;
    bool passedDamage = true;
    const Rows whole = DamageFixture::read(fixture.path, passedDamage);
    ASSERT_EQ(whole.size(), 3000u);
    const auto leaf = [&](size_t index) { return std::get<0>(fixture.leaves[index]); };
    const size_t last = fixture.leaves.size() - 1;
    struct Case {
        const char *name;
        std::vector<std::int64_t> pages;
        /// The count written, or past the page's own, half of it.
        std::int64_t count = 0;
    };
    const std::int64_t half = 1 << 16;
    for (const Case &c :
         {Case{"the first leaf", {leaf(0)}}, Case{"a middle leaf", {leaf(last / 2)}},
          Case{"the last leaf", {leaf(last)}}, Case{"two leaves", {leaf(1), leaf(last - 1)}},
          Case{"the first interior page", {fixture.interior[0]}}, Case{"the root", {fixture.root}},
          Case{"the root and a leaf", {fixture.root, leaf(last / 3)}},
          Case{"a middle leaf counting one", {leaf(last / 2)}, 1},
          Case{"the last leaf counting half", {leaf(last)}, half}, Case{"the root counting one", {fixture.root}, 1},
          Case{"an interior page counting half", {fixture.interior.back()}, half},
          Case{"an interior page and its last leaf counting one", {fixture.interior.back(), leaf(last)}, 1}}) {
        std::string copy = fixture.bytes;
        for (const std::int64_t page : c.pages) {
            const auto at = static_cast<size_t>(page - 1) * pageSize;
            const std::int64_t count =
                c.count == half
                    ? (static_cast<unsigned char>(copy[at + 3]) << 8 | static_cast<unsigned char>(copy[at + 4])) / 2
                    : c.count;
            copy[at + 3] = static_cast<char>(count >> 8);
            copy[at + 4] = static_cast<char>(count & 0xff);
        }
        const std::string damagedPath = fixture.folder.path("lowered.db");
        writeFile(damagedPath, copy);
        bool damaged = false;
        const Rows rows = DamageFixture::read(damagedPath, damaged);
        EXPECT_TRUE(rows == whole) << c.name << ": " << firstDifference(rows, whole);
        EXPECT_TRUE(damaged) << c.name;
    }

    // A table whose rows were all deleted, and one whose rows 5 and 10 were, 10 behind its other rows: its cell lies in
    // a free block that leads to 5's, where the first pointer past the count still leads.
    const TableShape pair = {{"k INTEGER PRIMARY KEY", "v TEXT"}};
    const std::string path = fixture.folder.path("deleted.db");
    execute(path, "PRAGMA page_size=512; CREATE TABLE gone (k INTEGER PRIMARY KEY, v TEXT);"
                  "CREATE TABLE kept (k INTEGER PRIMARY KEY, v TEXT);"
                  "INSERT INTO gone VALUES (1, 'one'), (2, 'two'); DELETE FROM gone;"
                  "WITH RECURSIVE s(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM s WHERE i < 10)"
                  " INSERT INTO kept SELECT i, 'row ' || i FROM s;"
                  "INSERT INTO kept VALUES (1, 'row 1'); DELETE FROM kept WHERE k = 5; DELETE FROM kept WHERE k = 10");
    std::int64_t keptRoot = 0;
    {
        SQLite::Database db(path, SQLite::OPEN_READONLY);
        keptRoot = db.execAndGet("SELECT rootpage FROM sqlite_master WHERE name = 'kept'").getInt64();
    }
    std::vector<std::string> kept;
    for (const int k : {1, 2, 3, 4, 6, 7, 8, 9})
        kept.insert(kept.end(), {std::to_string(k), "row " + std::to_string(k)});
    for (const bool zeroed : {false, true}) {
        std::string bytes = readFile(path);
        const auto at = static_cast<size_t>(keptRoot - 1) * pageSize;
        ASSERT_EQ(bytes[at + 4], 8);
        ASSERT_NE(bytes[at + 1] | bytes[at + 2], 0) << "the deleted row's cell is a free block";
        if (zeroed)
            bytes[at + 3] = bytes[at + 4] = 0;
        const std::string damagedPath = fixture.folder.path("deleted-zeroed.db");
        writeFile(damagedPath, bytes);
        ReaderDatabase db;
        ASSERT_TRUE(db.open(damagedPath));
        EXPECT_TRUE(db.tableRows("gone", {"k", "v"}, pair).empty());
        EXPECT_EQ(db.tableRows("kept", {"k", "v"}, pair), kept) << zeroed;
        EXPECT_EQ(db.passedDamage(), zeroed);
    }
}

// A schema leaf whose cell count reads too few hides the rest of its tables from SQLite, which answers with no error:
// the pointers past the count still lead to their records. Every table still reads, and the damage is told. A table
// dropped from an intact schema leaves a stale pointer past the count, to a freed record: that file reads as it is,
// with no damage and without the dropped table.
TEST(ReaderDatabase, ReadsEveryTableOfASchemaLeafWhoseCellCountReadsTooFew)
{
    const TempFolder folder;
    const TableShape pair = {{"k INTEGER PRIMARY KEY", "v TEXT"}};
    const auto tableName = [](int table) { return "table_with_a_long_name_" + std::to_string(table); };
    const auto written = [&](const std::string &name, const std::string &more, bool utf16 = false) {
        const std::string path = folder.path(name + ".db");
        std::string sql = std::string("PRAGMA page_size=1024;") + (utf16 ? "PRAGMA encoding='UTF-16le';" : "");
        for (int table = 0; table < 3; ++table)
            sql += "CREATE TABLE " + tableName(table) + " (k INTEGER PRIMARY KEY, v TEXT);" + "INSERT INTO " +
                   tableName(table) + " VALUES (1, 'one " + std::to_string(table) + "'), (2, 'two');";
        execute(path, sql + more);
        return path;
    };
    // In either encoding of the schema's texts.
    for (const int count : {1, 2, -1, -2}) {
        const std::string path = written("lowered to " + std::to_string(count), "", count < 0);
        std::string bytes = readFile(path);
        ASSERT_EQ(bytes[100], '\x0d');
        ASSERT_EQ(bytes[104], 3);
        bytes[104] = static_cast<char>(std::abs(count));
        writeFile(path, bytes);

        ReaderDatabase db;
        ASSERT_TRUE(db.open(path)) << count;
        for (int table = 0; table < 3; ++table)
            EXPECT_EQ(db.tableRows(tableName(table), {"k", "v"}, pair),
                      (std::vector<std::string>{"1", "one " + std::to_string(table), "2", "two"}))
                << "count " << count << ", table " << table;
        EXPECT_TRUE(db.passedDamage()) << count;
    }

    // The last leaf below an interior schema page, its count lowered to one; and below two levels of them.
    for (const int tables : {40, 900}) {
        const std::string path = folder.path("below interior pages " + std::to_string(tables) + ".db");
        std::string sql = "PRAGMA page_size=512;BEGIN;";
        for (int table = 0; table < tables; ++table)
            sql += "CREATE TABLE " + tableName(table) + " (k INTEGER PRIMARY KEY, v TEXT);" + "INSERT INTO " +
                   tableName(table) + " VALUES (1, 'one " + std::to_string(table) + "'), (2, 'two');";
        execute(path, sql + "COMMIT;");
        std::string bytes = readFile(path);
        ASSERT_EQ(bytes[100], '\x05');
        const auto byteAt = [&](size_t offset) { return static_cast<unsigned char>(bytes[offset]); };
        size_t leaf = 0;
        int levels = 0;
        // Each interior page's first child, whose number is small enough for the two lowest bytes of its cell.
        for (size_t header = 100; bytes[header] == '\x05'; header = leaf * 512, ++levels) {
            const size_t cell = leaf * 512 + (size_t{byteAt(header + 12)} << 8 | byteAt(header + 13));
            leaf = (size_t{byteAt(cell + 2)} << 8 | byteAt(cell + 3)) - 1;
        }
        ASSERT_EQ(levels, tables == 40 ? 1 : 2);
        ASSERT_GE(byteAt(leaf * 512 + 4), 2);
        bytes[leaf * 512 + 4] = 1;
        writeFile(path, bytes);

        ReaderDatabase db;
        ASSERT_TRUE(db.open(path));
        for (int table = 0; table < tables; ++table)
            EXPECT_EQ(db.tableRows(tableName(table), {"k", "v"}, pair),
                      (std::vector<std::string>{"1", "one " + std::to_string(table), "2", "two"}))
                << "below " << levels << " interior pages, table " << table;
        EXPECT_TRUE(db.passedDamage()) << levels;
    }

    // The last, the first and the middle table dropped; and a table dropped whose record lay in the room that another
    // dropped one freed, so that its stale pointer leads to a free block.
    struct Dropped {
        const char *sql;
        std::set<int> tables;
    };
    const std::string drop = "DROP TABLE ";
    int files = 0;
    const std::string reused = drop + tableName(1) + "; CREATE TABLE " + tableName(3) +
                               " (k INTEGER PRIMARY KEY, v TEXT);" + drop + tableName(3);
    // A smaller record takes the end of the room, and once dropped merges into the free block before it, which leaves
    // its bytes as they were.
    const std::string merged = drop + tableName(1) + "; CREATE TABLE s (k);" + drop + "s";
    for (const Dropped &c :
         {Dropped{"DROP TABLE table_with_a_long_name_2", {2}}, Dropped{"DROP TABLE table_with_a_long_name_0", {0}},
          Dropped{"DROP TABLE table_with_a_long_name_1", {1}}, Dropped{reused.c_str(), {1}},
          Dropped{merged.c_str(), {1}}}) {
        const std::string path = written("dropped " + std::to_string(files++), c.sql);
        ReaderDatabase db;
        ASSERT_TRUE(db.open(path)) << c.sql;
        for (int table = 0; table < 3; ++table) {
            const std::vector<std::string> expected =
                c.tables.contains(table) ? std::vector<std::string>{}
                                         : std::vector<std::string>{"1", "one " + std::to_string(table), "2", "two"};
            EXPECT_EQ(db.tableRows(tableName(table), {"k", "v"}, pair), expected) << c.sql << ", table " << table;
        }
        EXPECT_FALSE(db.passedDamage()) << c.sql;
    }
}

// The rows of table t of an intact file, which tells no damage, and those of its copy whose root, an interior page, is
// overwritten, which tells it.
std::pair<Rows, Rows> readWholeAndPastItsRoot(const TempFolder &folder, const std::string &path,
                                              const std::vector<std::string> &columns)
{
    const auto read = [&columns](const std::string &file, bool expectDamage) {
        ReaderDatabase db;
        EXPECT_TRUE(db.open(file));
        Rows rows;
        db.forEachTableRow("t", columns,
                           [&rows](std::vector<std::string> &cells) { rows.emplace(std::stoll(cells[0]), cells); });
        EXPECT_EQ(db.passedDamage(), expectDamage) << file;
        return rows;
    };
    Rows whole = read(path, false);
    std::int64_t root = 0;
    {
        SQLite::Database db(path, SQLite::OPEN_READONLY);
        root = db.execAndGet("SELECT rootpage FROM sqlite_master WHERE name = 't'").getInt64();
    }
    std::string bytes = readFile(path);
    EXPECT_EQ(bytes[static_cast<size_t>(root - 1) * pageSize], '\x05') << "the root is an interior page";
    bytes.replace(static_cast<size_t>(root - 1) * pageSize, pageSize, std::string(pageSize, '\x7b'));
    const std::string damagedPath = folder.path("damaged.db");
    writeFile(damagedPath, bytes);
    return {std::move(whole), read(damagedPath, true)};
}

// A row written before a column was added holds no field for it, and SQLite gives it the column's default. Read from
// the pages, past a damaged root whose leaves then lie in no tree, such a row keeps its place and gets the same default
// as SQLite gives it; a column added without a default stays NULL.
TEST(ReaderDatabase, GivesTheRowsOlderThanAnAddedColumnItsDefaultWhenReadFromThePages)
{
    const TempFolder folder;
    const std::string path = folder.path("added.db");
    execute(path, "PRAGMA page_size=512; CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, n INTEGER);"
                  "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 1500)"
                  " INSERT INTO t SELECT i, 'name ' || i, i * 7 FROM s;"
                  "ALTER TABLE t ADD COLUMN kind INTEGER DEFAULT 4;"
                  "ALTER TABLE t ADD COLUMN label TEXT DEFAULT 'none';"
                  "ALTER TABLE t ADD COLUMN plain TEXT;"
                  "WITH RECURSIVE s(i) AS (SELECT 1501 UNION ALL SELECT i + 1 FROM s WHERE i < 2000)"
                  " INSERT INTO t SELECT i, 'name ' || i, i * 7, i, 'label ' || i, 'plain ' || i FROM s;");
    const auto [whole, rows] = readWholeAndPastItsRoot(folder, path, {"ROWID", "name", "n", "kind", "label", "plain"});
    ASSERT_EQ(whole.size(), 2000u);
    ASSERT_EQ(whole.at(3)[3], "4");
    ASSERT_EQ(whole.at(3)[4], "none");
    EXPECT_EQ(rows.size(), whole.size());
    int differing = 0;
    for (const auto &[rowid, cells] : whole)
        if (!rows.contains(rowid) || rows.at(rowid) != cells)
            if (++differing <= 3)
                ADD_FAILURE() << "row " << rowid << ": "
                              << (rows.contains(rowid) ? rows.at(rowid)[3] + " " + rows.at(rowid)[4] : "missing");
    EXPECT_EQ(differing, 0);
}

// Rows written before a column was added hold fewer fields than the table's shape. Where another table's tree is lost
// too, its leaves lie in no tree as well, and its records of as few fields, of keys this table does not hold, are no
// older rows of this table: none is taken.
TEST(ReaderDatabase, TakesNoRecordOfAnotherTableWhoseTreeIsLostForAnOlderRow)
{
    const TempFolder folder;
    const std::string path = folder.path("two.db");
    execute(path, "PRAGMA page_size=512; CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, n INTEGER, extra TEXT);"
                  "CREATE TABLE u (id INTEGER PRIMARY KEY, name TEXT, n INTEGER);"
                  "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 1500)"
                  " INSERT INTO t SELECT i, 't ' || i, i, 'x' FROM s;"
                  "WITH RECURSIVE s(i) AS (SELECT 2001 UNION ALL SELECT i + 1 FROM s WHERE i < 3500)"
                  " INSERT INTO u SELECT i, 'u ' || i, i FROM s;");
    std::string bytes = readFile(path);
    {
        SQLite::Database db(path, SQLite::OPEN_READONLY);
        SQLite::Statement roots(db, "SELECT rootpage FROM sqlite_master WHERE name IN ('t', 'u')");
        while (roots.executeStep()) {
            const auto root = static_cast<size_t>(roots.getColumn(0).getInt64());
            ASSERT_EQ(bytes[(root - 1) * pageSize], '\x05') << "the root is an interior page";
            bytes.replace((root - 1) * pageSize, pageSize, std::string(pageSize, '\x7b'));
        }
    }
    const std::string damagedPath = folder.path("damaged.db");
    writeFile(damagedPath, bytes);
    expectOnlyRowsOfTAndDamage(damagedPath);
}

// Where the schema page is lost, a table's tree is found by the shape of its records, and the rows written before its
// last columns were added, with fewer fields, are its own wherever they lie in one tree with rows of its whole shape:
// they read, the added fields NULL as no definition gives their defaults. Those of another table of fewer columns,
// whose tree holds none of its whole shape, are none of its rows.
TEST(ReaderDatabase, ReadsTheRowsOlderThanAnAddedColumnOfATableWhoseSchemaPageIsLost)
{
    const TempFolder folder;
    const std::string path = folder.path("added.db");
    execute(path, "PRAGMA page_size=512; CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, n INTEGER);"
                  "CREATE TABLE u (id INTEGER PRIMARY KEY, name TEXT, n INTEGER);" +
                      insertSeries("t", 1, 1500, "i, 'name ' || i, i * 7") +
                      insertSeries("u", 3001, 3300, "i, 'u ' || i, i") +
                      "ALTER TABLE t ADD COLUMN kind INTEGER DEFAULT 4;" +
                      insertSeries("t", 1501, 2000, "i, 'name ' || i, i * 7, i"));
    std::string bytes = readFile(path);
    bytes.replace(100, pageSize - 100, std::string(pageSize - 100, '\x7b'));
    writeFile(path, bytes);

    ReaderDatabase db;
    ASSERT_TRUE(db.open(path));
    Rows rows;
    db.forEachTableRow("t", {"ROWID", "name", "n", "kind"},
                       [&rows](std::vector<std::string> &cells) { rows.emplace(std::stoll(cells[0]), cells); },
                       {{"id INTEGER PRIMARY KEY", "name TEXT", "n INTEGER", "kind INTEGER"}});
    EXPECT_TRUE(db.passedDamage());
    int wrong = 0;
    for (std::int64_t id = 1; id <= 2000; ++id) {
        const std::vector<std::string> expected = {std::to_string(id), "name " + std::to_string(id),
                                                   std::to_string(id * 7), id > 1500 ? std::to_string(id) : "-"};
        if ((!rows.contains(id) || rows.at(id) != expected) && ++wrong <= 3)
            ADD_FAILURE() << "row " << id
                          << (rows.contains(id) ? ": " + rows.at(id)[1] + ", " + rows.at(id)[3] : " missing");
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(rows.size(), 2000u) << "rows of another table taken";
}

namespace {

/// The rows of `ZICNOTEDATA` (rowid, ZNOTE, ZDATA) that a file of 1 KiB pages made by `make`, beside a table of its
/// own, gives with its schema page lost past the file's header, and the page above the leaves of each table named in
/// `rootsLost`.
Rows notesDataWithTheSchemaPageLost(const std::string &make, const std::vector<std::string> &rootsLost,
                                    const std::string &name)
{
    const TempFolder folder;
    const std::string path = folder.path("lost.db");
    // Pages large enough that the first holds the whole schema.
    const std::int64_t pageBytes = 1024;
    execute(path, "PRAGMA page_size=1024; CREATE TABLE u (id INTEGER PRIMARY KEY, name TEXT, n INTEGER);" +
                      insertSeries("u", 1, 200, "i, 'u ' || i, i") + make);
    std::string bytes = readFile(path);
    bytes.replace(100, pageBytes - 100, std::string(pageBytes - 100, '\x7b'));
    for (const std::string &table : rootsLost) {
        const std::vector<std::int64_t> interior = pagesOf(path, table, "internal");
        EXPECT_EQ(interior.size(), 1u) << name << ": " << table;
        for (const std::int64_t page : interior)
            bytes.replace(static_cast<size_t>(page - 1) * pageBytes, pageBytes, std::string(pageBytes, '\xa5'));
    }
    writeFile(path, bytes);
    ReaderDatabase db;
    EXPECT_TRUE(db.open(path)) << name;
    Rows rows;
    db.forEachTableRow("ZICNOTEDATA", {"ROWID", "ZNOTE", "ZDATA"},
                       [&rows](std::vector<std::string> &cells) { rows.emplace(std::stoll(cells[0]), cells); });
    return rows;
}

} // namespace

// A newer phone's table may hold a column past those the app lists for it. Where the schema is lost, the one tree of
// such rows that holds every leaf of the app's shape is the table's; where a second tree of such rows is left, or the
// table's own rows lie elsewhere, none of them is, as nothing tells whose the rows are. Below a lost root its leaves,
// each alone, are the table's where they give no rowid twice and no other tree of such rows is left.
TEST(ReaderDatabase, ReadsTheRowsOfAColumnTheAppDoesNotListOnlyFromATreeNoOtherTableCanOwn)
{
    const std::string columns =
        "(Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZNOTE INTEGER, ZCRYPTOINITIALIZATIONVECTOR BLOB, "
        "ZCRYPTOTAG BLOB, ZDATA BLOB";
    const std::string own = "i, 9, 1, i * 3, NULL, NULL, 'body ' || i";
    const std::string other = "i, 9, 1, i * 5, NULL, NULL, 'other ' || i";
    const std::string ownWide =
        "CREATE TABLE ZICNOTEDATA " + columns + ", ZNEWER INTEGER);" + insertSeries("ZICNOTEDATA", 1, 300, own + ", i");
    const std::string ownHalf =
        "CREATE TABLE ZICNOTEDATA " + columns + ");" + insertSeries("ZICNOTEDATA", 1, 150, own) +
        "ALTER TABLE ZICNOTEDATA ADD COLUMN ZNEWER INTEGER;" + insertSeries("ZICNOTEDATA", 151, 300, own + ", i");
    const std::string ownNarrow =
        "CREATE TABLE ZICNOTEDATA " + columns + ");" + insertSeries("ZICNOTEDATA", 1, 300, own);
    const auto otherWide = [&](int from, int to) {
        return "CREATE TABLE ZOTHER " + columns + ", ZNEWER INTEGER);" +
               insertSeries("ZOTHER", from, to, other + ", i");
    };
    const struct {
        const char *name;
        std::string make;
        bool ownRowsShow;
        /// The tables whose root, the page above their leaves, is lost too.
        std::vector<std::string> rootsLost;
    } cases[] = {
        {"its own tree alone", ownWide, true},
        {"with its rows of the app's columns", ownHalf, true},
        {"beside a second tree of rows alike", otherWide(1, 600) + ownWide, false},
        {"whose rows have the app's columns, beside a table of more", otherWide(1, 600) + ownNarrow, true},
        {"its own tree alone, its root lost", ownWide, true, {"ZICNOTEDATA"}},
        {"with its rows of the app's columns, its root lost", ownHalf, true, {"ZICNOTEDATA"}},
        {"its root lost beside a second tree of rows alike whose rowids follow",
         otherWide(301, 900) + ownWide,
         false,
         {"ZICNOTEDATA"}},
        {"whose rows have the app's columns, beside a table of more whose root is lost and whose rowids follow",
         otherWide(301, 900) + ownNarrow,
         true,
         {"ZOTHER"}},
        {"both roots lost of two trees of rows alike", otherWide(1, 600) + ownWide, false, {"ZICNOTEDATA", "ZOTHER"}},
    };
    for (const auto &test : cases) {
        const Rows rows = notesDataWithTheSchemaPageLost(test.make, test.rootsLost, test.name);
        int wrong = 0;
        for (const auto &[id, cells] : rows)
            if (cells != std::vector<std::string>{std::to_string(id), std::to_string(id * 3),
                                                  "body " + std::to_string(id)} &&
                ++wrong <= 3)
                ADD_FAILURE() << test.name << ": row " << id << " " << cells[1] << ", " << cells[2];
        EXPECT_EQ(wrong, 0) << test.name;
        if (test.ownRowsShow) {
            EXPECT_EQ(rows.size(), 300u) << test.name;
        }
    }
}

// A table is asked of a file whose schema lost the records of some of its tables, among them that of a tree of rows
// that begin like the table's with a field more. Where the records that still read name a table of another store of
// the app's and none of the table's own, the file is that other store, which lacks the table: none of the rows is the
// table's. Where they name one of its store, or none of the app's tables, the tree may be the table's own.
TEST(ReaderDatabase, AStoreThatTheSchemaTellsLacksATableGivesNoRowOfItsShape)
{
    const struct {
        const char *name;
        const char *recorded;
        bool taken;
    } cases[] = {
        {"the contacts' store", "ABPerson", false},
        {"the notes' store", "ZICCLOUDSYNCINGOBJECT", true},
        {"a store of no table of the app's", "spare", true},
    };
    for (const auto &test : cases) {
        const TempFolder folder;
        const std::string path = folder.path("store.db");
        std::string make = "PRAGMA page_size=1024; CREATE TABLE " + std::string(test.recorded) +
                           " (ROWID INTEGER PRIMARY KEY, First TEXT);";
        // Tables of long names spread the schema over several leaves.
        for (int n = 0; n < 20; ++n)
            make += "CREATE TABLE spare_" + std::to_string(n) + " (" + std::string(120, 'c') + " TEXT);";
        make += "CREATE TABLE ZWIDE (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZNOTE INTEGER, "
                "ZCRYPTOINITIALIZATIONVECTOR BLOB, ZCRYPTOTAG BLOB, ZDATA BLOB, ZNEWER INTEGER);" +
                insertSeries("ZWIDE", 1, 300, "i, 9, 1, i * 3, NULL, NULL, 'body ' || i, i");
        execute(path, make);
        // The schema's leaf that holds the wide table's record, and not the recorded one's.
        std::string bytes = readFile(path);
        const std::int64_t pageBytes = 1024;
        std::int64_t leaf = 0;
        for (const std::int64_t page : pagesOf(path, "sqlite_schema", "leaf")) {
            const std::string_view held(bytes.data() + (page - 1) * pageBytes, pageBytes);
            if (held.find("CREATE TABLE ZWIDE") != std::string_view::npos)
                leaf = page;
            ASSERT_FALSE(held.find("CREATE TABLE ZWIDE") != std::string_view::npos &&
                         held.find("CREATE TABLE " + std::string(test.recorded) + " ") != std::string_view::npos)
                << test.name;
        }
        ASSERT_GT(leaf, 1) << test.name;
        bytes.replace((leaf - 1) * pageBytes, pageBytes, std::string(pageBytes, '\x7b'));
        writeFile(path, bytes);

        ReaderDatabase db;
        ASSERT_TRUE(db.open(path)) << test.name;
        const std::vector<std::string> cells = db.tableRows("ZICNOTEDATA", {"ROWID", "ZDATA"});
        EXPECT_EQ(cells.size(), test.taken ? 600u : 0u) << test.name;
    }
}

// The default in a table's definition is text from the phone's file. A row older than its column gets from it what
// SQLite gives such a row: the value of a literal, signed or cast, and NULL for any other expression, whose functions
// never run.
TEST(ReaderDatabase, GivesTheRowsOlderThanAnAddedColumnOnlyTheDefaultsThatSqliteGivesThem)
{
    const TempFolder folder;
    const std::string path = folder.path("forms.db");
    const std::vector<std::string> forms = {"-5",
                                            "+7.5",
                                            "'text'",
                                            "x'0102'",
                                            "TRUE",
                                            "NULL",
                                            "(CAST(12 AS TEXT))",
                                            "(-(3))",
                                            "CURRENT_TIME",
                                            "(1 + 1)",
                                            "(randomblob(16))",
                                            "(hex(zeroblob(4)))",
                                            "(load_extension('absent'))",
                                            "('a' || 'b')",
                                            "(sqlite_version())"};
    std::string make = "PRAGMA page_size=512; CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, n INTEGER);"
                       "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 1500)"
                       " INSERT INTO t SELECT i, 'name ' || i, i * 7 FROM s;";
    std::vector<std::string> columns = {"ROWID", "name", "n"};
    for (size_t form = 0; form < forms.size(); ++form) {
        columns.push_back("c" + std::to_string(form));
        make += "ALTER TABLE t ADD COLUMN " + columns.back() + " DEFAULT 0;";
    }
    // The default takes the column's affinity, as a value written into it would: '7.0' reads as 7 in a NUMERIC column.
    columns.push_back("numeric");
    make += "ALTER TABLE t ADD COLUMN numeric NUMERIC DEFAULT '7.0';";
    const std::vector<std::string> types = {
        "INTEGER",          "TEXT",    "REAL",     "NUMERIC", "BLOB",      "",           "VARCHAR(10)",
        "DOUBLE PRECISION", "BOOLEAN", "DATETIME", "CHARINT", "FLOATBLOB", "BLOBDOUBLE", "POINT"};
    const std::vector<std::string> values = {
        "'7.0'", "'7'",  "7.5",   "' 7 '", "x'37'", "'abc'", "'1e3'", "9223372036854775807", "'9223372036854775808'",
        "TRUE",  "-0.0", "'0x10'"};
    const size_t firstTyped = columns.size();
    for (size_t type = 0; type < types.size(); ++type)
        for (size_t value = 0; value < values.size(); ++value) {
            columns.push_back("a" + std::to_string(type) + "_" + std::to_string(value));
            make +=
                "ALTER TABLE t ADD COLUMN " + columns.back() + " " + types[type] + " DEFAULT " + values[value] + ";";
        }
    execute(path, make);
    {
        // A definition that ALTER TABLE would refuse, as a file may hold it.
        SQLite::Database db(path, SQLite::OPEN_READWRITE);
        std::string definition = db.execAndGet("SELECT sql FROM sqlite_master WHERE name = 't'").getString();
        for (size_t form = 0; form < forms.size(); ++form) {
            const std::string written = "c" + std::to_string(form) + " DEFAULT 0";
            definition.replace(definition.find(written), written.size(),
                               "c" + std::to_string(form) + " DEFAULT " + forms[form]);
        }
        db.exec("PRAGMA writable_schema=ON");
        SQLite::Statement update(db, "UPDATE sqlite_master SET sql = ?1 WHERE name = 't'");
        update.bind(1, definition);
        update.exec();
    }
    // A definition this long leaves page 1, as SQLite writes it, an interior page of no cell over the schema's leaf:
    // an intact file, that tells no damage.
    const std::string made = readFile(path);
    ASSERT_EQ(made[100], '\x05');
    ASSERT_EQ(made.substr(103, 2), std::string(2, '\0'));
    const auto [whole, rows] = readWholeAndPastItsRoot(folder, path, columns);
    ASSERT_EQ(whole.size(), 1500u);
    ASSERT_EQ(whole.at(1)[3], "-5");
    ASSERT_EQ(rows.size(), whole.size());
    for (size_t form = 0; form < forms.size(); ++form)
        EXPECT_EQ(rows.at(1)[3 + form], whole.at(1)[3 + form]) << forms[form];
    ASSERT_EQ(whole.at(1)[firstTyped - 1], "7");
    EXPECT_EQ(rows.at(1)[firstTyped - 1], "7") << "a NUMERIC column";
    for (size_t column = firstTyped; column < columns.size(); ++column)
        EXPECT_EQ(rows.at(1)[column], whole.at(1)[column])
            << "'" << types[(column - firstTyped) / values.size()] << "' DEFAULT "
            << values[(column - firstTyped) % values.size()];
}

namespace {

std::string longTableName(int table)
{
    return "table_with_a_long_name_" + std::to_string(table);
}

// Three tables of two rows each on a schema leaf of page 1, whose bytes are given.
std::string writeThreeTables(const std::string &path)
{
    std::string sql = "PRAGMA page_size=1024;";
    for (int table = 0; table < 3; ++table)
        sql += "CREATE TABLE " + longTableName(table) + " (k INTEGER PRIMARY KEY, v TEXT);" + "INSERT INTO " +
               longTableName(table) + " VALUES (1, 'one " + std::to_string(table) + "'), (2, 'two');";
    execute(path, sql);
    std::string bytes = readFile(path);
    EXPECT_EQ(bytes[100], '\x0d');
    EXPECT_EQ(bytes[104], 3);
    return bytes;
}

/// The offset within page 1 to which a slot of its schema leaf's pointer array leads, to a cell whose payload length
/// takes two bytes.
size_t schemaCellOf(const std::string &bytes, size_t slot)
{
    const size_t pointer = 108 + 2 * slot;
    const size_t cell =
        size_t{static_cast<unsigned char>(bytes[pointer])} << 8 | static_cast<unsigned char>(bytes[pointer + 1]);
    EXPECT_GE(static_cast<unsigned char>(bytes[cell]), 0x80);
    return cell;
}

void expectTablesRead(ReaderDatabase &db, int tables)
{
    const TableShape pair = {{"k INTEGER PRIMARY KEY", "v TEXT"}};
    for (int table = 0; table < tables; ++table)
        EXPECT_EQ(db.tableRows(longTableName(table), {"k", "v"}, pair),
                  (std::vector<std::string>{"1", "one " + std::to_string(table), "2", "two"}))
            << "table " << table;
}

} // namespace

// A slot past an intact schema leaf's count may hold a stale pointer one byte into a counted cell, where a record of
// the same texts seems to begin: it is no table of its own, and the file reads with no damage told.
TEST(ReaderDatabase, TellsNoDamageOfAPointerPastTheSchemasCountIntoOneOfItsCells)
{
    const TempFolder folder;
    const std::string path = folder.path("into a cell.db");
    std::string bytes = writeThreeTables(path);
    // The first cell's payload length takes two bytes: one byte in, its last one reads as a length of its own.
    const size_t pointer = schemaCellOf(bytes, 0);
    bytes[114] = static_cast<char>((pointer + 1) >> 8);
    bytes[115] = static_cast<char>((pointer + 1) & 0xff);
    writeFile(path, bytes);

    ReaderDatabase db;
    ASSERT_TRUE(db.open(path));
    expectTablesRead(db, 3);
    EXPECT_FALSE(db.passedDamage());
}

// A schema record whose header claims more bytes than any file holds is no schema record: it is looked at without
// reading outside the file or past what a number holds, and the tables before it read. So past a schema leaf's lowered
// count, and where the file's header counts fewer pages than the file holds, where the roots that the schema's counted
// records name are looked at for one past that count.
TEST(ReaderDatabase, ASchemaRecordWhoseHeaderClaimsTooMuchIsReadWithinTheFile)
{
    const struct {
        const char *damage;
        size_t offset;
        char value;
    } cases[] = {
        {"the schema leaf's count lowered past it", 104, 2},
        {"the file's page count lowered", 31, 3},
    };
    // Nearly the largest number that nine bytes of a record's header give, its last byte read whole.
    const std::string largest = std::string(8, '\xff') + "\x7f";
    const struct {
        const char *claim;
        std::string header;
    } claims[] = {
        // Followed by the type of a text of five letters.
        {"the header's length", largest + "\x17"},
        // A header of 64 bytes whose first two fields each claim nearly half of what a number holds.
        {"the first two fields", "\x40" + largest + largest},
    };
    for (const auto &damage : cases)
        for (const auto &claim : claims) {
            const TempFolder folder;
            const std::string path = folder.path("claims too much.db");
            std::string bytes = writeThreeTables(path);
            ASSERT_EQ(bytes[31], 4);
            // The third cell: a payload length of two bytes and a rowid of one, then the record's header.
            const size_t cell = schemaCellOf(bytes, 2);
            bytes.replace(cell + 3, claim.header.size(), claim.header);
            bytes[damage.offset] = damage.value;
            writeFile(path, bytes);

            ReaderDatabase db;
            ASSERT_TRUE(db.open(path)) << damage.damage << ", " << claim.claim;
            expectTablesRead(db, 2);
        }
}

namespace {

/// A number as a record's header writes it, in nine bytes: eight of seven bits and a last one of eight.
std::string nineByteVarint(std::uint64_t value)
{
    std::string bytes(9, '\0');
    bytes[8] = static_cast<char>(value & 0xff);
    value >>= 8;
    for (int index = 7; index >= 0; --index, value >>= 7)
        bytes[static_cast<size_t>(index)] = static_cast<char>(0x80 | (value & 0x7f));
    return bytes;
}

/// The serial type of a blob of that many bytes.
std::uint64_t blobType(std::uint64_t bytes)
{
    return 12 + 2 * bytes;
}

} // namespace

// The sizes that a schema record's header claims for its fields are bounded by what is left of the file, its own
// length by the file too: sizes that pass the end of what a number holds would come round to bytes of the record that
// no field holds, and give a root from them. Here such a root would name a page past the file's page count, a leaf
// left there of a table no longer recorded, and count that page in: its row would be taken for one of the table whose
// record is damaged, read by its shape.
TEST(ReaderDatabase, ASchemaRecordWhoseFieldsClaimMoreThanAllOfTheFileGivesNoRoot)
{
    constexpr std::uint64_t half = std::uint64_t{1} << 63;
    constexpr std::uint64_t large = std::uint64_t{1} << 40;
    // The root's field, a number of one byte, is found 30 bytes into the record where the sizes come round.
    constexpr size_t rootAt = 30;
    const struct {
        const char *claim;
        std::string header;
    } claims[] = {
        // A header of 64 bytes whose first three fields together claim the whole of what a number holds, less 34.
        {"the fields", "\x40" + nineByteVarint(blobType(half - 100)) + nineByteVarint(blobType(half - 100)) +
                           "\x82\x58" /* a blob of 166 bytes */ + "\x01"},
        // A header longer than the file, whose fields come round to 30 bytes into the record.
        {"the header's length", std::string("\xa0\x80\x80\x80\x80\x00", 6) /* 2^40 */ +
                                    nineByteVarint(blobType(half - 100)) + nineByteVarint(blobType(half - large)) +
                                    "\x82\x10" /* a blob of 130 bytes */ + "\x01"},
    };
    for (const auto &claim : claims) {
        const TempFolder folder;
        const std::string path = folder.path("claims too much.db");
        writeThreeTables(path);
        // A fourth table whose record is dropped leaves its leaf as the file's last page, past the count lowered.
        execute(path, "CREATE TABLE left_behind (k INTEGER PRIMARY KEY, v TEXT); INSERT INTO left_behind VALUES (3, "
                      "'three');PRAGMA writable_schema=ON; DELETE FROM sqlite_master WHERE name = 'left_behind';");
        std::string bytes = readFile(path);
        ASSERT_EQ(bytes.size(), 5u * 1024);
        ASSERT_EQ(bytes[104], 3);
        bytes[31] = 4;
        const size_t cell = schemaCellOf(bytes, 2);
        const size_t record = cell + 3;
        bytes.replace(record, claim.header.size(), claim.header);
        ASSERT_LT(claim.header.size(), rootAt);
        bytes[record + rootAt] = 5;
        writeFile(path, bytes);

        ReaderDatabase db;
        ASSERT_TRUE(db.open(path)) << claim.claim;
        expectTablesRead(db, 2);
        EXPECT_EQ(db.tableRows(longTableName(2), {"k", "v"}, {{"k INTEGER PRIMARY KEY", "v TEXT"}}),
                  (std::vector<std::string>{"1", "one 2", "2", "two"}))
            << claim.claim;
    }
}

// Where the schema is read from its pages, a table that it no longer names, as one dropped, is looked for by the shape
// of its records only among the pages that no named table holds: another table of the same columns keeps its rows.
TEST(ReaderDatabase, ATableDroppedFromASchemaReadFromItsPagesTakesNoRowsOfAnotherOfItsShape)
{
    const TempFolder folder;
    const std::string path = folder.path("dropped.db");
    writeThreeTables(path);
    execute(path, "DROP TABLE " + longTableName(1));
    std::string bytes = readFile(path);
    ASSERT_EQ(bytes[104], 2);
    bytes[104] = 1;
    writeFile(path, bytes);

    ReaderDatabase db;
    ASSERT_TRUE(db.open(path));
    EXPECT_EQ(db.tableRows(longTableName(1), {"k", "v"}, {{"k INTEGER PRIMARY KEY", "v TEXT"}}),
              std::vector<std::string>{});
    for (const int table : {0, 2})
        EXPECT_EQ(db.tableRows(longTableName(table), {"k", "v"}, {{"k INTEGER PRIMARY KEY", "v TEXT"}}),
                  (std::vector<std::string>{"1", "one " + std::to_string(table), "2", "two"}))
            << "table " << table;
    EXPECT_TRUE(db.passedDamage());
}

// Where the schema lost the record of a table, its tree is still a tree of the file: a table of the same shape that
// reads around a damaged leaf of its own takes none of its rows for those of that leaf, as that tree also holds keys
// that the table's own leaves hold.
TEST(ReaderDatabase, ATableReadAroundADamagedLeafTakesNoRowsOfATreeWhoseRecordInTheSchemaIsLost)
{
    const TempFolder folder;
    const std::string path = folder.path("two.db");
    execute(path, "PRAGMA page_size=512; CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, n INTEGER);"
                  "CREATE TABLE u (id INTEGER PRIMARY KEY, name TEXT, n INTEGER);" +
                      insertSeries("t", 1, 1500, "i, 't ' || i, i") + insertSeries("u", 1, 1500, "i, 'u ' || i, i") +
                      "PRAGMA writable_schema=ON; DELETE FROM sqlite_master WHERE name = 'u';");
    std::int64_t firstLeaf = 0;
    {
        SQLite::Database db(path, SQLite::OPEN_READONLY);
        firstLeaf =
            db.execAndGet("SELECT pageno FROM dbstat WHERE name = 't' AND pagetype = 'leaf' ORDER BY path").getInt64();
    }
    std::string bytes = readFile(path);
    bytes.replace(static_cast<size_t>(firstLeaf - 1) * pageSize, pageSize, std::string(pageSize, '\xa5'));
    writeFile(path, bytes);
    expectOnlyRowsOfTAndDamage(path);
}

// A table that gained a column, whose older rows fill leaves of their own, with the file's schema page and the table's
// root lost: each leaf is a tree alone. The leaves of rows of the whole shape are the table's; the leaves of older rows
// beside them, whose rowids come before theirs and repeat none, are too. A narrower table's leaves whose rowids repeat
// the table's, or follow them, are not.
TEST(ReaderDatabase, ReadsTheLeavesOfOlderRowsBelowALostRootBesideLeavesOfTheirTablesWholeRows)
{
    const std::string columns =
        "(Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZNOTE INTEGER, ZCRYPTOINITIALIZATIONVECTOR BLOB, "
        "ZCRYPTOTAG BLOB";
    const std::string own = "i, 9, 1, i * 3, NULL, NULL";
    const struct {
        const char *name;
        std::string make;
        size_t shown;
        bool narrower = true;
    } cases[] = {
        {"older rows first",
         "CREATE TABLE ZICNOTEDATA " + columns + ");" + insertSeries("ZICNOTEDATA", 1, 150, own) +
             "ALTER TABLE ZICNOTEDATA ADD COLUMN ZDATA BLOB;" +
             insertSeries("ZICNOTEDATA", 151, 300, own + ", 'body ' || i"),
         300, false},
        {"beside a narrower table whose rowids repeat the table's",
         "CREATE TABLE ZOTHER " + columns + ");" + insertSeries("ZOTHER", 1, 150, "i, 9, 1, i * 5, NULL, NULL") +
             "CREATE TABLE ZICNOTEDATA " + columns + ", ZDATA BLOB);" +
             insertSeries("ZICNOTEDATA", 1, 300, own + ", 'body ' || i"),
         300},
        {"beside a narrower table whose rowids follow the table's",
         "CREATE TABLE ZOTHER " + columns + ");" + insertSeries("ZOTHER", 301, 450, "i, 9, 1, i * 5, NULL, NULL") +
             "CREATE TABLE ZICNOTEDATA " + columns + ", ZDATA BLOB);" +
             insertSeries("ZICNOTEDATA", 1, 300, own + ", 'body ' || i"),
         300},
        // Only its entity tells the narrower table's rows from older rows of the table: each table of the store holds
        // entities of its own.
        {"beside a narrower table of another entity whose rowids come before the table's",
         "CREATE TABLE ZOTHER " + columns + ");" + insertSeries("ZOTHER", 1, 150, "i, 7, 1, i * 5, NULL, NULL") +
             "CREATE TABLE ZICNOTEDATA " + columns + ", ZDATA BLOB);" +
             insertSeries("ZICNOTEDATA", 151, 300, own + ", 'body ' || i"),
         150},
    };
    for (const auto &test : cases) {
        const Rows rows = notesDataWithTheSchemaPageLost(
            test.make,
            test.narrower ? std::vector<std::string>{"ZICNOTEDATA", "ZOTHER"} : std::vector<std::string>{"ZICNOTEDATA"},
            test.name);
        int wrong = 0;
        for (const auto &[id, cells] : rows)
            if (cells[1] != std::to_string(id * 3) && ++wrong <= 3)
                ADD_FAILURE() << test.name << ": row " << id << " " << cells[1] << ", " << cells[2];
        EXPECT_EQ(wrong, 0) << test.name;
        EXPECT_EQ(rows.size(), test.shown) << test.name;
    }
}

// A pointer that leads to the freelist's first trunk, whose pages once were leaves of the table: the rows deleted there
// are none of the table's, and the leaves that the pointer once led to are found.
TEST(ReaderDatabase, ReadsNoDeletedRowWhereAPointerLeadsToTheFreelist)
{
    const DamageFixture fixture;
    const std::string freed = fixture.folder.path("freed.db");
    writeFile(freed, fixture.bytes);
    execute(freed, "PRAGMA secure_delete=0; DELETE FROM t WHERE id > 2900");
    bool passedDamage = true;
    const Rows whole = DamageFixture::read(freed, passedDamage);
    ASSERT_EQ(whole.size(), 2900u);
    std::string bytes = readFile(freed);
    const auto trunk = bytes.substr(32, 4);
    ASSERT_NE(trunk, std::string(4, '\0')) << "the deleted rows' leaves are on the freelist";
    // The root's last child.
    bytes.replace(static_cast<size_t>(fixture.root - 1) * pageSize + 8, 4, trunk);
    const std::string damaged = fixture.folder.path("damaged.db");
    writeFile(damaged, bytes);
    const Rows rows = DamageFixture::read(damaged, passedDamage);
    EXPECT_EQ(rows.size(), whole.size());
    EXPECT_TRUE(rows == whole) << firstDifference(rows, whole);
    EXPECT_TRUE(passedDamage);
}

// The file's first freelist trunk given as a leaf of the table that a lying pointer cuts off from its tree: that leaf
// is no trunk, its bytes list no freed pages, and every live row of the table still shows.
TEST(ReaderDatabase, LosesNoLiveRowWhereTheFreelistBeginsAtALeafOfTheTable)
{
    const DamageFixture fixture;
    bool passedDamage = true;
    const Rows whole = DamageFixture::read(fixture.path, passedDamage);
    const auto put32 = [](std::string &bytes, size_t at, std::int64_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + static_cast<size_t>(i)] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
    };
    // The leaves below the root's last child, cut off by the pointer that leads to the first page.
    for (const size_t index : {fixture.leaves.size() - 1, fixture.leaves.size() - 5, fixture.leaves.size() - 9}) {
        std::string bytes = fixture.bytes;
        put32(bytes, 32, std::get<0>(fixture.leaves[index]));
        put32(bytes, static_cast<size_t>(fixture.root - 1) * pageSize + 8, 1);
        const std::string damaged = fixture.folder.path("damaged.db");
        writeFile(damaged, bytes);
        const Rows rows = DamageFixture::read(damaged, passedDamage);
        EXPECT_TRUE(rows == whole) << "leaf " << index << ": " << firstDifference(rows, whole);
    }
}

// A lying freelist head beside a lying child pointer: the leaves the pointer cuts off are looked for among the file's
// pages, and the freed leaves of the unread freelist, which keep their header and cells, must not be taken for them.
// The real trunks are still there, reached by no pointer, and the header's count says how many pages the head leaves
// unlisted: every live row shows, and no deleted one.
TEST(ReaderDatabase, ReadsNoDeletedRowWhereTheFreelistHeadLiesBesideALyingPointer)
{
    const auto get32 = [](const std::string &from, size_t at) {
        std::int64_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = (value << 8) | static_cast<unsigned char>(from[at + static_cast<size_t>(i)]);
        return value;
    };
    const auto put32 = [](std::string &to, size_t at, std::int64_t value) {
        for (int i = 0; i < 4; ++i)
            to[at + static_cast<size_t>(i)] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
    };
    const auto at = [](std::int64_t page) { return static_cast<size_t>(page - 1) * pageSize; };
    const DamageFixture fixture;
    // The rows past the second number deleted: their leaves freed, and past 2500 an interior page with them, which
    // still names them.
    for (const int kept : {2900, 2500}) {
        const std::string freed = fixture.folder.path("freed.db");
        writeFile(freed, fixture.bytes);
        execute(freed, "PRAGMA secure_delete=0; DELETE FROM t WHERE id > " + std::to_string(kept));
        std::vector<std::int64_t> leaves;
        {
            SQLite::Database db(freed, SQLite::OPEN_READONLY);
            SQLite::Statement pages(db,
                                    "SELECT pageno FROM dbstat WHERE name = 't' AND pagetype = 'leaf' ORDER BY path");
            while (pages.executeStep())
                leaves.push_back(pages.getColumn(0).getInt64());
        }
        bool passedDamage = true;
        const Rows whole = DamageFixture::read(freed, passedDamage);
        ASSERT_EQ(whole.size(), static_cast<size_t>(kept));
        const std::string bytes = readFile(freed);
        const std::int64_t trunk = get32(bytes, 32);
        const std::int64_t listed = get32(bytes, at(trunk) + 4);
        ASSERT_GE(listed, 3) << "the deleted rows' leaves are on the freelist";
        ASSERT_EQ(get32(bytes, 36), listed + 1);
        // The trunk's last leaf made a trunk of its own before it, reached by no pointer either.
        const auto twoTrunks = [&](std::string &file, bool loop) {
            const std::int64_t second = get32(file, at(trunk) + 8 + 4 * static_cast<size_t>(listed - 1));
            put32(file, at(trunk) + 4, listed - 1);
            put32(file, at(second), trunk);
            put32(file, at(second) + 4, 0);
            if (loop)
                put32(file, at(trunk), second);
        };
        const auto head = [&](std::string &file) { put32(file, 32, leaves.back()); };
        const struct {
            const char *name;
            std::function<void(std::string &)> lie;
            /// Whether deleted rows may still show: the trunk lists a page of a tree, so may be none.
            bool onlyLive = true;
        } cases[] = {
            {"head at a leaf cut off", head},
            {"head at another leaf cut off", [&](std::string &file) { put32(file, 32, leaves[leaves.size() - 4]); }},
            {"head at none", [&](std::string &file) { put32(file, 32, 0); }},
            {"head past the file", [&](std::string &file) { put32(file, 32, 0x7fffffff); }},
            {"count raised too",
             [&](std::string &file) {
                 head(file);
                 put32(file, 36, listed + 40);
             }},
            {"count zeroed too",
             [&](std::string &file) {
                 head(file);
                 put32(file, 36, 0);
             }},
            {"two trunks",
             [&](std::string &file) {
                 twoTrunks(file, false);
                 head(file);
             }},
            {"two trunks that loop",
             [&](std::string &file) {
                 twoTrunks(file, true);
                 head(file);
             }},
            {"trunk listing a live leaf cut off",
             [&](std::string &file) {
                 put32(file, at(trunk) + 8, leaves.back());
                 put32(file, 32, 0);
             },
             false},
            {"trunk listing a live leaf in the tree",
             [&](std::string &file) {
                 put32(file, at(trunk) + 8, leaves.front());
                 put32(file, 32, 0);
             },
             false},
        };
        for (const auto &test : cases) {
            std::string copy = bytes;
            test.lie(copy);
            // The root's last child leads to the first page.
            put32(copy, at(fixture.root) + 8, 1);
            const std::string damaged = fixture.folder.path("damaged.db");
            writeFile(damaged, copy);
            const Rows rows = DamageFixture::read(damaged, passedDamage);
            if (test.onlyLive) {
                EXPECT_EQ(rows.size(), whole.size()) << kept << ", " << test.name;
                EXPECT_TRUE(rows == whole) << kept << ", " << test.name << ": " << firstDifference(rows, whole);
                continue;
            }
            size_t lost = 0;
            for (const auto &[id, cells] : whole)
                lost += rows.contains(id) && rows.at(id) == cells ? 0 : 1;
            EXPECT_EQ(lost, 0u) << kept << ", " << test.name;
        }
    }
}

// SQLite keeps a key declared INTEGER PRIMARY KEY DESC as a field of its own, not as the rowid, a blob as it was given
// in a number column, and a number in a text column whose declared type was changed: an intact table of any of these,
// of one leaf or many, reads whole and tells no damage.
TEST(ReaderDatabase, ReadsWholeAnIntactTableWhoseRecordsHoldWhatSqliteKeepsBeyondTheirDeclaredTypes)
{
    const TempFolder folder;
    const std::string path = folder.path("odd.db");
    execute(path,
            "PRAGMA page_size=512;"
            "CREATE TABLE d (id INTEGER PRIMARY KEY DESC, name TEXT);"
            "CREATE TABLE one (id INTEGER PRIMARY KEY DESC, name TEXT);"
            "CREATE TABLE bl (id INTEGER PRIMARY KEY, name TEXT, n INTEGER);"
            "CREATE TABLE tx (id INTEGER PRIMARY KEY, name INTEGER);"
            "CREATE TABLE bl1 (id INTEGER PRIMARY KEY, name TEXT, n INTEGER);"
            "CREATE TABLE ix (id INTEGER PRIMARY KEY, name TEXT); CREATE INDEX ixn ON ix(id, name);" +
                insertSeries("bl1", 1, 3, "i, 'n ' || i, randomblob(4)") + insertSeries("ix", 1, 3, "i, 'n ' || i") +
                insertSeries("d", 1, 300, "i, 'name ' || i") + insertSeries("one", 1, 3, "i, 'n ' || i") +
                insertSeries("bl", 1, 300, "i, 'name ' || i, randomblob(4)") + insertSeries("tx", 1, 300, "i, i * 3") +
                "PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql='CREATE TABLE tx (id INTEGER PRIMARY "
                "KEY, name TEXT)' WHERE name='tx';");
    expectIntactTables(path, {{"d", 300}, {"one", 3}, {"bl", 300}, {"tx", 300}, {"bl1", 3}, {"ix", 3}});
}

// A store that keeps each row's entity beside its key writes each value of the kind of its column: a leaf of another
// store's table copied over its first leaf, whose rows are fewer fields of kinds that its first columns may hold, as
// rows older than its later columns, and whose keys fit the leaf's stretch, is told by its values. A number column
// never holds a text that SQLite would have stored as a number, and the entity is one that the store lists.
TEST(ReaderDatabase, ALeafOfAnotherStoreOverAStoresFirstLeafIsToldByItsValues)
{
    const std::string storeTable =
        "CREATE TABLE ZWIDE (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, "
        "ZCOUNT INTEGER, ZDATE TIMESTAMP, ZNAME VARCHAR, ZLATER INTEGER);"
        "CREATE TABLE Z_PRIMARYKEY (Z_ENT INTEGER PRIMARY KEY, Z_NAME VARCHAR, "
        "Z_SUPER INTEGER, Z_MAX INTEGER);INSERT INTO Z_PRIMARYKEY VALUES (3, 'Wide', 0, 600);";
    const struct {
        const char *name;
        const char *entity;
        const char *label;
    } cases[] = {
        {"a number's text in a number column", "3", "'00000000000000000000000000000000000000' || i"},
        {"an entity that the store does not list", "2", "'label of the other store, number ' || i"},
    };
    for (const auto &test : cases) {
        const TempFolder folder;
        const std::string path = folder.path("store.db");
        const std::string other = folder.path("other.db");
        execute(path, "PRAGMA page_size=512;" + storeTable +
                          insertSeries("ZWIDE", 1, 600, "i, 3, 1, i % 7, 600000000.5 + i, 'w ' || i, i % 3"));
        execute(other,
                "PRAGMA page_size=512; CREATE TABLE ZNARROW (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, "
                "Z_OPT INTEGER, ZCOUNT INTEGER, ZLABEL VARCHAR);" +
                    insertSeries("ZNARROW", 1, 100, std::string("i, ") + test.entity + ", 1, i % 5, " + test.label));
        const std::vector<std::int64_t> leaves = pagesOf(path, "ZWIDE", "leaf");
        ASSERT_GT(leaves.size(), 4u);
        std::int64_t lastOverwritten = 0;
        {
            SQLite::Database db(path, SQLite::OPEN_READONLY);
            lastOverwritten = db.execAndGet("SELECT ncell FROM dbstat WHERE name = 'ZWIDE' AND pagetype = 'leaf' "
                                            "ORDER BY path LIMIT 1")
                                  .getInt64();
        }
        std::string bytes = readFile(path);
        const std::int64_t from = pagesOf(other, "ZNARROW", "leaf").front();
        ASSERT_LE(
            SQLite::Database(other, SQLite::OPEN_READONLY)
                .execAndGet("SELECT ncell FROM dbstat WHERE name = 'ZNARROW' AND pageno = " + std::to_string(from))
                .getInt64(),
            lastOverwritten)
            << test.name << ": the copy's keys fit the first leaf";
        bytes.replace(static_cast<size_t>(leaves.front() - 1) * pageSize, pageSize,
                      readFile(other).substr(static_cast<size_t>(from - 1) * pageSize, pageSize));
        writeFile(path, bytes);

        ReaderDatabase db;
        ASSERT_TRUE(db.open(path)) << test.name;
        std::map<std::int64_t, int> shown = timesShown(db, "ZWIDE", "ZNAME", "w ", test.name);
        int lost = 0;
        for (std::int64_t id = lastOverwritten + 1; id <= 600; ++id)
            if (shown[id] != 1 && ++lost <= 3)
                ADD_FAILURE() << test.name << ": row " << id << " shown " << shown[id] << " times";
        EXPECT_EQ(lost, 0) << test.name;
        EXPECT_TRUE(db.passedDamage()) << test.name;
    }
    // The store's own rows may hold other texts in those columns, and a store whose list of entities is empty judges
    // no entity.
    const TempFolder folder;
    for (const std::string listed : {"", "INSERT INTO Z_PRIMARYKEY VALUES (3, 'Wide', 0, 3);"}) {
        const std::string path = folder.path("sound" + std::to_string(listed.size()) + ".db");
        execute(path, "PRAGMA page_size=512;" + storeTable.substr(0, storeTable.find("INSERT")) + listed +
                          insertSeries("ZWIDE", 1, 3,
                                       std::string("i, ") + (listed.empty() ? "9" : "3") +
                                           ", 1, 'n/a', '0x' || i, 'w ' || i, '1e'"));
        ReaderDatabase db;
        ASSERT_TRUE(db.open(path));
        std::set<std::string> names;
        db.forEachTableRow("ZWIDE", {"ROWID", "ZNAME"},
                           [&](std::vector<std::string> &cells) { names.insert(cells[1]); });
        EXPECT_EQ(names, (std::set<std::string>{"w 1", "w 2", "w 3"})) << listed;
        EXPECT_FALSE(db.passedDamage()) << listed;
    }
    // Nor does a list that does not read to its end, which may lack some entities of the store's rows and name others.
    const std::string path = folder.path("unlisted.db");
    execute(path, "PRAGMA page_size=512;" + storeTable.substr(0, storeTable.find("INSERT")) +
                      insertSeries("Z_PRIMARYKEY", 1, 200, "i, 'Entity named at length ' || i, 0, 3") +
                      insertSeries("ZWIDE", 1, 600,
                                   "i, CASE WHEN i <= 100 THEN 200 ELSE 3 END, 1, i, 600000000.5 + i, 'w ' || i, "
                                   "CASE WHEN i % 2 = 0 THEN 'none' ELSE 1 END"));
    const std::vector<std::int64_t> listLeaves = pagesOf(path, "Z_PRIMARYKEY", "leaf");
    ASSERT_GT(listLeaves.size(), 2u);
    std::string bytes = readFile(path);
    bytes.replace(static_cast<size_t>(listLeaves.back() - 1) * pageSize, pageSize, std::string(pageSize, '\xa5'));
    writeFile(path, bytes);
    ReaderDatabase db;
    ASSERT_TRUE(db.open(path));
    std::set<std::string> names;
    db.forEachTableRow("ZWIDE", {"ROWID", "ZNAME"}, [&](std::vector<std::string> &cells) { names.insert(cells[1]); });
    EXPECT_EQ(names.size(), 600u) << "the list of entities damaged";
}

// A store's table may hold rows of several entities, as the notes' store keeps its notes, folders and accounts in one:
// with the schema page and the table's root lost, a leaf of rows older than the table's last column that holds rows
// of an entity none of the whole rows has, beside those of their entity, is still the table's own.
TEST(ReaderDatabase, ReadsTheLeavesOfOlderRowsOfSeveralEntitiesBelowALostRoot)
{
    const Rows rows = notesDataWithTheSchemaPageLost(
        "CREATE TABLE ZICNOTEDATA (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZNOTE INTEGER, "
        "ZCRYPTOINITIALIZATIONVECTOR BLOB, ZCRYPTOTAG BLOB);" +
            insertSeries("ZICNOTEDATA", 1, 150, "i, CASE WHEN i % 10 = 0 THEN 7 ELSE 9 END, 1, i * 3, NULL, NULL") +
            "ALTER TABLE ZICNOTEDATA ADD COLUMN ZDATA BLOB;" +
            insertSeries("ZICNOTEDATA", 151, 300, "i, 9, 1, i * 3, NULL, NULL, 'body ' || i"),
        {"ZICNOTEDATA"}, "older rows of two entities");
    EXPECT_EQ(rows.size(), 300u);
    for (const auto &[id, cells] : rows)
        EXPECT_EQ(cells[1], std::to_string(id * 3)) << id;
}

namespace {

/// A store's table that keeps each row's entity beside its key, and the store's list of entities, empty.
std::string storeTableAndList()
{
    return "CREATE TABLE ZWIDE (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZCOUNT INTEGER, ZDATE TIMESTAMP, "
           "ZNAME VARCHAR, ZLATER INTEGER);"
           "CREATE TABLE Z_PRIMARYKEY (Z_ENT INTEGER PRIMARY KEY, Z_NAME VARCHAR, Z_SUPER INTEGER, Z_MAX INTEGER);";
}

} // namespace

// A store's list of entities that names none of an intact table's own, as one the app left behind or one whose page
// lies, takes none of the table's leaves for another's: the table reads whole and no damage is told.
TEST(ReaderDatabase, ReadsWholeAStoresTableWhoseEntitiesItsListDoesNotBearOut)
{
    const std::string storeTable = storeTableAndList();
    const std::string listsOthers = "INSERT INTO Z_PRIMARYKEY VALUES (4, 'Wide', 0, 600);";
    const struct {
        const char *name;
        std::string listed;
        int rows;
        bool listLies = false;
    } cases[] = {
        {"a list without the table's entity, one leaf", listsOthers, 3},
        {"a list without the table's entity, leaves whose first rows differ in kinds", listsOthers, 600},
        {"a list whose page lies, one leaf", "INSERT INTO Z_PRIMARYKEY VALUES (3, 'Wide', 0, 600);", 3, true},
        {"a list that names the entity twice",
         "INSERT INTO Z_PRIMARYKEY VALUES (3, 'Wide', 0, 600);" +
             std::string("INSERT INTO Z_PRIMARYKEY VALUES (5, 'Wide', 3, 600);"),
         3},
    };
    for (const auto &test : cases) {
        const TempFolder folder;
        const std::string path = folder.path("store.db");
        execute(path, "PRAGMA page_size=512;" + storeTable + test.listed +
                          insertSeries("ZWIDE", 1, test.rows,
                                       "i, 3, 1, i % 7, 600000000.5 + i, 'w ' || i, "
                                       "CASE WHEN i % 2 = 0 THEN 'none' ELSE i % 3 END"));
        if (test.listLies) {
            // The one row's key, a varint of one byte after the cell's length, now names entity 4.
            std::string bytes = readFile(path);
            const std::int64_t page = pagesOf(path, "Z_PRIMARYKEY", "leaf").front();
            const size_t start = static_cast<size_t>(page - 1) * pageSize;
            const size_t cell =
                (static_cast<unsigned char>(bytes[start + 8]) << 8) | static_cast<unsigned char>(bytes[start + 9]);
            ASSERT_EQ(bytes[start + cell + 1], '\x03');
            bytes[start + cell + 1] = '\x04';
            writeFile(path, bytes);
        }
        ReaderDatabase db;
        ASSERT_TRUE(db.open(path)) << test.name;
        const std::map<std::int64_t, int> shown = timesShown(db, "ZWIDE", "ZNAME", "w ", test.name);
        EXPECT_EQ(shown.size(), static_cast<size_t>(test.rows)) << test.name;
        EXPECT_TRUE(std::ranges::all_of(shown, [](const auto &row) { return row.second == 1; })) << test.name;
        EXPECT_FALSE(db.passedDamage()) << test.name;
    }
}

// A store's table of several entities, as the notes' store keeps notes, folders and accounts in one, intact but for the
// page of its list of entities, over which another table's leaf was copied: that leaf's keys read as the entities, two
// of the table's four among them. The entities that several of the table's leaves hold are its own: it reads whole.
TEST(ReaderDatabase, ReadsWholeAStoresTableOfSeveralEntitiesWhoseListNamesOnlySome)
{
    const TempFolder folder;
    const std::string path = folder.path("store.db");
    execute(path,
            "PRAGMA page_size=512;" + storeTableAndList() +
                "INSERT INTO Z_PRIMARYKEY VALUES (6, 'A', 0, 1), (11, 'B', 0, 1), (13, 'C', 0, 1), (14, 'D', 0, 1);"
                "CREATE TABLE ZOTHER (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZX INTEGER);" +
                insertSeries("ZOTHER", 1, 12, "i, 5, 1, i") +
                insertSeries("ZWIDE", 1, 600,
                             "i, CASE (i / 40) % 4 WHEN 0 THEN 6 WHEN 1 THEN 11 WHEN 2 THEN 13 ELSE 14 END, 1, i % 7, "
                             "600000000.5 + i, 'w ' || i, CASE WHEN i % 2 = 0 THEN 'none' ELSE i % 3 END"));
    std::string bytes = readFile(path);
    const std::int64_t list = pagesOf(path, "Z_PRIMARYKEY", "leaf").front();
    const std::int64_t other = pagesOf(path, "ZOTHER", "leaf").front();
    bytes.replace(static_cast<size_t>(list - 1) * pageSize, pageSize,
                  bytes.substr(static_cast<size_t>(other - 1) * pageSize, pageSize));
    writeFile(path, bytes);
    ReaderDatabase db;
    ASSERT_TRUE(db.open(path));
    const std::map<std::int64_t, int> shown = timesShown(db, "ZWIDE", "ZNAME", "w ", "the list's page copied over");
    EXPECT_EQ(shown.size(), 600u);
    EXPECT_TRUE(std::ranges::all_of(shown, [](const auto &row) { return row.second == 1; }));
    EXPECT_FALSE(db.passedDamage());
}

// A key declared INTEGER PRIMARY KEY DESC is a field of the row's own, not its rowid: read from the pages past a lost
// root, each row keeps the key it was given, as SQLite reads it.
TEST(ReaderDatabase, ReadsTheKeyDeclaredDescendingOfEachRowPastALostRootAsSqliteDoes)
{
    const TempFolder folder;
    const std::string path = folder.path("descending.db");
    execute(path, "PRAGMA page_size=512; CREATE TABLE t (id INTEGER PRIMARY KEY DESC, name TEXT, n INTEGER, r REAL);" +
                      insertSeries("t", 1, 1500, "1000 + i * 7, 'name ' || i, i, i / 4.0"));
    const auto [whole, rows] = readWholeAndPastItsRoot(folder, path, {"id", "name", "n", "r"});
    ASSERT_EQ(whole.size(), 1500u);
    ASSERT_EQ(whole.at(1007)[1], "name 1");
    EXPECT_EQ(rows.size(), whole.size());
    EXPECT_TRUE(rows == whole) << firstDifference(rows, whole);
}

/// The rows of table t by rowid, with its columns name, n and r, and whether the read told damage.
std::pair<Rows, bool> rowsOfTAndDamage(const std::string &file)
{
    ReaderDatabase db;
    EXPECT_TRUE(db.open(file));
    Rows rows;
    db.forEachTableRow("t", {"ROWID", "name", "n", "r"},
                       [&rows](std::vector<std::string> &cells) { rows.emplace(std::stoll(cells[0]), cells); });
    return {std::move(rows), db.passedDamage()};
}

// SQLite keeps a blob as it was given in a column declared INTEGER. Read from the pages past a damaged interior page,
// the leaves its tree still leads to keep their rows, and the leaves below that page, found among the file's pages,
// theirs: such a table's own rows tell that its number columns keep blobs.
TEST(ReaderDatabase, ReadsTheRowsWhoseNumberColumnsHoldBlobsPastADamagedInteriorPage)
{
    const TempFolder folder;
    const std::string path = folder.path("blobs.db");
    execute(path, "PRAGMA page_size=512; CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, n INTEGER, r REAL);" +
                      insertSeries("t", 1, 3000, "i, 'name ' || i, CAST('n' || i AS BLOB), i / 4.0"));
    std::vector<std::int64_t> interior;
    {
        SQLite::Database db(path, SQLite::OPEN_READONLY);
        SQLite::Statement pages(db, "SELECT pageno FROM dbstat WHERE name = 't' AND pagetype = 'internal' AND "
                                    "path != '/' ORDER BY path");
        while (pages.executeStep())
            interior.push_back(pages.getColumn(0).getInt64());
    }
    ASSERT_GE(interior.size(), 2u);
    const auto [whole, intactDamage] = rowsOfTAndDamage(path);
    ASSERT_EQ(whole.size(), 3000u);
    EXPECT_FALSE(intactDamage);
    for (const std::int64_t page : {interior.front(), interior.back()}) {
        const std::string damaged = folder.path("damaged.db");
        std::filesystem::copy_file(path, damaged, std::filesystem::copy_options::overwrite_existing);
        wreckPage(damaged, page);
        const auto [rows, damageTold] = rowsOfTAndDamage(damaged);
        EXPECT_EQ(rows.size(), whole.size()) << "page " << page;
        EXPECT_TRUE(rows == whole) << "page " << page << ": " << firstDifference(rows, whole);
        EXPECT_TRUE(damageTold) << "page " << page;
    }
}

// A leaf of another table copied over the one leaf of a table, which that table then changed, reads in SQLite as the
// table's rows. Where the copy's first record happens to fit the table's columns, its last one still tells: none of its
// rows is the table's.
TEST(ReaderDatabase, TakesNoRowOfAnotherTablesLeafOverATableOfOneLeafWhoseFirstRecordFits)
{
    const TempFolder folder;
    const std::string path = folder.path("one.db");
    execute(path, "PRAGMA page_size=512; CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, n INTEGER);"
                  "CREATE TABLE u (id INTEGER PRIMARY KEY, a, b);" +
                      insertSeries("t", 1, 5, "i, 't ' || i, i") + "INSERT INTO u VALUES (1, 'u 1', 1);" +
                      insertSeries("u", 2, 5, "i, i * 7, 'u ' || i"));
    std::int64_t t = 0;
    std::int64_t u = 0;
    {
        SQLite::Database db(path, SQLite::OPEN_READONLY);
        t = db.execAndGet("SELECT rootpage FROM sqlite_master WHERE name = 't'").getInt64();
        u = db.execAndGet("SELECT rootpage FROM sqlite_master WHERE name = 'u'").getInt64();
    }
    std::string bytes = readFile(path);
    bytes.replace(static_cast<size_t>(t - 1) * pageSize, pageSize,
                  bytes.substr(static_cast<size_t>(u - 1) * pageSize, pageSize));
    writeFile(path, bytes);
    // The table copied from goes on, so that its leaf is no longer the very bytes of the copy.
    execute(path, "INSERT INTO u VALUES (6, 42, 'u 6')");
    ReaderDatabase db;
    ASSERT_TRUE(db.open(path));
    std::vector<std::string> names;
    db.forEachTableRow("t", {"ROWID", "name"}, [&](std::vector<std::string> &cells) { names.push_back(cells[1]); });
    EXPECT_TRUE(names.empty()) << names.size() << " rows, the first " << names.front();
    EXPECT_TRUE(db.passedDamage());
}

// Whether a declared key is the rowid is SQLite's own reading of it: ASC, a table constraint (DESC too), quoted names,
// INT and a key over two columns. Read from the pages past a lost root, each row keeps the key that SQLite reads.
TEST(ReaderDatabase, ReadsEachDeclaredKeyPastALostRootAsSqliteReadsIt)
{
    struct Case {
        std::string columns;
        std::vector<std::string> read;
    };
    const Case cases[] = {
        {"id INTEGER PRIMARY KEY ASC, name TEXT, n INTEGER, r REAL", {"id", "name", "n", "r"}},
        {"id INTEGER, name TEXT, n INTEGER, r REAL, PRIMARY KEY (id DESC)", {"id", "name", "n", "r"}},
        {"id INTEGER, name TEXT, n INTEGER, r REAL, PRIMARY KEY (id ASC)", {"id", "name", "n", "r"}},
        {"\"i\"\"d\" INTEGER PRIMARY KEY, name TEXT, n INTEGER, r REAL", {"i\"d", "name", "n", "r"}},
        {"[k e y] integer primary key desc, name TEXT, n INTEGER, r REAL", {"k e y", "name", "n", "r"}},
        {"id INT PRIMARY KEY, name TEXT, n INTEGER, r REAL", {"id", "name", "n", "r"}},
        {"id INTEGER, name TEXT, n INTEGER, r REAL, PRIMARY KEY (id, n)", {"id", "name", "n", "r"}},
        {"id INTEGER PRIMARY KEY DESC, name TEXT, n INTEGER, r REAL", {"ROWID", "id", "name", "n"}},
    };
    for (const Case &c : cases) {
        const TempFolder folder;
        const std::string path = folder.path("keys.db");
        execute(path, "PRAGMA page_size=512; CREATE TABLE t (" + c.columns + ");" +
                          insertSeries("t", 1, 1500, "1000 + i * 7, 'name ' || i, i, i / 4.0"));
        const auto [whole, rows] = readWholeAndPastItsRoot(folder, path, c.read);
        ASSERT_EQ(whole.size(), 1500u) << c.columns;
        EXPECT_EQ(rows.size(), whole.size()) << c.columns;
        EXPECT_TRUE(rows == whole) << c.columns << ": " << firstDifference(rows, whole);
    }
}

// Blobs in a number column of only some rows, alone or beside another table whose rows hold blobs there: read past each
// damaged interior page, the root too, every row of the table shows once and no row of the other table.
TEST(ReaderDatabase, ReadsTheRowsWithBlobsInSomeOfTheirNumberColumnsPastADamagedInteriorPage)
{
    const std::string few = "i, 'name ' || i, CASE WHEN i % 97 = 5 THEN CAST('n' || i AS BLOB) ELSE i END, i / 4.0";
    const std::string other = "CREATE TABLE u (id INTEGER PRIMARY KEY, name TEXT, n INTEGER, r REAL);" +
                              insertSeries("u", 1, 3000, "i + 5000, 'other ' || i, CAST('u' || i AS BLOB), i / 2.0");
    // Another table of which only a few rows hold a number there.
    const std::string mostly =
        "CREATE TABLE u (id INTEGER PRIMARY KEY, name TEXT, n INTEGER, r REAL);" +
        insertSeries("u", 1, 3000,
                     "i + 5000, 'other ' || i, CASE WHEN i % 5 = 0 THEN i ELSE CAST('u' || i AS BLOB) END, i");
    for (const std::string &beside : {std::string(), other, mostly}) {
        const TempFolder folder;
        const std::string path = folder.path("blobs.db");
        execute(path, "PRAGMA page_size=512; CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, n INTEGER, r REAL);" +
                          beside + insertSeries("t", 1, 3000, few));
        // Each interior page of t alone, and where u is beside it, with u's root too, so that u's leaves lie in no
        // tree.
        std::vector<std::vector<std::int64_t>> damage;
        {
            SQLite::Database db(path, SQLite::OPEN_READONLY);
            SQLite::Statement pages(db, "SELECT pageno FROM dbstat WHERE name = 't' AND pagetype = 'internal'");
            while (pages.executeStep())
                damage.push_back({pages.getColumn(0).getInt64()});
            if (!beside.empty())
                damage.push_back({damage.front().front(),
                                  db.execAndGet("SELECT rootpage FROM sqlite_master WHERE name = 'u'").getInt64()});
        }
        ASSERT_GE(damage.size(), 2u);
        const Rows whole = rowsOfTAndDamage(path).first;
        ASSERT_EQ(whole.size(), 3000u);
        for (const std::vector<std::int64_t> &pages : damage) {
            const std::string damaged = folder.path("damaged.db");
            std::filesystem::copy_file(path, damaged, std::filesystem::copy_options::overwrite_existing);
            for (const std::int64_t page : pages)
                wreckPage(damaged, page);
            const Rows rows = rowsOfTAndDamage(damaged).first;
            EXPECT_TRUE(rows == whole) << (beside.empty() ? "" : "beside u, ") << pages.size() << " pages from "
                                       << pages.front() << ": " << rows.size() << " rows, "
                                       << firstDifference(rows, whole);
        }
    }
}

// A file that another program cuts short while it is read loses the rows past the cut, and says that it changed, not
// only that it is damaged: read again once it no longer changes, it may read whole.
TEST(ReaderDatabase, TellsThatAFileCutShortWhileItIsReadChanged)
{
    const TempFolder folder;
    const std::string path = folder.path("cut.db");
    execute(path, "PRAGMA page_size=4096; CREATE TABLE first (v); INSERT INTO first VALUES (1);"
                  "CREATE TABLE t (id INTEGER PRIMARY KEY, v BLOB);"
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100)"
                  " INSERT INTO t SELECT i, randomblob(1000) FROM n;");
    const auto readAcrossTheCut = [&] {
        // The first table's read maps the file's pages; the second's lie past the cut.
        ReaderDatabase db;
        if (!db.open(path) || db.tableRows("first", {"v"}).size() != 1 || db.changedWhileRead() || db.passedDamage())
            std::_Exit(2);
        if (::truncate(path.c_str(), 4 * 4096) != 0)
            std::_Exit(3);
        const size_t left = db.tableRows("t", {"id"}).size();
        if (left >= 100 || !db.passedDamage())
            std::_Exit(4);
        std::_Exit(db.changedWhileRead() ? 0 : 5);
    };
    EXPECT_EXIT(readAcrossTheCut(), testing::ExitedWithCode(0), "");
}
