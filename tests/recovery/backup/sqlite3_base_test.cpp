#include "common/analysis_stop_flag.h"
#include "recovery/backup/backup_database_file.h"
#include "recovery/backup/readers/book_marks.h"
#include "recovery/backup/readers/reader_files.h"
#include "recovery/backup/sqlite3_reader.h"
#include "tests/recovery/backup/fixture/backup_fixture.h"
#include "tests/support/files.h"
#include "tests/support/sqlite_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

namespace {

struct Cell : RecordHead {
    std::string text;
};

/// A reader of whatever one database of the fixture holds, to see the cells that every reader builds on.
class CellReader final : public Sqlite3Reader<Cell>
{
public:
    CellReader(const std::string &folder, std::string sql, std::vector<ReaderDatabase::Value> values = {},
               std::string_view openedBetween = {})
        : m_sql(std::move(sql)), m_values(std::move(values)), m_openedBetween(openedBetween)
    {
        start(folder.c_str());
    }

    /// Reads the named columns of every row of a table, as the category readers read their tables.
    struct Table {
        std::string name;
        std::vector<std::string> columns;
    };
    CellReader(const std::string &folder, Table table)
        : m_table(std::move(table.name)), m_columns(std::move(table.columns))
    {
        start(folder.c_str());
    }

    /// Whether the file asked to be opened between opening the database and querying it was opened.
    bool openedBetween = false;

private:
    void load() override
    {
        if (!openBackupFile(readerFiles::bookmarks))
            return;
        if (!m_openedBetween.empty())
            openedBetween = openBackupFile(m_openedBetween);
        for (std::string &text : m_table.empty() ? query(m_sql, m_values) : tableRows(m_table, m_columns)) {
            Cell cell;
            cell.text = std::move(text);
            m_records.push_back(std::move(cell));
        }
        finish();
    }

    std::string m_sql;
    std::vector<ReaderDatabase::Value> m_values;
    std::string_view m_openedBetween;
    std::string m_table;
    std::vector<std::string> m_columns;
};

constexpr const char *bookmarksDomain = homeDomain;

std::vector<std::string> texts(CellReader &reader)
{
    std::vector<std::string> result;
    for (const Cell &cell : reader.records())
        result.push_back(cell.text);
    return result;
}

} // namespace

