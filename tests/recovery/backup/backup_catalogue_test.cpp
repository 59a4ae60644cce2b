#include "common/analysis_stop_flag.h"
#include "platform/property_list.h"
#include "recovery/backup/backup_catalogue.h"
#include "recovery/backup/backup_index.h"
#include "recovery/backup/reader_database.h"
#include "recovery/backup/readers/book_marks.h"
#include "recovery/backup/readers/notes.h"
#include "recovery/backup/readers/reminders.h"
#include "recovery/backup/sqlite_db.h"
#include "recovery/backup/stored_file.h"
#include "recovery/sqlite_recovery/database.h"
#include "tests/recovery/backup/fixture/backup_fixture.h"
#include "tests/support/files.h"
#include "tests/support/sqlite_files.h"
#include "tests/support/time_limit.h"
#include "tools/sample_backup/property_lists.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

namespace {

constexpr const char *remindersDomain = "AppDomainGroup-group.com.apple.reminders";
constexpr const char *reminderStorePath = "Library/Reminders/Container_v1/Stores/Data-A.sqlite";
constexpr const char *reminderStore =
    "CREATE TABLE ZREMCDOBJECT (Z_PK INTEGER PRIMARY KEY, ZCREATIONDATE TIMESTAMP, ZLIST INTEGER, ZDUEDATE TIMESTAMP, "
    "ZPRIORITY INTEGER, ZCOMPLETIONDATE TIMESTAMP, ZADDRESS VARCHAR, ZNOTES VARCHAR, ZTITLE1 VARCHAR, ZURL VARCHAR, "
    "ZNAME1 VARCHAR, ZLASTMODIFIEDDATE TIMESTAMP); INSERT INTO ZREMCDOBJECT (Z_PK, ZNAME1) VALUES (1, 'Home'); "
    "INSERT INTO ZREMCDOBJECT (Z_PK, ZCREATIONDATE, ZLIST, ZTITLE1) VALUES (2, 1, 1, 'Pay')";
constexpr const char *bookmarkRows =
    "CREATE TABLE bookmarks (id INTEGER PRIMARY KEY, type INTEGER, title TEXT, url TEXT); INSERT INTO bookmarks "
    "VALUES (1, 0, 'News', 'http://news')";
constexpr std::int64_t cataloguePageSize = 4096;

/// Lists the size of every file of the backup's catalogue as `size` bytes.
void listSize(const BackupFixture &backup, std::uint64_t size)
{
    const std::string record = catalogueFileRecord(bookmarksPath, size, true, 1);
    std::string hex;
    for (const unsigned char byte : record) {
        hex += "0123456789abcdef"[byte >> 4];
        hex += "0123456789abcdef"[byte & 15];
    }
    backup.executeOnManifest("UPDATE Files SET file = X'" + hex + "'");
}

/// A backup with a bookmark, which needs no catalogue to be found, and a reminder, which does.
class TwoReaders : public ::testing::Test
{
protected:
    TwoReaders()
    {
        backup.addDatabase(homeDomain, bookmarksPath, bookmarkRows);
        backup.addDatabase(remindersDomain, reminderStorePath, reminderStore);
    }

    [[nodiscard]] std::string catalogue() const { return backup.folder() + "Manifest.db"; }

    BackupFixture backup;
};

} // namespace

