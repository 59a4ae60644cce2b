#include "common/analysis_stop_flag.h"
#include "recovery/backup/category_reader_factory.h"
#include "recovery/backup/readers/book_marks.h"
#include "recovery/backup/sqlite3_base.h"
#include "tests/recovery/backup/fixture/backup_fixture.h"
#include "tests/recovery/backup/fixture/phone_tables.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>

namespace {

constexpr const char *bookmarkRows = "CREATE TABLE bookmarks (id INTEGER PRIMARY KEY, type INTEGER, title TEXT, url "
                                     "TEXT); INSERT INTO bookmarks VALUES (1, 1, 'Folder', NULL), (2, 0, NULL, "
                                     "'http://a'), (3, 1, 'Folder 2', NULL), (4, 0, '书签', 'http://b')";

constexpr Recovery readerCategories[] = {Recovery::Photos, Recovery::VoiceMemos, Recovery::Contacts,
                                         Recovery::Calls,  Recovery::Calendar,   Recovery::Reminders,
                                         Recovery::Notes,  Recovery::Safari};

struct ReaderDeleter {
    Recovery category;
    void operator()(Sqlite3Base *reader) const { deleteCategoryReader(category, reader); }
};
using Reader = std::unique_ptr<Sqlite3Base, ReaderDeleter>;

Reader makeReader(Recovery category, const std::string &folder)
{
    return Reader(createCategoryReader(category, folder.c_str(), false), ReaderDeleter{category});
}

/// A database in write-ahead mode whose log still holds its rows, as a phone leaves it in a backup.
void addLoggedDatabase(BackupFixture &backup, const char *domain, const char *path, const std::string &sql)
{
    const std::string stored = backup.storedPath(domain, path);
    TempFolder scratch;
    const std::string live = scratch.path("live.db");
    sqlite3 *writer = nullptr;
    ASSERT_EQ(sqlite3_open(live.c_str(), &writer), SQLITE_OK);
    sqlite3_exec(writer, ("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; " + sql).c_str(), nullptr, nullptr,
                 nullptr);
    backup.addFile(domain, path, readFile(live));
    writeFile(stored + "-wal", readFile(live + "-wal"));
    sqlite3_close(writer);
}

} // namespace

TEST(BookMarks, ListsBookmarksButNotFolders)
{
    for (const auto layout : {BackupFixture::Layout::SubFolders, BackupFixture::Layout::Flat}) {
        BackupFixture backup(layout);
        backup.addDatabase(homeDomain, bookmarksPath, bookmarkRows);
        const BookMarks bookmarks(backup.folder().c_str());
        EXPECT_EQ(bookmarks.status(), 0);
        ASSERT_EQ(bookmarks.existingCount(), 2);
        EXPECT_EQ(bookmarks.records()[0].title, "-");
        EXPECT_EQ(bookmarks.records()[0].url, "http://a");
        EXPECT_EQ(bookmarks.records()[1].title, "书签");
    }
}

TEST(CategoryReaders, AreMadeForTheCategoriesThatHaveThem)
{
    BackupFixture backup;
    for (const Recovery category : readerCategories) {
        const Reader reader = makeReader(category, backup.folder());
        ASSERT_NE(reader, nullptr) << static_cast<int>(category);
        EXPECT_EQ(reader->status(), 0) << static_cast<int>(category);
        EXPECT_EQ(reader->recordCount(), 0);
    }
    for (const int category : {1, 9, 10, 11, -1})
        EXPECT_EQ(createCategoryReader(static_cast<Recovery>(category), backup.folder().c_str(), false), nullptr);
    deleteCategoryReader(Recovery::Notes, nullptr);

    TempFolder noBackup;
    for (const Recovery category : readerCategories)
        EXPECT_EQ(makeReader(category, noBackup.path())->status(), 1) << static_cast<int>(category);
}

TEST(CategoryReaders, ChooseTheAddressSchemaByVersion)
{
    const std::pair<const char *, bool> versions[] = {{"14.7", true},  {"14.8.1", true}, {"14.10", true},
                                                      {"14.6", false}, {"14", false},    {"15.0", false},
                                                      {"", false},     {"4.7", false},   {"14.", false}};
    for (const auto &[version, newSchema] : versions)
        EXPECT_EQ(newAddressBookSchema(version), newSchema) << version;
}

TEST(CategoryReaders, TheTableListsTheTenRowsInTheCategoriesOrder)
{
    const CategoryTable all = categoryTable(11);
    ASSERT_EQ(all.waitingIcons.size(), 10);
    ASSERT_EQ(all.readyIcons.size(), 10);
    EXPECT_EQ(all.listNames.size(), 10);
    EXPECT_EQ(all.waitingIcons[static_cast<int>(Recovery::Contacts)], ":/Res/UI/Browse/icon_app_scanning_Contact.png");
    EXPECT_EQ(all.readyIcons[static_cast<int>(Recovery::WeChat)], ":/Res/UI/Browse/icon_app_normal_WeChat.png");

    const CategoryTable first = categoryTable(3);
    EXPECT_EQ(first.waitingIcons, all.waitingIcons.mid(0, 3));
    EXPECT_EQ(first.readyIcons.size(), 3);
    EXPECT_EQ(first.listNames.size(), 3);
}

TEST(CategoryReaders, LeaveAReadOnlyBackupAsItWas)
{
    BackupFixture backup;
    addLoggedDatabase(backup, homeDomain, bookmarksPath, bookmarkRows);
    addLoggedDatabase(backup, homeDomain, addressBookPath,
                      std::string(addressBookTables) +
                          "INSERT INTO ABPerson (ROWID, First, Last) VALUES (1, 'A', 'B')");
    backup.addDatabase(homeDomain, calendarPath, "CREATE TABLE CalendarItem (ROWID INTEGER PRIMARY KEY)");
    const auto before = folderContents(backup.folder());
    namespace fs = std::filesystem;
    for (const auto &entry : fs::recursive_directory_iterator(backup.folder()))
        fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::remove);
    fs::permissions(backup.folder(), fs::perms::owner_write, fs::perm_options::remove);

    for (const Recovery category : readerCategories)
        EXPECT_EQ(makeReader(category, backup.folder())->status(), 0) << static_cast<int>(category);
    EXPECT_EQ(makeReader(Recovery::Safari, backup.folder())->existingCount(), 2);
    EXPECT_EQ(makeReader(Recovery::Contacts, backup.folder())->existingCount(), 1);

    fs::permissions(backup.folder(), fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(folderContents(backup.folder()), before);
}

TEST(CategoryReaders, GiveStatusOneForAnUnreadableCatalogue)
{
    BackupFixture backup;
    backup.addDatabase(homeDomain, bookmarksPath, bookmarkRows);
    writeFile(backup.folder() + "Manifest.db", std::string(4096, 'x'));
    for (const Recovery category : readerCategories) {
        const Reader reader = makeReader(category, backup.folder());
        EXPECT_EQ(reader->status(), 1) << static_cast<int>(category);
        EXPECT_EQ(reader->recordCount(), 0);
    }
}

TEST(CategoryReaders, ReturnWithNothingOnceStopped)
{
    BackupFixture backup;
    backup.addDatabase(homeDomain, bookmarksPath, bookmarkRows);
    analysisStopFlag = true;
    const Reader reader = makeReader(Recovery::Safari, backup.folder());
    analysisStopFlag = false;
    EXPECT_EQ(reader->status(), 0);
    EXPECT_EQ(reader->existingCount(), 0);
}
