#include "recovery/backup/digests.h"
#include "recovery/backup/sqlite_db.h"
#include "tests/support/files.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

void execute(const std::string &path, const char *sql)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char *error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

} // namespace

TEST(Digests, MatchTheirStandards)
{
    EXPECT_EQ(backupFileId("HomeDomain", "Library/SMS/sms.db"), "3D0D7E5FB2CE288813306E4D4636395E047A3D28");
    EXPECT_EQ(backupFileId("", ""), "3BC15C8AAE3E4124DD409035F32EA2FD6835EFC9"); // SHA-1 of "-"
    Md5 md5("abc");
    EXPECT_EQ(md5.hexDigest(), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(md5.hexDigest(), "900150983cd24fb0d6963f7d28e17f72");
    md5.reset();
    EXPECT_EQ(md5.hexDigest(), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(SqliteDb, ReadsWithoutChangingTheFolder)
{
    TempFolder folder;
    const std::string path = folder.path("数据 ?#%.db");
    execute(path,
            "CREATE TABLE t(a, \"odd\"\"name\"); CREATE VIEW v AS SELECT * FROM t; INSERT INTO t VALUES(NULL, '')");
    const auto before = folderContents(folder.path());

    SqliteDb db;
    ASSERT_TRUE(db.open(path));
    EXPECT_TRUE(db.tableExists("t"));
    EXPECT_FALSE(db.tableExists("v"));
    EXPECT_FALSE(db.tableExists("t' OR '1'='1"));
    std::vector<std::string> columns;
    db.tableColumns("t", columns);
    db.tableColumns("missing", columns);
    EXPECT_EQ(columns, (std::vector<std::string>{"a", "odd\"name"}));

    {
        SQLite::Statement row(db.database(), "SELECT * FROM t");
        ASSERT_TRUE(row.executeStep());
        EXPECT_EQ(columnText(row, "a", "none"), "none");
        EXPECT_EQ(columnText(row, "odd\"name", "none"), "");
        EXPECT_EQ(columnInt64(row, "a", -1), -1);
    }
    db.close();

    EXPECT_EQ(folderContents(folder.path()), before);
}

TEST(SqliteDb, ReadsTheWriteAheadLogFromACopy)
{
    TempFolder folder;
    const std::string path = folder.path("wal.db");
    sqlite3 *writer = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &writer), SQLITE_OK);
    sqlite3_exec(writer,
                 "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; CREATE TABLE t(a); INSERT INTO t VALUES(7)",
                 nullptr, nullptr, nullptr);
    // Leave the log behind as a phone's backup does: copy the files while the writer still holds them.
    TempFolder backup;
    writeFile(backup.path("wal.db"), readFile(path));
    writeFile(backup.path("wal.db-wal"), readFile(path + "-wal"));
    sqlite3_close(writer);
    const auto before = folderContents(backup.path());

    SqliteDb db;
    ASSERT_TRUE(db.open(backup.path("wal.db")));
    {
        SQLite::Statement row(db.database(), "SELECT a FROM t");
        ASSERT_TRUE(row.executeStep());
        EXPECT_EQ(columnInt(row, "a", 0), 7);
    }
    db.close();
    EXPECT_EQ(folderContents(backup.path()), before);
}

TEST(SqliteDb, RefusesMissingAndGarbageFiles)
{
    TempFolder folder;
    SqliteDb db;
    EXPECT_FALSE(db.open(folder.path("missing.db")));
    EXPECT_FALSE(db.open(folder.write("garbage.db", std::string(4096, 'x'))));
    EXPECT_FALSE(db.isOpen());
    EXPECT_EQ(folderContents(folder.path()).size(), 1u);
}
