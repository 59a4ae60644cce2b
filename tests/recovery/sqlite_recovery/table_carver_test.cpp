#include "platform/held_file.h"
#include "recovery/sqlite_recovery/database.h"
#include "recovery/sqlite_recovery/table_recovery_base.h"
#include "tests/support/files.h"
#include "tests/support/sqlite_files.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <utility>

using namespace SqliteRecovery;

namespace {

constexpr std::int64_t testPageSize = 1024;

/// Rows of person(id INTEGER PRIMARY KEY, name TEXT NOT NULL, phone TEXT, age INTEGER) with name, phone and age.
class PersonRows : public TableRecoveryBase
{
public:
    using TableRecoveryBase::TableRecoveryBase;

    struct Person {
        std::string name;
        std::string phone;
        std::int64_t age = 0;
        auto operator<=>(const Person &) const = default;
        friend void PrintTo(const Person &p, std::ostream *out) { *out << p.name << "/" << p.phone << "/" << p.age; }
    };

    [[nodiscard]] std::vector<Person> people() const
    {
        std::vector<Person> people;
        for (const RcvyRow &row : rows()) {
            const RcvyField *name = row.field(1), *phone = row.field(2), *age = row.field(3);
            if (name && phone && age)
                people.push_back({std::string(name->value), std::string(phone->value), bigEndianToInt64(age->value)});
        }
        return people;
    }

protected:
    void declareColumnFeatures() override
    {
        for (ColumnFeatures &column : m_columns) {
            // As long as the shortest name and phone of the tests, so that stray bytes rarely pass.
            if (column.name == "name")
                column.minSize = 7;
            if (column.name == "phone")
                column.minSize = 11;
            if (column.name != "id") {
                column.notNull = true;
                m_requiredColumns.push_back(column.cid);
            }
        }
        m_minRecordBytes = 3;
    }
};

/// A table class that names no column, as when a table lacks every column it asks for.
class NoColumns : public TableRecoveryBase
{
public:
    using TableRecoveryBase::TableRecoveryBase;

protected:
    void declareColumnFeatures() override { m_minRecordBytes = 3; }
};

PersonRows::Person person(int i)
{
    return {"person" + std::to_string(i), "1380000" + std::to_string(1000 + i), 20 + i % 50};
}

std::string personTable(int count, const std::string &deleteWhere)
{
    std::string sql = "PRAGMA page_size=" + std::to_string(testPageSize) +
                      "; CREATE TABLE person(id INTEGER PRIMARY KEY, name TEXT NOT NULL, phone TEXT, age INTEGER);"
                      "BEGIN;";
    for (int i = 0; i < count; ++i) {
        const auto p = person(i);
        sql += "INSERT INTO person VALUES(" + std::to_string(i) + ",'" + p.name + "','" + p.phone + "'," +
               std::to_string(p.age) + ");";
    }
    return sql + "COMMIT; DELETE FROM person WHERE " + deleteWhere + ";";
}

std::vector<PersonRows::Person> carve(const std::string &path)
{
    Database database;
    if (!database.load(path))
        return {};
    PersonRows table(&database, "person");
    if (!table.open())
        return {};
    table.recover();
    return table.people();
}

void expectInsideFile(const Database &database)
{
    for (const ByteRange &range : database.unusedRanges()) {
        EXPECT_LE(0, range.begin);
        EXPECT_LT(range.begin, range.end);
        EXPECT_LE(range.end, database.fileSize());
    }
}

} // namespace

TEST(SqliteFileImage, AcceptsOnlySqliteFiles)
{
    TempFolder folder;
    const std::string good = folder.path("good.db");
    execute(good, personTable(50, "id % 2 = 0"));
    const std::string content = readFile(good);

    struct Case {
        const char *name;
        std::string bytes;
        bool loads;
    };
    const Case cases[] = {
        {"sound", content, true},
        {"header in other letter case", "sqlite FORMAT 3" + content.substr(15), true},
        {"shorter than a header", content.substr(0, 15), false},
        {"only a header", content.substr(0, 100), false},
        // A damaged header before pages that are a database's: the pages tell their size.
        {"other text", "SQLite format 4" + content.substr(15), true},
        {"page size no power of two", content.substr(0, 16) + bigEndian(1000, 2) + content.substr(18), true},
        {"page size too small", content.substr(0, 16) + bigEndian(256, 2) + content.substr(18), true},
        {"a damaged header before no pages", "SQLite format 4" + content.substr(15, 85) + std::string(8192, 'x'),
         false},
        {"empty", "", false},
    };
    for (const Case &c : cases) {
        const std::string path = folder.write(c.name, c.bytes);
        Database database;
        EXPECT_EQ(database.load(path), c.loads) << c.name;
        EXPECT_EQ(unusedByteRanges(path).empty(), !c.loads) << c.name;
    }
    Database missing;
    EXPECT_FALSE(missing.load(folder.path("missing.db")));
}

