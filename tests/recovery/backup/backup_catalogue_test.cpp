#include "platform/property_list.h"
#include "recovery/backup/backup_catalogue.h"
#include "recovery/backup/backup_index.h"
#include "recovery/backup/reader_database.h"
#include "recovery/backup/readers/book_marks.h"
#include "recovery/backup/readers/reminders.h"
#include "recovery/backup/sqlite_db.h"
#include "recovery/backup/stored_file.h"
#include "recovery/sqlite_recovery/database.h"
#include "tests/recovery/backup/fixture/backup_fixture.h"
#include "tests/support/files.h"
#include "tests/support/sqlite_files.h"
#include "tests/support/time_limit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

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
    // The first page holds the catalogue's schema; its 100-byte file header stays.
    patchFile(catalogue(), 100, std::string(cataloguePageSize - 100, '\xa5'));
    const BookMarks bookmarks(backup.folder().c_str());
    EXPECT_EQ(bookmarks.status(), 0);
    EXPECT_EQ(bookmarks.recordCount(), 1);
    EXPECT_FALSE(bookmarks.readDamage());

    // The catalogue's rows are found by the shape of its records, and the loss of its schema is still told.
    const Reminders reminders(backup.folder().c_str());
    EXPECT_EQ(reminders.status(), 0) << "a damaged catalogue failed the whole analysis";
    EXPECT_EQ(reminders.recordCount(), 1) << "the catalogue's entries went with its schema";
    EXPECT_TRUE(reminders.readDamage()) << "the damaged catalogue went without a word";

    BackupIndex index;
    EXPECT_TRUE(index.load(CVersion("15.0"), backup.folder()));
    EXPECT_TRUE(index.damaged()) << "the chat scan would not run, and the analysis would fail";
}

TEST_F(TwoReaders, AnEncryptedBackupIsReadByNoReader)
{
    writeFile(backup.folder() + "Manifest.plist", plist::writeXml(plist::Dictionary{{"IsEncrypted", true}}));
    EXPECT_EQ(BookMarks(backup.folder().c_str()).status(), 1);
    EXPECT_EQ(Reminders(backup.folder().c_str()).status(), 1);

    writeFile(backup.folder() + "Manifest.plist", plist::writeXml(plist::Dictionary{{"IsEncrypted", false}}));
    EXPECT_EQ(BookMarks(backup.folder().c_str()).status(), 0);
    EXPECT_EQ(Reminders(backup.folder().c_str()).recordCount(), 1);

    // A catalogue encrypted as a whole has no database's header: it is no damaged one.
    writeFile(catalogue(), std::string(cataloguePageSize, '\x3c'));
    EXPECT_EQ(BookMarks(backup.folder().c_str()).status(), 1);
    BackupIndex index;
    EXPECT_FALSE(index.load(CVersion("15.0"), backup.folder()));
    EXPECT_FALSE(index.damaged());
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

TEST_F(TwoReaders, TheAnalysisToldOfACatalogueThatLostRowsToDamage)
{
    const SharedCatalogue shared(backup.folder());
    EXPECT_FALSE(shared.damaged());
    patchFile(catalogue(), 100, std::string(cataloguePageSize - 100, '\xa5'));
    EXPECT_EQ(Reminders(backup.folder().c_str()).status(), 0);
    EXPECT_TRUE(shared.damaged());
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
        EXPECT_EQ(reader.status(), catalogueIsPipe ? 1 : 0);
        EXPECT_EQ(reader.recordCount(), 0);

        BackupIndex index;
        EXPECT_FALSE(index.load(CVersion("15.0"), backup.folder()));
        EXPECT_TRUE(index.entries().empty());
        EXPECT_EQ(index.pathOf(homeDomain, bookmarksPath), "");
    }
    EXPECT_FALSE(isRegularFile("/dev/null"));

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