TEST_F(TwoReaders, ADamagedCatalogueCostsOnlyTheReadersThatLookFilesUpInIt)
{
    const std::string intact = catalogue() + ".intact";
    std::filesystem::copy_file(catalogue(), intact);
    const std::vector<std::int64_t> leaves = pagesOf(catalogue(), "Files", "leaf");
    ASSERT_FALSE(leaves.empty());
    // Each case: damage that leaves no entry of the catalogue to read, though its file keeps a database's header.
    const std::function<void()> damages[] = {
        // The first page holds the schema, its 100-byte file header kept; the others the files.
        [&] {
            patchFile(catalogue(), 100, std::string(cataloguePageSize - 100, '\xa5'));
            for (const std::int64_t leaf : leaves)
                wreckPage(catalogue(), leaf);
        },
        // Cut to nothing, which SQLite opens as a database of no table, and which no catalogue is; the property list
        // tells that it was no encrypted one.
        [&] {
            writeFile(catalogue(), "");
            writeFile(backup.folder() + "Manifest.plist", plist::writeXml(plist::Dictionary{{"IsEncrypted", false}}));
        },
        // No file to open as one: a named pipe, a folder, a link to a folder.
        [&] {
            std::filesystem::remove(catalogue());
            ASSERT_EQ(mkfifo(catalogue().c_str(), 0600), 0);
        },
        [&] {
            std::filesystem::remove(catalogue());
            std::filesystem::create_directory(catalogue());
        },
        [&] {
            std::filesystem::remove(catalogue());
            std::filesystem::create_directory(catalogue() + ".folder");
            std::filesystem::create_directory_symlink(catalogue() + ".folder", catalogue());
        },
    };
    const TimeLimit limit(std::chrono::seconds(20));
    for (const auto &damage : damages) {
        std::filesystem::remove(catalogue());
        std::filesystem::copy_file(intact, catalogue());
        damage();
        const BookMarks bookmarks(backup.folder().c_str());
        EXPECT_EQ(bookmarks.status(), 0);
        EXPECT_EQ(bookmarks.recordCount(), 1);
        EXPECT_FALSE(bookmarks.readDamage());

        const Reminders reminders(backup.folder().c_str());
        EXPECT_EQ(reminders.status(), 0) << "a damaged catalogue failed the whole analysis";
        EXPECT_TRUE(reminders.readDamage()) << "the reminders that the catalogue could not name went without a word";

        BackupIndex index;
        EXPECT_FALSE(index.load(CVersion("15.0"), backup.folder()));
        EXPECT_TRUE(index.damaged()) << "the chat scan would not run, and the analysis would fail";
    }
}

TEST_F(TwoReaders, ACatalogueWhoseFileHeaderIsDamagedIsReadFromItsPages)
{
    const int intactReminders = Reminders(backup.folder().c_str()).recordCount();
    ASSERT_GT(intactReminders, 0);
    // A page size that no database has: SQLite refuses the file, whose pages are intact.
    patchFile(catalogue(), 16, bigEndian(3, 2));
    const Reminders reminders(backup.folder().c_str());
    EXPECT_EQ(reminders.status(), 0);
    EXPECT_EQ(reminders.recordCount(), intactReminders);
    EXPECT_TRUE(reminders.readDamage());

    BackupIndex index;
    EXPECT_TRUE(index.load(CVersion("15.0"), backup.folder()));
    EXPECT_TRUE(index.damaged());
}

TEST_F(TwoReaders, AnEncryptedBackupIsReadByNoReader)
{
    writeFile(backup.folder() + "Manifest.plist", plist::writeXml(plist::Dictionary{{"IsEncrypted", true}}));
    EXPECT_EQ(BookMarks(backup.folder().c_str()).status(), 1);
    EXPECT_EQ(Reminders(backup.folder().c_str()).status(), 1);

    writeFile(backup.folder() + "Manifest.plist", plist::writeXml(plist::Dictionary{{"IsEncrypted", false}}));
    EXPECT_EQ(BookMarks(backup.folder().c_str()).status(), 0);
    EXPECT_EQ(Reminders(backup.folder().c_str()).recordCount(), 1);

    // A catalogue encrypted as a whole has no database's header: without a property list that says otherwise, it is
    // no damaged one.
    writeFile(catalogue(), std::string(cataloguePageSize, '\x3c'));
    std::filesystem::remove(backup.folder() + "Manifest.plist");
    EXPECT_EQ(BookMarks(backup.folder().c_str()).status(), 1);
    BackupIndex index;
    EXPECT_FALSE(index.load(CVersion("15.0"), backup.folder()));
    EXPECT_FALSE(index.damaged());

    // Where the property list says the backup is not encrypted, the same bytes are a catalogue that damage took whole:
    // the readers that need none read on, and those that do tell of the loss.
    writeFile(backup.folder() + "Manifest.plist", plist::writeXml(plist::Dictionary{{"IsEncrypted", false}}));
    const BookMarks bookmarks(backup.folder().c_str());
    EXPECT_EQ(bookmarks.status(), 0);
    EXPECT_EQ(bookmarks.recordCount(), 1);
    const Reminders reminders(backup.folder().c_str());
    EXPECT_EQ(reminders.status(), 0);
    EXPECT_TRUE(reminders.readDamage());
    BackupIndex damaged;
    EXPECT_FALSE(damaged.load(CVersion("15.0"), backup.folder()));
    EXPECT_TRUE(damaged.damaged());
}