TEST(SqliteFileImage, ReadsVarintsOfEveryLengthUpToTheFileEnd)
{
    TempFolder folder;
    const std::string sound = folder.path("sound.db");
    execute(sound, personTable(5, "0"));
    std::string content = readFile(sound);
    // The file's last bytes, past the last page's cells, hold the varints; each one ends where the file does.
    struct Case {
        std::string bytes;
        std::uint64_t value;
        std::int64_t length;
    };
    const Case cases[] = {
        {"", 0, 0},
        {"\x05", 5, 1},
        {std::string("\x81\x00", 2), 128, 2},
        {"\x81", 1, 1},
        {"\x81\x81\x01", 16513, 3},
        {std::string(8, '\xff') + "\x01", 0xffffffffffffff01, 9},
        {std::string(8, '\xff'), 0xffffffffffffff, 8},
    };
    for (const Case &c : cases) {
        std::string bytes = content;
        bytes.replace(bytes.size() - c.bytes.size(), c.bytes.size(), c.bytes);
        const std::string path = folder.write("varint.db", bytes);
        Database database;
        ASSERT_TRUE(database.load(path));
        const Varint varint = database.varintAt(static_cast<std::int64_t>(bytes.size() - c.bytes.size()));
        EXPECT_EQ(varint.value, c.value) << c.bytes.size();
        EXPECT_EQ(varint.length, c.length) << c.bytes.size();
    }
}

TEST(SqliteFileImage, FindsFreelistPagesAndFreeBytesOfPages)
{
    TempFolder folder;
    const std::string path = folder.path("freelist.db");
    execute(path, personTable(300, "id < 200"));
    execute(path, "CREATE TABLE filler(b BLOB); INSERT INTO filler VALUES(zeroblob(20000)); DELETE FROM filler;");

    Database database;
    ASSERT_TRUE(database.load(path));
    expectInsideFile(database);
    EXPECT_EQ(database.pageSize(), testPageSize);
    const auto wholePages = std::count_if(database.unusedRanges().begin(), database.unusedRanges().end(), [&](auto r) {
        return r.begin % testPageSize == 4 && r.size() == testPageSize - 4;
    });
    // The freed overflow pages of the blob went to the freelist.
    EXPECT_GE(wholePages, 19);
    for (const ByteRange &range : database.unusedRanges()) {
        EXPECT_GE(range.begin, 100) << "The database header is in use";
        EXPECT_EQ(database.pageOf(range.begin), database.pageOf(range.end - 1)) << "A range stays in its page";
    }
}

TEST(SqliteFileImage, GivesTheUnusedTailOfAnOverflowChain)
{
    TempFolder folder;
    const std::string path = folder.path("overflow.db");
    // SQLite keeps a small first part in the cell and two overflow pages, the second not full.
    execute(path, "PRAGMA page_size=1024; CREATE TABLE t(b BLOB);"
                  "INSERT INTO t VALUES(CAST(replace(hex(zeroblob(2021)), '00', 'Z') AS BLOB));");
    const std::string content = readFile(path);
    const std::int64_t lastBlobByte = static_cast<std::int64_t>(content.rfind('Z'));
    const std::int64_t pageEnd = (lastBlobByte / testPageSize + 1) * testPageSize;
    ASSERT_LT(lastBlobByte + 1, pageEnd);

    const auto ranges = unusedByteRanges(path);
    EXPECT_NE(std::find(ranges.begin(), ranges.end(), ByteRange{lastBlobByte + 1, pageEnd}), ranges.end());
    for (const ByteRange &range : ranges)
        EXPECT_EQ(content.substr(range.begin, range.size()).find("ZZZZ"), std::string::npos);
}