TEST(Sqlite3Base, FormatsAppleTimesOnTheWholeCalendar)
{
    const std::pair<const char *, const char *> cases[] = {
        {"0", ""},
        {"-", ""},
        {"1", "2001-01-01 08:00:01"},
        {"600000000", "2020-01-06 18:40:00"},
        {"600000000.75", "2020-01-06 18:40:00"},
        {"31464000", "2001-12-31 12:00:00"},
        {"-1000000000", "1969-04-25 06:13:20"},
        {"-1264896000", "1960-12-02 08:00:00"},
        {"3000000000", "2096-01-25 13:20:00"},
        {"3129235200", "2100-03-01 08:00:00"},
        {"99999999999999999999", ""},
        {"-99999999999999999999", ""},
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(Sqlite3Base::formatAppleTime(seconds), text) << seconds;
}

TEST(Sqlite3Base, SplitsKeepingInnerEmptyPieces)
{
    std::vector<std::string> pieces;
    Sqlite3Base::split(pieces, "a  b ", " ");
    EXPECT_EQ(pieces, (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(Sqlite3Base::replaceChar("a\nb\n", '\n', ' '), "a b ");
}

TEST(Sqlite3Base, ReadsEveryStorageClassAsText)
{
    BackupFixture backup;
    backup.addDatabase(bookmarksDomain, bookmarksPath,
                       "CREATE TABLE t(v); INSERT INTO t VALUES (NULL), (3.0), (2.25), (8589934593), (-7), ('a' || "
                       "char(0) || 'b'), (x'00ff'), ('文字')");
    CellReader reader(backup.folder(), "SELECT v FROM t ORDER BY rowid");
    EXPECT_EQ(reader.status(), 0);
    EXPECT_EQ(texts(reader),
              (std::vector<std::string>{"-", "3.0", "2.2", "8589934593", "-7", "a", std::string("\0\xff", 2), "文字"}));
}

TEST(Sqlite3Base, BindsValuesInsteadOfPastingThem)
{
    BackupFixture backup;
    backup.addDatabase(bookmarksDomain, bookmarksPath,
                       "CREATE TABLE t(name, number TEXT); INSERT INTO t VALUES ('Ann', '1'), ('Bob', '2')");
    CellReader injected(backup.folder(), "SELECT name FROM t WHERE number = ?", {std::string("' OR 1=1 --")});
    EXPECT_TRUE(texts(injected).empty());
    CellReader bound(backup.folder(), "SELECT name FROM t WHERE number = ?", {std::int64_t{2}});
    EXPECT_EQ(texts(bound), (std::vector<std::string>{"Bob"}));
    CellReader like(backup.folder(), "SELECT name FROM t WHERE name LIKE ? ESCAPE '\\'", {escapedLikeText("%") + "n%"});
    EXPECT_TRUE(texts(like).empty());
}

TEST(Sqlite3Base, OpensNoSecondDatabaseWhileOneIsOpen)
{
    BackupFixture backup;
    backup.addDatabase(bookmarksDomain, bookmarksPath, "CREATE TABLE t(v); INSERT INTO t VALUES ('kept')");
    backup.addDatabase(homeDomain, callHistoryPath, "CREATE TABLE t(v); INSERT INTO t VALUES ('other')");
    CellReader reader(backup.folder(), "SELECT v FROM t", {}, readerFiles::callHistory);
    EXPECT_FALSE(reader.openedBetween);
    EXPECT_EQ(reader.status(), 1);
    EXPECT_EQ(texts(reader), (std::vector<std::string>{"kept"}));
}

TEST(Sqlite3Base, ReadsTheCatalogueOrNothing)
{
    TempFolder empty;
    BookMarks withoutCatalogue(empty.path().c_str());
    EXPECT_EQ(withoutCatalogue.status(), 1);

    BackupFixture garbage;
    garbage.addDatabase(homeDomain, bookmarksPath, "CREATE TABLE t(v); INSERT INTO t VALUES (1)");
    writeFile(garbage.folder() + "Manifest.db", std::string(8192, 'x'));
    CellReader unreadable(garbage.folder(), "SELECT v FROM t");
    EXPECT_EQ(unreadable.status(), 1);
    EXPECT_EQ(unreadable.recordCount(), 0);
}

TEST(Sqlite3Base, AbsentAndDamagedDatabasesCostOnlyTheirRecords)
{
    BackupFixture backup;
    BookMarks absent(backup.folder().c_str());
    EXPECT_EQ(absent.status(), 0);
    EXPECT_EQ(absent.recordCount(), 0);

    backup.addFile(bookmarksDomain, bookmarksPath, std::string(8192, 'x'));
    BookMarks garbage(backup.folder().c_str());
    EXPECT_EQ(garbage.status(), 0);
    EXPECT_EQ(garbage.recordCount(), 0);
}

TEST(Sqlite3Base, ReadsTheRowsOfATableAroundADamagedPage)
{
    BackupFixture backup;
    const std::string path = backup.addDatabase(
        bookmarksDomain, bookmarksPath,
        "PRAGMA page_size=1024; CREATE TABLE t(v); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
        "WHERE i < 2000) INSERT INTO t SELECT printf('%0100d', i) FROM n");
    std::string image = readFile(path);
    ASSERT_GT(image.size(), 100u * 1024);
    // One leaf amid the table's: its pages are in row order in a fresh file.
    std::fill(image.begin() + 60 * 1024, image.begin() + 61 * 1024, '\xff');
    writeFile(path, image);

    CellReader reader(backup.folder(), CellReader::Table{"t", {"v"}});
    EXPECT_EQ(reader.status(), 0);
    std::vector<std::string> read = texts(reader);
    std::sort(read.begin(), read.end());
    // What is missing is one run of rows, those that lay on the page.
    std::vector<std::string> missing;
    for (int i = 1; i <= 2000; ++i) {
        char text[101];
        std::snprintf(text, sizeof text, "%0100d", i);
        if (!std::binary_search(read.begin(), read.end(), text))
            missing.push_back(text);
    }
    ASSERT_FALSE(missing.empty());
    EXPECT_LE(missing.size(), 10u) << "more than one page's rows were lost";
    EXPECT_EQ(std::stoi(missing.back()) - std::stoi(missing.front()) + 1, static_cast<int>(missing.size()));
    EXPECT_EQ(read.size() + missing.size(), 2000u);
}

TEST(Sqlite3Base, KeepsWhatItReadAndCountsItWhenTheNewestChangesCannotBeRead)
{
    BackupFixture backup;
    const std::string path = backup.addFile(bookmarksDomain, bookmarksPath, "");
    writeWithPendingLog(path, "CREATE TABLE t(v); INSERT INTO t VALUES ('old')", "INSERT INTO t VALUES ('new')");
    const int unreadBefore = unreadLogCount();
    {
        CellReader reader(backup.folder(), "SELECT v FROM t");
        EXPECT_EQ(texts(reader), (std::vector<std::string>{"old", "new"}));
        EXPECT_EQ(unreadLogCount(), unreadBefore);
    }
    // Neither the cache nor the system's temporary folder can take a copy of the log.
    const TempFolder folder;
    const std::string file = folder.write("file", "");
    const ScopedVariable cache("XDG_CACHE_HOME", file + "/cache");
    const ScopedVariable temporary("TMPDIR", file + "/tmp");
    CellReader reader(backup.folder(), "SELECT v FROM t");
    EXPECT_EQ(texts(reader), std::vector<std::string>{"old"});
    EXPECT_EQ(reader.status(), 0) << "what was read is kept from its view";
    EXPECT_EQ(unreadLogCount(), unreadBefore + 1) << "the newest changes were dropped without a word";
}

TEST(Sqlite3Base, StopsWhenTheAnalysisIsStopped)
{
    BackupFixture backup;
    backup.addDatabase(bookmarksDomain, bookmarksPath, "CREATE TABLE t(v); INSERT INTO t VALUES (1), (2)");
    analysisStopFlag = true;
    CellReader reader(backup.folder(), "SELECT v FROM t");
    analysisStopFlag = false;
    EXPECT_EQ(reader.recordCount(), 0);
    EXPECT_EQ(reader.status(), 0);
}