TEST_F(TwoReaders, OneAnalysisReadsTheCatalogueOnce)
{
    {
        const SharedCatalogue shared(backup.folder());
        BackupIndex index;
        ASSERT_TRUE(index.load(CVersion("15.0"), backup.folder()));
        // What the analysis read stands for all of it, whatever becomes of the file meanwhile.
        backup.executeOnManifest("DELETE FROM Files");
        EXPECT_EQ(backupCatalogue(backup.folder()).get(), backupCatalogue(backup.folder() + "./").get());
        EXPECT_EQ(Reminders(backup.folder().c_str()).recordCount(), 1);
        EXPECT_FALSE(shared.damaged());
    }
    EXPECT_EQ(Reminders(backup.folder().c_str()).recordCount(), 0) << "the next analysis read an old catalogue";
}

TEST_F(TwoReaders, TheCatalogueIsFreedWithTheAnalysisThoughTheViewsKeepTheirReaders)
{
    std::weak_ptr<const BackupCatalogue> read;
    std::unique_ptr<Notes> notes;
    std::unique_ptr<Reminders> reminders;
    {
        const SharedCatalogue shared(backup.folder());
        notes = std::make_unique<Notes>(backup.folder().c_str());
        reminders = std::make_unique<Reminders>(backup.folder().c_str());
        read = backupCatalogue(backup.folder());
    }
    EXPECT_EQ(reminders->recordCount(), 1);
    EXPECT_TRUE(read.expired()) << "a reader held the whole catalogue for as long as its view lives";
}

TEST_F(TwoReaders, TheAnalysisToldOfACatalogueThatLostRowsToDamage)
{
    const SharedCatalogue shared(backup.folder());
    EXPECT_FALSE(shared.damaged());
    patchFile(catalogue(), 100, std::string(cataloguePageSize - 100, '\xa5'));
    EXPECT_EQ(Reminders(backup.folder().c_str()).status(), 0);
    EXPECT_TRUE(shared.damaged());
}

TEST_F(TwoReaders, AReaderOfAStoppedAnalysisReadsNoCatalogueForTheNextAnalysis)
{
    // A reader that its analysis left while the disk held it may ask for the catalogue once the disk answers, after the
    // next analysis of the same backup began: its read stops at once, and must not stand for the next analysis's.
    const SharedCatalogue shared(backup.folder());
    const std::atomic<bool> stopped = true;
    std::thread([&] {
        readersStopOfThread = &stopped;
        (void)backupCatalogue(backup.folder());
    }).join();
    EXPECT_EQ(Reminders(backup.folder().c_str()).recordCount(), 1) << "the next analysis read a catalogue cut short";
}