// A cell pointer that leads into the page's headers or its pointer array, or to the page's end, is no cell's: the bytes
// it would claim stay free to search.
TEST(SqliteFileImage, TakesNoFreeBytesForACellPointerThatLeadsToNoCell)
{
    TempFolder folder;
    const std::string sound = folder.path("sound.db");
    execute(sound, personTable(300, "id % 3 = 0") + "CREATE TABLE other(x);");
    const std::string content = readFile(sound);
    const auto unusedBytes = [](const std::string &path) {
        std::set<std::int64_t> bytes;
        for (const ByteRange &range : unusedByteRanges(path))
            for (std::int64_t at = range.begin; at < range.end; ++at)
                bytes.insert(at);
        return bytes;
    };
    const std::set<std::int64_t> unused = unusedBytes(sound);

    // Pages of both kinds of the table's tree, and the schema's page after the file's header.
    std::vector<std::int64_t> pages = pagesOf(sound, "person", "leaf");
    pages.push_back(pagesOf(sound, "person", "internal").front());
    pages.push_back(1);
    for (const std::int64_t page : pages) {
        const std::int64_t start = (page - 1) * testPageSize;
        const std::int64_t header = start + (page == 1 ? 100 : 0);
        const bool interior = content[static_cast<size_t>(header)] == '\x05';
        const std::int64_t pointers = header + (interior ? 12 : 8);
        const auto cellCount = bigEndianToInt32(content.substr(static_cast<size_t>(header + 3), 2));
        ASSERT_GT(cellCount, 1) << "page " << page;
        const std::int64_t lastPointer = pointers + 2 * (cellCount - 1);
        const struct {
            const char *where;
            std::int64_t offset;
        } lies[] = {
            {"its pointer array", lastPointer - start}, {"its headers", page == 1 ? 97 : 9}, {"its end", testPageSize}};
        for (const auto &lie : lies) {
            // The last pointer is that of the lowest cell, which begins the cell content area and stays.
            std::string bytes = content;
            bytes.replace(static_cast<size_t>(pointers), 2, bigEndian(static_cast<std::uint32_t>(lie.offset), 2));
            const std::string path = folder.write("lying", bytes);
            const std::set<std::int64_t> found = unusedBytes(path);
            std::vector<std::int64_t> taken;
            std::ranges::set_difference(unused, found, std::back_inserter(taken));
            EXPECT_TRUE(taken.empty()) << "page " << page << ", a pointer into " << lie.where << " takes "
                                       << taken.size() << " free bytes from offset " << taken.front();
        }
    }
}

TEST(TableCarver, RecoversDeletedRowsWithTheirValues)
{
    struct Case {
        const char *name;
        const char *deleteWhere;
        bool (*isDeleted)(int id);
    };
    const Case cases[] = {
        {"none deleted", "0", [](int) { return false; }},
        {"every seventh", "id % 7 = 3", [](int id) { return id % 7 == 3; }},
        {"a block", "id BETWEEN 100 AND 180", [](int id) { return id >= 100 && id <= 180; }},
    };
    for (const Case &c : cases) {
        TempFolder folder;
        const std::string path = folder.path("people.db");
        execute(path, personTable(400, c.deleteWhere));
        const auto before = folderContents(folder.path());

        std::set<PersonRows::Person> deleted, live;
        for (int i = 0; i < 400; ++i) {
            (c.isDeleted(i) ? deleted : live).insert(person(i));
        }
        const auto carved = carve(path);
        std::set<PersonRows::Person> found;
        for (const auto &row : carved) {
            // Stray bytes may read as a record, but a real name always comes with its own phone and age.
            if (row.name.starts_with("person")) {
                EXPECT_TRUE(deleted.count(row) || live.count(row)) << c.name << ": misread row " << row.name;
            }
            if (deleted.count(row))
                found.insert(row);
        }
        // Rows whose bytes were reused after a page split are gone; every other one comes back.
        const std::string content = readFile(path);
        std::set<PersonRows::Person> whole;
        for (const auto &p : deleted) {
            if (content.find(p.name + p.phone + static_cast<char>(p.age)) != std::string::npos)
                whole.insert(p);
        }
        EXPECT_TRUE(std::includes(whole.begin(), whole.end(), found.begin(), found.end())) << c.name;
        // With only three columns to match, stray bytes of a freed page now and then read as a long record and
        // hide a few behind them.
        EXPECT_GE(found.size() * 100, whole.size() * 90) << c.name << ": " << found.size() << " of " << whole.size();
        EXPECT_GE(whole.size(), deleted.size() / 3) << c.name;
        EXPECT_EQ(folderContents(folder.path()), before) << c.name;
    }
}

