#include "common/analysis_stop_flag.h"
#include "common/storage_layout.h"
#include "recovery/backup/backup_database_file.h"
#include "recovery/backup/digests.h"
#include "recovery/backup/sqlite_db.h"
#include "tests/support/files.h"
#include "tests/support/sqlite_files.h"
#include "tests/support/unprivileged.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <latch>
#include <optional>
#include <thread>
#include <vector>

namespace {

/// Stores "wal.db" in the folder as a phone's backup leaves a database in the write-ahead mode: the value 1 in the
/// file, the newer 2 still in its log.
void storeWithPendingLog(const TempFolder &backup)
{
    writeWithPendingLog(backup.path("wal.db"), "CREATE TABLE t(a); INSERT INTO t VALUES(1)", "INSERT INTO t VALUES(2)");
}

/// The values of the table that `storeWithPendingLog` makes, as the database opened from the path reads them; empty
/// when it does not open.
std::vector<int> storedValues(const std::string &path, bool *logUnread = nullptr)
{
    SqliteDb db;
    if (!db.open(path))
        return {};
    std::vector<int> values;
    SQLite::Statement row(db.database(), "SELECT a FROM t ORDER BY a");
    while (row.executeStep())
        values.push_back(columnInt(row, "a", 0));
    if (logUnread)
        *logUnread = BackupDatabaseFile(path).logUnread();
    return values;
}

/// How many copies of databases lie in the program's temporary folder.
size_t copiesMade()
{
    std::error_code error;
    const std::filesystem::directory_iterator entries(programTempPath(), error);
    return error ? 0 : static_cast<size_t>(std::distance(begin(entries), end(entries)));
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
    TempFolder backup;
    storeWithPendingLog(backup);
    const auto before = folderContents(backup.path());
    bool logUnread = true;
    EXPECT_EQ(storedValues(backup.path("wal.db"), &logUnread), (std::vector<int>{1, 2}));
    EXPECT_FALSE(logUnread);
    EXPECT_EQ(folderContents(backup.path()), before);
}

TEST(BackupDatabaseFile, AddsNoFileToAWritableBackupOfADatabaseInTheLogMode)
{
    // SQLite would lay a shared-memory file, and a log where there is none, beside a database of that mode that it
    // opens without taking it for unchangeable.
    const TempFolder cacheFile;
    const struct {
        const char *kind;
        const char *log;
        bool cacheServes;
        std::vector<int> values;
    } cases[] = {
        {"a pending log", nullptr, true, {1, 2}},
        {"a pending log that no folder can copy", nullptr, false, {1}},
        {"an empty log", "", true, {1}},
    };
    for (const auto &example : cases) {
        TempFolder backup;
        storeWithPendingLog(backup);
        if (example.log)
            writeFile(backup.path("wal.db-wal"), example.log);
        const auto before = folderContents(backup.path());
        std::optional<ScopedVariable> cache, temporary;
        if (!example.cacheServes) {
            cache.emplace("XDG_CACHE_HOME", cacheFile.write("file", "") + "/cache");
            temporary.emplace("TMPDIR", cacheFile.path("file") + "/tmp");
        }
        EXPECT_EQ(storedValues(backup.path("wal.db")), example.values) << example.kind;
        EXPECT_EQ(folderContents(backup.path()), before) << example.kind;
    }
}

TEST(BackupDatabaseFile, OneAnalysisReplaysTheLogOfEachDatabaseOnce)
{
    const TempFolder cache;
    const ScopedVariable cacheHome("XDG_CACHE_HOME", cache.path());
    TempFolder backup;
    TempFolder elsewhere;
    storeWithPendingLog(backup);
    storeWithPendingLog(elsewhere);
    std::optional<BackupDatabaseFile> kept;
    {
        const SharedDatabaseCopies analysis(backup.path());
        // Workers of the analysis that open it at once wait for the one copy, which the analysis keeps for the next.
        std::vector<std::string> paths(4);
        {
            std::latch start(static_cast<std::ptrdiff_t>(paths.size()));
            std::vector<std::jthread> workers;
            for (std::string &path : paths)
                workers.emplace_back([&, slot = &path] {
                    start.arrive_and_wait();
                    *slot = BackupDatabaseFile(backup.path("wal.db")).path();
                });
        }
        const BackupDatabaseFile first(backup.path("wal.db"));
        EXPECT_EQ(std::ranges::count(paths, first.path()), 4);
        kept.emplace(backup.path("./wal.db"));
        EXPECT_EQ(kept->path(), first.path());
        EXPECT_EQ(storedValues(backup.path("wal.db")), (std::vector<int>{1, 2}));
        EXPECT_EQ(copiesMade(), 1U) << "each reader of the analysis copied the database and replayed its log";
        // A database outside the backup that the analysis reads is not shared with it.
        EXPECT_NE(BackupDatabaseFile(elsewhere.path("wal.db")).path(), first.path());
    }
    // The analysis frees its copies; a reader that still holds one reads on, and the copy goes with it.
    EXPECT_TRUE(std::filesystem::exists(kept->path()));
    kept.reset();
    EXPECT_EQ(copiesMade(), 0U);

    // The next analysis reads the log as it is then; one that no folder can copy is told once.
    writeWithPendingLog(backup.path("wal.db"), "CREATE TABLE t(a); INSERT INTO t VALUES(1)",
                        "INSERT INTO t VALUES(2); INSERT INTO t VALUES(3)");
    {
        const SharedDatabaseCopies analysis(backup.path());
        EXPECT_EQ(storedValues(backup.path("wal.db")), (std::vector<int>{1, 2, 3}));
    }
    const ScopedVariable noCache("XDG_CACHE_HOME", elsewhere.write("file", "") + "/cache");
    const ScopedVariable noTemporary("TMPDIR", elsewhere.path("file") + "/tmp");
    const SharedDatabaseCopies analysis(backup.path());
    const int unreadBefore = unreadLogCount();
    for (int reader = 0; reader < 3; ++reader)
        EXPECT_TRUE(BackupDatabaseFile(backup.path("wal.db")).logUnread());
    EXPECT_EQ(unreadLogCount(), unreadBefore + 1);
}

TEST(BackupDatabaseFile, ALogThatAReaderOfAStoppedAnalysisCannotCopyIsToldToItButNotCounted)
{
    // The count tells an analysis whether to say that changes were left unread: a reader that its analysis left while
    // the disk held it, and that opens its database once the disk answers, must not count in the next analysis.
    const TempFolder backup;
    storeWithPendingLog(backup);
    const std::string database = backup.path("wal.db");
    // No folder takes a copy.
    const TempFolder cacheFile;
    const ScopedVariable cache("XDG_CACHE_HOME", cacheFile.write("file", "") + "/cache");
    const ScopedVariable temporary("TMPDIR", cacheFile.path("file") + "/tmp");
    const auto readOnAThread = [&database](const std::atomic<bool> &stop) {
        bool unread = false;
        std::thread([&] {
            readersStopOfThread = &stop;
            unread = BackupDatabaseFile(database).logUnread();
        }).join();
        return unread;
    };
    const std::atomic<bool> stopped = true;
    const std::atomic<bool> running = false;
    const int before = unreadLogCount();
    EXPECT_TRUE(readOnAThread(stopped));
    EXPECT_EQ(unreadLogCount(), before);
    EXPECT_TRUE(readOnAThread(running));
    EXPECT_EQ(unreadLogCount(), before + 1);

    // Where the next analysis reads the same backup, its own reader still tries, and counts.
    const SharedDatabaseCopies analysis(backup.path());
    EXPECT_TRUE(readOnAThread(stopped));
    EXPECT_TRUE(readOnAThread(running));
    EXPECT_EQ(unreadLogCount(), before + 2);
}

TEST(BackupDatabaseFile, CopiesTheLogToTheSystemsTemporaryFolderWhenTheCacheTakesNone)
{
    TempFolder backup;
    storeWithPendingLog(backup);
    const TempFolder elsewhere;
    // A file where the cache should be: no folder can be made in it, whoever runs.
    const ScopedVariable cache("XDG_CACHE_HOME", elsewhere.write("file", "") + "/cache");
    {
        const ScopedVariable temporary("TMPDIR", elsewhere.path("tmp"));
        std::filesystem::create_directories(elsewhere.path("tmp"));
        bool logUnread = true;
        EXPECT_EQ(storedValues(backup.path("wal.db"), &logUnread), (std::vector<int>{1, 2}));
        EXPECT_FALSE(logUnread);
        EXPECT_TRUE(folderContents(elsewhere.path("tmp")).empty()) << "the copy outlived the database";
    }
    const ScopedVariable temporary("TMPDIR", elsewhere.path("file") + "/tmp");
    bool logUnread = false;
    EXPECT_EQ(storedValues(backup.path("wal.db"), &logUnread), std::vector<int>{1});
    EXPECT_TRUE(logUnread) << "the newest changes were dropped without a word";
}

TEST(BackupDatabaseFile, AUserReplaysTheLogOfAReadOnlyBackupWithAnUnwritableCache)
{
    SKIP_UNLESS_ROOT();
    const TempFolder folder;
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
    const TempFolder backup;
    ASSERT_EQ(chmod(backup.path().c_str(), 0755), 0);
    storeWithPendingLog(backup);
    for (const char *name : {"wal.db", "wal.db-wal"})
        ASSERT_EQ(chmod(backup.path(name).c_str(), 0444), 0);
    // The cache of the second case belongs to root: the user can read it but make nothing in it.
    const std::string rootsCache = folder.path("roots-cache");
    ASSERT_EQ(mkdir(rootsCache.c_str(), 0755), 0);
    const std::string path = backup.path("wal.db");
    const struct {
        const char *kind;
        std::string cache;
    } cases[] = {{"a read-only backup", ""}, {"an unwritable cache", rootsCache}};
    for (const auto &example : cases) {
        const std::string home = folder.path(example.cache.empty() ? "home-1" : "home-2");
        const int result = exitCodeAsUser(home, [&] {
            if (!example.cache.empty())
                setenv("XDG_CACHE_HOME", example.cache.c_str(), 1);
            bool logUnread = true;
            const bool read = storedValues(path, &logUnread) == std::vector<int>{1, 2};
            return (read ? 0 : 1) | (logUnread ? 2 : 0);
        });
        EXPECT_EQ(result, 0) << example.kind << ": 1 the newest value is missing, 2 it was said to be, -1 no user";
    }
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

// A store, or its log, put in place of a named pipe and back again and again while it is opened: each open reads the
// store whole or finds no file, and none waits for a writer of the pipe.
TEST(BackupDatabaseFile, AStoreOrItsLogSwappedWithAPipeWhileItIsOpenedNeverWaitsForAWriter)
{
    for (const std::string swapped : {"wal.db", "wal.db-wal"}) {
        const TempFolder backup;
        storeWithPendingLog(backup);
        const std::string path = backup.path(swapped);
        const std::string pipe = backup.path("pipe");
        const std::string spare = backup.path("spare");
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
        std::atomic<bool> stop = false;
        std::atomic<bool> read = false;
        // Each round ends with the file back at its path.
        std::thread swapper([&] {
            while (!stop) {
                if (link(path.c_str(), spare.c_str()) != 0 || rename(pipe.c_str(), path.c_str()) != 0 ||
                    link(path.c_str(), pipe.c_str()) != 0 || rename(spare.c_str(), path.c_str()) != 0)
                    return;
            }
        });
        // Each read gives the store's values, none where the pipe stood at its name, or those without the log's where
        // the pipe stood at the log's.
        const std::vector<std::vector<int>> readable = {
            {}, {1, 2}, swapped.ends_with("-wal") ? std::vector<int>{1} : std::vector<int>{}};
        std::atomic<int> misread = 0;
        std::thread reader([&] {
            for (int round = 0; round < 200 && !stop; ++round) {
                try {
                    const std::vector<int> values = storedValues(backup.path("wal.db"));
                    misread += std::ranges::find(readable, values) == readable.end();
                } catch (const std::exception &) {
                    ++misread;
                }
            }
            read = true;
        });
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!read && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const bool waited = !read;
        stop = true;
        swapper.join();
        // A reader that waits at the pipe is let go by a writer that comes and goes.
        while (!read) {
            for (const std::string &name : {pipe, path})
                if (const int writer = open(name.c_str(), O_WRONLY | O_NONBLOCK); writer >= 0)
                    close(writer);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        reader.join();
        EXPECT_FALSE(waited) << swapped;
        EXPECT_EQ(misread, 0) << swapped;
        EXPECT_EQ(storedValues(backup.path("wal.db")), (std::vector<int>{1, 2})) << swapped;
    }
}

// A log is a file beside its database: a pipe, a folder, a device, or a link to one, where the log is kept holds the
// newest changes no more, and reading the database without them passes over damage.
TEST(BackupDatabaseFile, ALogThatIsNoFileIsReadAsDamage)
{
    for (const std::string kind : {"pipe", "folder", "link to a folder", "device", "link to a log"}) {
        const TempFolder backup;
        storeWithPendingLog(backup);
        const std::string log = backup.path("wal.db-wal");
        std::filesystem::rename(log, backup.path("log"));
        if (kind == "pipe")
            ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
        else if (kind == "folder")
            std::filesystem::create_directory(log);
        else if (kind == "link to a folder")
            std::filesystem::create_directory_symlink(backup.path(), log);
        else if (kind == "device")
            std::filesystem::create_symlink("/dev/zero", log);
        else
            std::filesystem::create_symlink(backup.path("log"), log);
        const bool linkToALog = kind == "link to a log";
        const BackupDatabaseFile file(backup.path("wal.db"));
        EXPECT_EQ(file.damaged(), !linkToALog) << kind;
        EXPECT_FALSE(file.logUnread()) << kind << ": no copy failed";
        const std::vector<int> expected = linkToALog ? std::vector<int>{1, 2} : std::vector<int>{1};
        EXPECT_EQ(storedValues(backup.path("wal.db")), expected) << kind;
    }
}

// What SQLite opens is the store that was held, whatever stands at its name by then: another store renamed over it, or
// a pipe at the name that the held file's link reads as once its own name is gone.
TEST(BackupDatabaseFile, SqliteReadsTheStoreHeldWhateverIsPutAtItsNameAfterwards)
{
    const auto firstValue = [](const BackupDatabaseFile &file) {
        sqlite3 *db = nullptr;
        std::optional<int> value;
        sqlite3_stmt *row = nullptr;
        if (sqlite3_open_v2(file.uri().c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, "SELECT a FROM t", -1, &row, nullptr) == SQLITE_OK &&
            sqlite3_step(row) == SQLITE_ROW)
            value = sqlite3_column_int(row, 0);
        sqlite3_finalize(row);
        sqlite3_close(db);
        return value;
    };
    for (const bool pipeAtTheDeletedName : {false, true}) {
        const TempFolder backup;
        const std::string path = backup.path("held.db");
        execute(path, "CREATE TABLE t(a); INSERT INTO t VALUES(1)");
        execute(backup.path("other.db"), "CREATE TABLE t(a); INSERT INTO t VALUES(2)");
        const BackupDatabaseFile file(path);
        ASSERT_TRUE(file.exists());
        ASSERT_EQ(rename(backup.path("other.db").c_str(), path.c_str()), 0);
        if (pipeAtTheDeletedName) {
            ASSERT_EQ(mkfifo((path + " (deleted)").c_str(), 0600), 0);
        }
        // A reader that waits at the pipe is let go by the test's end.
        std::atomic<bool> done = false;
        std::thread writer([&] {
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!done && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (const int end = open((path + " (deleted)").c_str(), O_WRONLY | O_NONBLOCK); end >= 0)
                close(end);
        });
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(firstValue(file), 1) << pipeAtTheDeletedName;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << pipeAtTheDeletedName;
        done = true;
        writer.join();
    }
}