TEST(StoredFiles, APipeOrDeviceInTheBackupIsNeverOpened)
{
    const TimeLimit limit(std::chrono::seconds(20));
    // Each case: the stored file that is no regular file, and whether the readers still take the backup.
    for (const bool catalogueIsPipe : {false, true}) {
        BackupFixture backup;
        const std::string bookmarks = backup.addFile(homeDomain, bookmarksPath, "");
        std::filesystem::remove(bookmarks);
        ASSERT_EQ(mkfifo(bookmarks.c_str(), 0600), 0);
        if (catalogueIsPipe) {
            std::filesystem::remove(backup.folder() + "Manifest.db");
            ASSERT_EQ(mkfifo((backup.folder() + "Manifest.db").c_str(), 0600), 0);
        }
        const BookMarks reader(backup.folder().c_str());
        EXPECT_EQ(reader.status(), 0);
        EXPECT_EQ(reader.recordCount(), 0);
        EXPECT_TRUE(reader.readDamage()) << "the bookmarks a pipe stands for are lost";

        BackupIndex index;
        EXPECT_FALSE(index.load(CVersion("15.0"), backup.folder()));
        EXPECT_TRUE(index.entries().empty());
        EXPECT_EQ(index.pathOf(homeDomain, bookmarksPath), "");
    }
    EXPECT_FALSE(isRegularFile("/dev/null"));

    // A folder, or a link to one, where a store's file is kept holds none of its records either.
    for (const bool link : {false, true}) {
        BackupFixture backup;
        const std::string bookmarks = backup.addFile(homeDomain, bookmarksPath, "");
        std::filesystem::remove(bookmarks);
        std::filesystem::create_directory(backup.folder() + "elsewhere");
        if (link)
            std::filesystem::create_directory_symlink(backup.folder() + "elsewhere", bookmarks);
        else
            std::filesystem::create_directory(bookmarks);
        const BookMarks reader(backup.folder().c_str());
        EXPECT_EQ(reader.status(), 0);
        EXPECT_EQ(reader.recordCount(), 0);
        EXPECT_TRUE(reader.readDamage()) << (link ? "a link to a folder" : "a folder");
    }

    // A pipe where a store's log is kept: the store reads without the changes it held, and its category tells it.
    {
        BackupFixture backup;
        const std::string bookmarks = backup.addDatabase(homeDomain, bookmarksPath, bookmarkRows);
        ASSERT_EQ(mkfifo((bookmarks + "-wal").c_str(), 0600), 0);
        const BookMarks reader(backup.folder().c_str());
        EXPECT_EQ(reader.status(), 0);
        EXPECT_EQ(reader.recordCount(), 1);
        EXPECT_TRUE(reader.readDamage()) << "the changes a pipe stands for are lost";
    }

    // Whatever found the path, each way of opening a database of the backup refuses a pipe.
    TempFolder folder;
    const std::string pipe = folder.path("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    ReaderDatabase reader;
    EXPECT_FALSE(reader.open(pipe));
    SqliteDb chats;
    EXPECT_FALSE(chats.open(pipe));
    SqliteRecovery::Database carved;
    EXPECT_FALSE(carved.readWholeSqliteFile(pipe));
    EXPECT_FALSE(BackupCatalogue(pipe).opened());
}

// A store emptied to no byte while the catalogue still lists the database it was: its records are lost, and the user is
// told. An empty store the catalogue lists as empty lost nothing.
TEST(StoredFiles, AStoreOfNoByteThatTheCatalogueListsAsLargerIsDamage)
{
    for (const std::uint64_t listedSize : {std::uint64_t{8192}, std::uint64_t{0}}) {
        BackupFixture backup;
        const std::string bookmarks = backup.addFile(homeDomain, bookmarksPath, "");
        listSize(backup, listedSize);
        const BookMarks reader(backup.folder().c_str());
        EXPECT_EQ(reader.status(), 0);
        EXPECT_EQ(reader.recordCount(), 0);
        EXPECT_EQ(reader.readDamage(), listedSize > 0) << listedSize;
    }
}

// A store cut short of the size that the catalogue lists, to no byte or to part of its pages, has lost what lay past
// the cut, here the pages its deleted rows were freed to: the user is told, in whichever case the catalogue writes its
// ID. A store of the size listed lost nothing.
TEST(StoredFiles, AStoreCutShortOfTheSizeTheCatalogueListsIsDamage)
{
    const TempFolder made;
    const std::string original = made.path("bookmarks.db");
    executeSql(original,
               std::string("PRAGMA page_size=4096; PRAGMA secure_delete=OFF; ") + bookmarkRows +
                   "; CREATE TABLE gone (v BLOB); INSERT INTO gone VALUES (randomblob(20000)); DROP TABLE gone");
    const std::string whole = readFile(original);
    constexpr size_t twoPages = 8192;
    ASSERT_GT(whole.size(), twoPages);
    struct Case {
        const char *name;
        size_t kept;
        bool upperCaseIds;
        bool damaged;
    };
    const Case cases[] = {
        {"whole", whole.size(), false, false},
        {"whole, IDs in upper case", whole.size(), true, false},
        {"cut to its live pages", twoPages, false, true},
        {"cut to its live pages, IDs in upper case", twoPages, true, true},
        {"cut inside a page", twoPages + 100, false, true},
        {"emptied, IDs in upper case", 0, true, true},
    };
    for (const Case &test : cases) {
        BackupFixture backup;
        backup.addFile(homeDomain, bookmarksPath, whole.substr(0, test.kept));
        listSize(backup, whole.size());
        if (test.upperCaseIds)
            backup.executeOnManifest("UPDATE Files SET fileID = upper(fileID)");
        const BookMarks reader(backup.folder().c_str());
        EXPECT_EQ(reader.status(), 0) << test.name;
        EXPECT_EQ(reader.recordCount(), test.kept == 0 ? 0 : 1) << test.name;
        EXPECT_EQ(reader.readDamage(), test.damaged) << test.name;
    }
}