// A page count is only the file's when the change counter beside it says it was written with it; SQLite reads the
// whole file otherwise, and so must the carver, or the deleted rows on the pages past a stale count are lost.
TEST(TableCarver, RecoversTheDeletedRowsPastAPageCountThatTheHeaderDoesNotVouchFor)
{
    TempFolder folder;
    const std::string path = folder.path("people.db");
    execute(path, personTable(1500, "id >= 100"));
    const auto intact = carve(path);
    ASSERT_GE(intact.size(), 1000U);
    // A count of a tenth of the pages, with the version it is valid for no longer the change counter's.
    const auto pages = static_cast<std::uint32_t>(std::filesystem::file_size(path) / testPageSize / 10);
    patchFile(path, 28, std::string{'\0', '\0', static_cast<char>(pages >> 8), static_cast<char>(pages & 0xff)});
    patchFile(path, 92, std::string{'\x7f', '\0', '\0', '\0'});
    auto carved = carve(path);
    std::sort(carved.begin(), carved.end());
    auto expected = intact;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(carved.size(), expected.size());
    EXPECT_TRUE(carved == expected);
}

TEST(TableCarver, FindsAFreeBlockBehindAnOverflowingCell)
{
    TempFolder folder;
    const std::string path = folder.path("behind.db");
    execute(path, "PRAGMA page_size=1024;"
                  "CREATE TABLE person(id INTEGER PRIMARY KEY, name TEXT NOT NULL, phone TEXT, age INTEGER);"
                  "INSERT INTO person VALUES(1, hex(zeroblob(1500)), 'x', 1);"
                  "INSERT INTO person VALUES(2, 'hidden1', '555-0100-99', 42);"
                  "INSERT INTO person VALUES(3, hex(zeroblob(1500)), 'y', 3);"
                  "DELETE FROM person WHERE id = 2;");
    const auto carved = carve(path);
    ASSERT_FALSE(carved.empty());
    for (const auto &row : carved)
        EXPECT_EQ(row, (PersonRows::Person{"hidden1", "555-0100-99", 42}));
}

TEST(TableCarver, DropsARecordCutByTheRangeEndAndResumesAfterItsSerialTypes)
{
    TempFolder folder;
    const std::string path = folder.path("cut.db");
    execute(path, "PRAGMA page_size=1024;"
                  "CREATE TABLE person(id INTEGER PRIMARY KEY, name TEXT NOT NULL, phone TEXT, age INTEGER);"
                  "CREATE TABLE filler(b BLOB); INSERT INTO filler VALUES(zeroblob(5000)); DELETE FROM filler;");
    Database freed;
    ASSERT_TRUE(freed.load(path));
    const auto page = std::find_if(freed.unusedRanges().begin(), freed.unusedRanges().end(),
                                   [](auto r) { return r.size() == testPageSize - 4; });
    ASSERT_NE(page, freed.unusedRanges().end());

    // Serial types whose 100-byte name runs past the page end, then a whole record right after them.
    const std::string cutHeader = "\x81\x55\x23\x01";
    const std::string record = std::string("\x1b\x23\x01", 3) + "abcdefg" + "12345678901" + "\x07";
    patchFile(path, page->end - 28, cutHeader + record + std::string(28 - 4 - record.size(), '\0'));

    EXPECT_EQ(carve(path), (std::vector<PersonRows::Person>{{"abcdefg", "12345678901", 7}}));
}

TEST(TableCarver, OpensTablesWithColumnsToScanStopsWhenAskedAndCreatesNothing)
{
    TempFolder folder;
    const std::string path = folder.path("people.db");
    execute(path, personTable(20, "id < 5"));
    Database database;
    ASSERT_TRUE(database.load(path));

    EXPECT_FALSE(PersonRows(&database, "missing").open());
    EXPECT_FALSE(PersonRows(&database, "person') --").open());
    EXPECT_FALSE(NoColumns(&database, "person").open());
    PersonRows table(&database, "person");
    ASSERT_TRUE(table.open());
    const std::atomic<bool> stop = true;
    table.recover(stop);
    EXPECT_TRUE(table.rows().empty()) << "A set stop flag ends the scan";
    table.recover();
    EXPECT_FALSE(table.rows().empty());

    std::filesystem::remove(path);
    EXPECT_FALSE(PersonRows(&database, "person").open()) << "An absent file is not created";
    EXPECT_TRUE(folderContents(folder.path()).empty());
}

TEST(TableCarver, MapsDeclaredTypesExactly)
{
    const std::pair<const char *, int> types[] = {
        {"TEXT", Text},      {"", Text},        {"VARCHAR(255)", Text}, {"VARCHAR(64)", AnyOther},
        {"TIMESTAMP", Real}, {"BOOL", Integer}, {"INT", AnyOther},      {"integer", AnyOther},
        {"NULL", Null},      {"BLOB", Blob},
    };
    for (const auto &[declared, typeClass] : types)
        EXPECT_EQ(typeClassOf(declared), typeClass) << declared;
    EXPECT_EQ(bigEndianToInt32("\xff"), 255);
    EXPECT_EQ(bigEndianToInt64(std::string("\x01\x00\x00", 3)), 65536);
    EXPECT_EQ(bigEndianToInt32("\x01\x02\x03\x04\x05"), 0x02030405);
}

TEST(TableCarver, EndsOnDamagedFiles)
{
    TempFolder folder;
    const std::string sound = folder.path("sound.db");
    execute(sound, personTable(300, "id % 3 = 0"));
    execute(sound, "CREATE TABLE filler(b BLOB); INSERT INTO filler VALUES(zeroblob(8000)); DELETE FROM filler;");
    const std::string content = readFile(sound);
    const auto firstTrunk = static_cast<std::uint32_t>(bigEndianToInt32(content.substr(32, 4)));
    ASSERT_NE(firstTrunk, 0u);
    const std::int64_t trunkAt = (firstTrunk - 1) * testPageSize;

    // The first cell of a leaf page that declares a payload of almost 2^63 bytes, which no overflow chain holds.
    std::string hugePayload = content;
    for (std::int64_t page = testPageSize; page < static_cast<std::int64_t>(content.size()); page += testPageSize) {
        if (content[page] == '\x0d') {
            hugePayload.replace(page + bigEndianToInt32(content.substr(page + 8, 2)), 9, 9, '\xff');
            break;
        }
    }
    ASSERT_NE(hugePayload, content);

    std::vector<std::pair<std::string, std::string>> damaged = {
        {"a payload beyond any file", hugePayload},
        {"looping freelist", content.substr(0, trunkAt) + bigEndian(firstTrunk, 4) + bigEndian(0xffffffff, 4) +
                                 content.substr(trunkAt + 8)},
        {"page count beyond the file", content.substr(0, 28) + bigEndian(0x7fffffff, 4) + content.substr(32)},
        {"truncated", content.substr(0, content.size() / 2 + 300)},
        {"cell pointers at the page end", content.substr(0, 2 * testPageSize + 8) +
                                              std::string(testPageSize - 8, '\xff') + content.substr(3 * testPageSize)},
    };
    std::mt19937 random(20240601);
    for (int variant = 0; variant < 20; ++variant) {
        std::string flipped = content;
        for (int flip = 0; flip < 300; ++flip)
            flipped[random() % flipped.size()] ^= static_cast<char>(1 << random() % 8);
        damaged.emplace_back("flipped " + std::to_string(variant), flipped);
    }
    for (const auto &[name, bytes] : damaged) {
        const std::string path = folder.write(name, bytes);
        Database database;
        if (!database.load(path))
            continue;
        expectInsideFile(database);
        PersonRows table(&database, "person");
        if (table.open())
            table.recover();
    }
}

// The file's first freelist trunk given as a leaf of a live table: that leaf is no trunk, its rows are none of those
// deleted, and the pages its bytes name are not freed.
TEST(TableCarver, CarvesNoLiveRowWhereTheFreelistBeginsAtALeafOfTheTable)
{
    TempFolder folder;
    const std::string path = folder.path("intact.db");
    execute(path, personTable(300, "id % 7 = 0"));
    const std::vector<PersonRows::Person> deleted = carve(path);
    ASSERT_FALSE(deleted.empty());
    Database intact;
    ASSERT_TRUE(intact.load(path));
    const std::string bytes = readFile(path);
    ASSERT_EQ(bytes.substr(32, 4), std::string(4, '\0')) << "no page was freed";
    for (std::int64_t leaf = 2; leaf <= intact.pageCount(); ++leaf) {
        if (intact.pageType(leaf) != 13) // a leaf of a table
            continue;
        const std::string damaged =
            folder.write("damaged.db", bytes.substr(0, 32) + bigEndian(leaf, 4) + bytes.substr(36));
        EXPECT_EQ(carve(damaged), deleted) << "freelist at leaf " << leaf;
    }
}

// A freelist head that lies, to a page of a tree or to none: the real trunk is still in the file and no pointer reaches
// it, and the header counts the pages it lists, so the rows deleted on the leaves freed are carved as before.
TEST(TableCarver, CarvesTheFreedLeavesOfAFreelistWhoseHeadLies)
{
    TempFolder folder;
    const std::string path = folder.path("freed.db");
    execute(path, "PRAGMA secure_delete=0;" + personTable(600, "id >= 400"));
    const std::vector<PersonRows::Person> deleted = carve(path);
    const std::string bytes = readFile(path);
    ASSERT_NE(bytes.substr(32, 4), std::string(4, '\0')) << "the deleted rows' leaves are on the freelist";
    ASSERT_GE(deleted.size(), 150u);
    // The table's root, the file's second page, or none.
    for (const std::int64_t head : {2, 0}) {
        const std::string damaged =
            folder.write("damaged.db", bytes.substr(0, 32) + bigEndian(head, 4) + bytes.substr(36));
        EXPECT_EQ(carve(damaged), deleted) << "freelist at " << head;
    }
}

// Where the header's freelist count says more pages than the head leads to, a live page that reads as a trunk is none:
// the last overflow page of a blob whose bytes name the person table's only leaf leaves that leaf live, and none of its
// rows is carved.
TEST(TableCarver, TakesNoLivePageForAnUnlistedTrunk)
{
    TempFolder folder;
    const std::string path = folder.path("live.db");
    execute(path, personTable(20, "id < 0") + "CREATE TABLE z(b BLOB); INSERT INTO z VALUES(zeroblob(3000));");
    std::string bytes = readFile(path);
    const std::int64_t last = static_cast<std::int64_t>(bytes.size()) / testPageSize;
    const size_t lastStart = static_cast<size_t>(last - 1) * testPageSize;
    ASSERT_EQ(bytes[testPageSize], '\x0d') << "the person table's root is its only leaf";
    ASSERT_EQ(bytes.substr(lastStart, 8), std::string(8, '\0')) << "the blob's last overflow page ends the file";
    ASSERT_EQ(bytes.substr(32, 8), std::string(8, '\0'));
    // The blob holds a count of 1 and the number of page 2, and the header counts one freed page.
    bytes.replace(lastStart + 4, 8, bigEndian(1, 4) + bigEndian(2, 4));
    bytes.replace(36, 4, bigEndian(1, 4));
    EXPECT_TRUE(carve(folder.write("counted.db", bytes)).empty());
}

// A freed page that a trunk lists may read as a trunk of its own, as a freed overflow page whose bytes begin with zeros
// and a page number: it is none, and the live page it seems to list stays live. Here the page it names is an overflow
// page of a live blob that holds a copy of a live leaf's rows, none of which is carved.
TEST(TableCarver, TakesNoPageThatATrunkListsForATrunkOfItsOwn)
{
    TempFolder folder;
    const std::string scratch = folder.path("scratch.db");
    execute(scratch, personTable(600, "id < 0"));
    const std::int64_t copiedLeaf = pagesOf(scratch, "person", "leaf").front();
    const std::string leafBytes =
        readFile(scratch).substr(static_cast<size_t>((copiedLeaf - 1) * testPageSize), testPageSize);
    std::string hex;
    for (int copy = 0; copy < 4; ++copy)
        for (const unsigned char byte : leafBytes) {
            hex += "0123456789abcdef"[byte >> 4];
            hex += "0123456789abcdef"[byte & 15];
        }
    const std::string path = folder.path("freed.db");
    execute(path, personTable(600, "id < 0"));
    execute(path, "PRAGMA secure_delete=0; CREATE TABLE z(b BLOB); INSERT INTO z VALUES(X'" + hex +
                      "'); DELETE FROM person WHERE id >= 400;");
    const std::vector<PersonRows::Person> deleted = carve(path);
    ASSERT_GE(deleted.size(), 150u);
    std::string bytes = readFile(path);
    const std::int64_t trunk = bigEndianToInt32(bytes.substr(32, 4));
    ASSERT_NE(trunk, 0);
    const std::int64_t freedLeaf =
        bigEndianToInt32(bytes.substr(static_cast<size_t>((trunk - 1) * testPageSize + 8), 4));
    const std::vector<std::int64_t> overflow = pagesOf(path, "z", "overflow");
    ASSERT_GE(overflow.size(), 3u);
    // The head lost, and the freed leaf's first bytes as an overflow page's: no next page, one page listed.
    bytes.replace(32, 4, bigEndian(0, 4));
    bytes.replace(static_cast<size_t>((freedLeaf - 1) * testPageSize), 12,
                  bigEndian(0, 4) + bigEndian(1, 4) + bigEndian(static_cast<std::uint32_t>(overflow[1]), 4));
    EXPECT_EQ(carve(folder.write("damaged.db", bytes)), deleted);
}

// The child pointers of a live interior page are read within its usable bytes: a cell count that lies runs its
// pointers into the bytes reserved at the page's end, which name no child, so the real trunk that they would lead to is
// still found where the freelist head lies.
TEST(TableCarver, ReadsNoCellPointerInThePagesReservedBytes)
{
    constexpr int reservedBytes = 16;
    constexpr std::int64_t usable = testPageSize - reservedBytes;
    TempFolder folder;
    const std::string path = folder.path("reserved.db");
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        const std::string pageSize = "PRAGMA page_size=" + std::to_string(testPageSize);
        ASSERT_EQ(sqlite3_exec(db, pageSize.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        int reserve = reservedBytes;
        ASSERT_EQ(sqlite3_file_control(db, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve), SQLITE_OK);
        const std::string rows = "PRAGMA secure_delete=0;" + personTable(600, "id >= 400");
        ASSERT_EQ(sqlite3_exec(db, rows.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    std::string bytes = readFile(path);
    ASSERT_EQ(bytes[20], static_cast<char>(reservedBytes));
    const auto trunk = static_cast<std::uint32_t>(bigEndianToInt32(bytes.substr(32, 4)));
    ASSERT_NE(trunk, 0u);
    const std::vector<std::int64_t> interior = pagesOf(path, "person", "internal");
    ASSERT_EQ(interior.size(), 1u);
    const auto root = static_cast<size_t>((interior.front() - 1) * testPageSize);
    // The head lost, so that the trunk is found by its bytes; the trunk's number in the root's gap, and the reserved
    // bytes' first two an offset to it.
    bytes.replace(32, 4, bigEndian(0, 4));
    constexpr size_t inTheGap = 400;
    bytes.replace(root + inTheGap, 4, bigEndian(trunk, 4));
    bytes.replace(root + usable, 2, bigEndian(inTheGap, 2));
    const std::vector<PersonRows::Person> deleted = carve(folder.write("headless.db", bytes));
    ASSERT_GE(deleted.size(), 150u);
    // As many pointers as the whole page holds.
    bytes.replace(root + 3, 2, bigEndian(testPageSize / 2, 2));
    EXPECT_EQ(carve(folder.write("damaged.db", bytes)), deleted);
}

// A live overflow page whose bytes list the real first trunk, with the freelist head lost: the page is a live record's,
// no trunk, and the real freelist's freed leaves are carved as where the head is whole. The record may be a table's
// row, an index's key, or the key of a table without rowids, on a leaf or an interior page of its tree. So too where
// the last page of a live chain, past the bytes its record holds, runs on to the real trunk: the trunk is none of the
// record's.
TEST(TableCarver, CarvesTheFreelistThatALiveOverflowPageSeemsToList)
{
    struct Holder {
        const char *what;
        const char *tree;
        std::string sql;
    };
    const std::string manyKeys = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) "
                                 "INSERT INTO z SELECT CAST(printf('%04d', i) AS BLOB) || zeroblob(3000) FROM n;";
    const std::vector<Holder> holders = {
        {"a table's row", "z", "CREATE TABLE z(b BLOB); INSERT INTO z VALUES(zeroblob(3000));"},
        {"an index's key", "zi",
         "CREATE TABLE z(b BLOB); CREATE INDEX zi ON z(b); INSERT INTO z VALUES(zeroblob(3000));"},
        {"a key of a table without rowids", "z",
         "CREATE TABLE z(b BLOB PRIMARY KEY) WITHOUT ROWID; INSERT INTO z VALUES(zeroblob(3000));"},
        {"keys on an index's interior pages", "z", "CREATE TABLE z(b BLOB PRIMARY KEY) WITHOUT ROWID; " + manyKeys},
    };
    for (const Holder &holder : holders)
        for (const bool runsOn : {false, true}) {
            const std::string what = std::string(holder.what) + (runsOn ? ", its chain run on" : ", a trunk listed");
            TempFolder folder;
            const std::string path = folder.path("listed.db");
            execute(path, personTable(600, "id < 0"));
            execute(path, "PRAGMA secure_delete=0; " + holder.sql + "DELETE FROM person WHERE id >= 400;");
            const std::vector<PersonRows::Person> deleted = carve(path);
            ASSERT_GE(deleted.size(), 150u) << what;
            std::string bytes = readFile(path);
            const auto trunk = static_cast<std::uint32_t>(bigEndianToInt32(bytes.substr(32, 4)));
            ASSERT_NE(trunk, 0u) << what;
            if (std::string(holder.what).starts_with("keys on")) {
                ASSERT_FALSE(pagesOf(path, holder.tree, "internal").empty());
            }
            // On the last page of each of the record's chains: one page listed, the trunk's, or the trunk as the next
            // page; and the head lost.
            int patched = 0;
            for (const std::int64_t page : pagesOf(path, holder.tree, "overflow"))
                if (const auto start = static_cast<size_t>((page - 1) * testPageSize);
                    bytes.substr(start, 4) == std::string(4, '\0')) {
                    if (runsOn)
                        bytes.replace(start, 4, bigEndian(trunk, 4));
                    else
                        bytes.replace(start + 4, 8, bigEndian(1, 4) + bigEndian(trunk, 4));
                    ++patched;
                }
            ASSERT_GT(patched, 0) << what;
            bytes.replace(32, 4, bigEndian(0, 4));
            const std::vector<PersonRows::Person> carved = carve(folder.write("damaged.db", bytes));
            EXPECT_EQ(carved, deleted) << what << ": " << carved.size() << " of " << deleted.size();
        }
}

// A held file carved after another database, a pipe or a link was put at its name gives its own deleted rows: the
// carver's SQLite and its pages read the file held, not what its name now stands for.
TEST(TableCarver, CarvesTheFileHeldWhateverIsPutAtItsNameAfterwards)
{
    TempFolder folder;
    const std::string path = folder.path("held.db");
    const std::string other = folder.path("other.db");
    const std::pair<const char *, std::function<bool()>> replacements[] = {
        {"renamed", [&] { return rename(other.c_str(), path.c_str()) == 0; }},
        {"pipe", [&] { return unlink(path.c_str()) == 0 && mkfifo(path.c_str(), 0600) == 0; }},
        {"link", [&] { return unlink(path.c_str()) == 0 && symlink(other.c_str(), path.c_str()) == 0; }},
    };
    for (const auto &[how, replace] : replacements) {
        std::filesystem::remove(path);
        std::filesystem::remove(other);
        execute(other, "CREATE TABLE other(a)");
        execute(path, personTable(40, "id < 10"));
        const std::vector<PersonRows::Person> deleted = carve(path);
        ASSERT_FALSE(deleted.empty()) << how;
        const HeldFile held(path);
        ASSERT_TRUE(held.held()) << how;
        ASSERT_TRUE(replace()) << how;
        EXPECT_EQ(carve(held.readPath()), deleted) << how;
    }
}
