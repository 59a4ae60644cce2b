#include "recovery/backup/readers/calendar.h"
#include "recovery/backup/readers/reminders.h"
#include "tests/recovery/backup/fixture/backup_fixture.h"
#include "tests/support/files.h"
#include "tests/support/sqlite_files.h"

#include <gtest/gtest.h>

namespace {

constexpr const char *calendarTables =
    "CREATE TABLE CalendarItem (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, summary TEXT, location_id INTEGER, "
    "description TEXT, start_date REAL, end_date REAL, calendar_id INTEGER, due_date REAL, completion_date REAL, "
    "priority INTEGER, url TEXT, last_modified REAL, sequence_num INTEGER, entity_type INTEGER, modified_properties "
    "INTEGER);"
    "CREATE TABLE Location (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT, address TEXT, item_owner_id INTEGER, "
    "alarm_owner_id INTEGER);"
    "CREATE TABLE Calendar (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT);"
    "CREATE TABLE Alarm (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, calendaritem_owner_id INTEGER);"
    "CREATE TABLE AlarmChanges (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, record INTEGER, calendaritem_owner_id "
    "INTEGER);";

constexpr const char *remindersDomain = "AppDomainGroup-group.com.apple.reminders";
constexpr const char *storeTable =
    "CREATE TABLE ZREMCDOBJECT (Z_PK INTEGER PRIMARY KEY, ZCREATIONDATE TIMESTAMP, ZLIST INTEGER, ZDUEDATE TIMESTAMP, "
    "ZPRIORITY INTEGER, ZCOMPLETIONDATE TIMESTAMP, ZADDRESS VARCHAR, ZNOTES VARCHAR, ZTITLE1 VARCHAR, ZURL VARCHAR, "
    "ZNAME1 VARCHAR, ZLASTMODIFIEDDATE TIMESTAMP);";

std::vector<std::string> shown(const ReminderRecord &reminder)
{
    return {reminder.title,   reminder.completion, reminder.notes,    reminder.url,  reminder.dueDate,
            reminder.dueTime, reminder.location,   reminder.priority, reminder.list, reminder.modified};
}

} // namespace

TEST(Calendar, ListsEventsLatestFirstWithTheirPlaces)
{
    BackupFixture backup;
    backup.addDatabase(homeDomain, calendarPath,
                       std::string(calendarTables) +
                           "INSERT INTO CalendarItem (ROWID, summary, description, start_date, end_date, "
                           "last_modified, entity_type) VALUES (1, 'Early', NULL, 100, NULL, 1, 2),"
                           "(2, 'Late', 'notes', 600000000, 600003600, 600000000, 2), (3, 'Task', NULL, 900, 0, 0, 3),"
                           "(4, 'Titled', NULL, 500, 600, 0, 2);"
                           "INSERT INTO Location (title, address, item_owner_id) VALUES ('Office', 'Line 1\nLine 2', "
                           "2), ('Park', NULL, 4)");
    const Calendar calendar(backup.folder().c_str());
    EXPECT_EQ(calendar.status(), 0);
    ASSERT_EQ(calendar.existingCount(), 3);
    const auto &events = calendar.records();
    EXPECT_EQ(events[0].summary, "Late");
    EXPECT_EQ(events[0].description, "notes");
    EXPECT_EQ(events[0].startDate, "2020-01-06 18:40:00");
    EXPECT_EQ(events[0].endDate, "2020-01-06 19:40:00");
    EXPECT_EQ(events[0].location, "Line 1 Line 2");
    EXPECT_EQ(events[1].location, "Park");
    EXPECT_EQ(events[2].summary, "Early");
    EXPECT_EQ(events[2].description, "-");
    EXPECT_EQ(events[2].endDate, "");
    EXPECT_EQ(events[2].location, "");
}

TEST(Reminders, ReadsEveryStoreSortedByDueTime)
{
    BackupFixture backup;
    backup.addDatabase(remindersDomain, "Library/Reminders/Container_v1/Stores/Data-A.sqlite",
                       std::string(storeTable) +
                           "INSERT INTO ZREMCDOBJECT (Z_PK, ZNAME1) VALUES (1, 'Home');"
                           // A place before any reminder belongs to none.
                           "INSERT INTO ZREMCDOBJECT (Z_PK, ZADDRESS) VALUES (2, 'Nowhere');"
                           "INSERT INTO ZREMCDOBJECT (Z_PK, ZCREATIONDATE, ZLIST, ZDUEDATE, ZPRIORITY, "
                           "ZCOMPLETIONDATE, ZNOTES, ZTITLE1) VALUES (3, 1, 1, 600000000, 1, 600000000, NULL, 'Pay');"
                           "INSERT INTO ZREMCDOBJECT (Z_PK, ZADDRESS) VALUES (4, 'Bank\nStreet'), (5, ' 2');"
                           "INSERT INTO ZREMCDOBJECT (Z_PK, ZURL, ZTITLE1) VALUES (6, 'http://bank', NULL);"
                           "INSERT INTO ZREMCDOBJECT (Z_PK, ZTITLE1) VALUES (7, 'not a reminder')");
    backup.addDatabase(remindersDomain, "Library/Reminders/Container_v1/Stores/Data-B.sqlite",
                       std::string(storeTable) +
                           "INSERT INTO ZREMCDOBJECT (Z_PK, ZNAME1) VALUES (1, 'Work');"
                           "INSERT INTO ZREMCDOBJECT (Z_PK, ZCREATIONDATE, ZLIST, ZDUEDATE, ZPRIORITY, ZNOTES, "
                           "ZTITLE1) VALUES (2, 1, 1, NULL, 5, 'n', 'Call'), (3, 1, 1, 500000000, 9, NULL, 'Plan')");
    backup.addFile(remindersDomain, "Library/Reminders/Container_v1/Stores/Data-B.sqlite-wal", "not a store");

    const Reminders reminders(backup.folder().c_str());
    EXPECT_EQ(reminders.status(), 0);
    ASSERT_EQ(reminders.existingCount(), 3);
    const auto &records = reminders.records();
    EXPECT_EQ(shown(records[0]), (std::vector<std::string>{"Call", "未完成", "n", "", "", "", "", "中", "Work", ""}));
    EXPECT_EQ(shown(records[1]),
              (std::vector<std::string>{"Plan", "未完成", "-", "", "2016-11-05", "08:53:20", "", "低", "Work", ""}));
    EXPECT_EQ(shown(records[2]), (std::vector<std::string>{"Pay", "已完成", "-", "http://bank", "2020-01-06",
                                                           "18:40:00", "Bank Street 2", "高", "Home", ""}));
}

// The lists lie at the table's start: a damaged page that held them costs their names, not the reminders elsewhere.
TEST(Reminders, ShowsTheRemindersOutsideADamagedPageThatHeldTheirLists)
{
    constexpr int reminderCount = 40;
    std::string rows = std::string(storeTable) + "INSERT INTO ZREMCDOBJECT (Z_PK, ZNAME1) VALUES (1, 'Home');";
    for (int key = 2; key <= reminderCount + 1; ++key)
        rows += "INSERT INTO ZREMCDOBJECT (Z_PK, ZCREATIONDATE, ZLASTMODIFIEDDATE, ZLIST, ZTITLE1, ZNOTES) VALUES (" +
                std::to_string(key) + ", 1, 1, 1, 'R" + std::to_string(key) + "', printf('%.1500c', 'n'));";
    BackupFixture backup;
    const std::string store =
        backup.addDatabase(remindersDomain, "Library/Reminders/Container_v1/Stores/Data-A.sqlite", rows);
    const std::vector<std::int64_t> leaves = pagesOf(store, "ZREMCDOBJECT", "leaf");
    ASSERT_GT(leaves.size(), 2u);
    // The first leaf holds the list and the first reminders: the cell count of its page header.
    constexpr std::int64_t pageSize = 4096;
    const std::string bytes = readFile(store);
    const auto onFirstLeaf = static_cast<int>(
        static_cast<unsigned char>(bytes[static_cast<size_t>((leaves.front() - 1) * pageSize + 3)]) << 8 |
        static_cast<unsigned char>(bytes[static_cast<size_t>((leaves.front() - 1) * pageSize + 4)]));
    wreckPage(store, leaves.front());

    const Reminders reminders(backup.folder().c_str());
    EXPECT_EQ(reminders.status(), 0);
    EXPECT_TRUE(reminders.readDamage());
    EXPECT_EQ(reminders.existingCount(), reminderCount - (onFirstLeaf - 1))
        << "the reminders outside the page went with the lists";
    for (const ReminderRecord &reminder : reminders.records())
        EXPECT_EQ(reminder.list, "") << reminder.title;
}

// An address or a link row belongs to the reminder just before it: where that reminder lay on a damaged page, the row
// goes with it rather than to a reminder before the page.
TEST(Reminders, GivesNoReminderThePlaceOrLinkOfOneOnADamagedPage)
{
    constexpr int reminderCount = 30;
    std::string rows = std::string(storeTable) + "INSERT INTO ZREMCDOBJECT (Z_PK, ZNAME1) VALUES (1, 'Home');";
    // Each reminder, two or three a page, is followed by its place and its link: notes of many lengths let the pages
    // end between a reminder and its rows.
    for (int reminder = 0; reminder < reminderCount; ++reminder) {
        const std::string notesLength = std::to_string(900 + reminder * 97 % 700);
        const std::string key = std::to_string(2 + 3 * reminder);
        const std::string name = std::to_string(reminder);
        rows += "INSERT INTO ZREMCDOBJECT (Z_PK, ZCREATIONDATE, ZLIST, ZTITLE1, ZNOTES) VALUES (" + key + ", 1, 1, 'R" +
                name + "', printf('%." + notesLength + "c', 'n'));" +
                "INSERT INTO ZREMCDOBJECT (Z_PK, ZADDRESS) VALUES (" + key + " + 1, 'at " + name + "');" +
                "INSERT INTO ZREMCDOBJECT (Z_PK, ZURL) VALUES (" + key + " + 2, 'url " + name + "');";
    }
    BackupFixture backup;
    const std::string store =
        backup.addDatabase(remindersDomain, "Library/Reminders/Container_v1/Stores/Data-A.sqlite", rows);
    const std::string original = readFile(store);
    const std::vector<std::int64_t> leaves = pagesOf(store, "ZREMCDOBJECT", "leaf");
    ASSERT_GT(leaves.size(), 4u);
    constexpr std::int64_t pageSize = 4096;
    // The page whole, or one of its cells, whose pointer is made to lead into the page's header.
    std::vector<std::pair<std::int64_t, int>> damages;
    for (const std::int64_t leaf : leaves) {
        damages.emplace_back(leaf, -1);
        const auto cells = static_cast<unsigned char>(original[static_cast<size_t>((leaf - 1) * pageSize + 4)]);
        for (int cell = 0; cell < cells; ++cell)
            damages.emplace_back(leaf, cell);
    }
    for (const auto &[leaf, cell] : damages) {
        writeFile(store, original);
        if (cell < 0)
            wreckPage(store, leaf);
        else
            patchFile(store, (leaf - 1) * pageSize + 8 + 2 * cell, bigEndian(2, 2));
        const Reminders reminders(backup.folder().c_str());
        EXPECT_TRUE(reminders.readDamage()) << "page " << leaf << " cell " << cell;
        int placed = 0;
        int linked = 0;
        for (const ReminderRecord &reminder : reminders.records()) {
            const std::string name = reminder.title.substr(1);
            EXPECT_TRUE(reminder.location.empty() || reminder.location == "at " + name)
                << "page " << leaf << " cell " << cell << ": " << reminder.title << " at " << reminder.location;
            EXPECT_TRUE(reminder.url.empty() || reminder.url == "url " + name)
                << "page " << leaf << " cell " << cell << ": " << reminder.title << " at " << reminder.url;
            placed += reminder.location.empty() ? 0 : 1;
            linked += reminder.url.empty() ? 0 : 1;
        }
        // Only the reminder just before the page may have lost its rows to it.
        const int shown = static_cast<int>(reminders.records().size());
        EXPECT_GE(placed, shown - 1) << "page " << leaf;
        EXPECT_GE(linked, shown - 1) << "page " << leaf;
    }
}

TEST(Reminders, ReadsTheCalendarWithoutAStoreLeavingEventsOut)
{
    BackupFixture backup;
    backup.addDatabase(homeDomain, calendarPath,
                       std::string(calendarTables) +
                           "INSERT INTO Calendar (ROWID, title) VALUES (1, 'DEFAULT_TASK_CALENDAR_NAME'), (2, 'Mine');"
                           "INSERT INTO CalendarItem (ROWID, summary, description, end_date, calendar_id, due_date, "
                           "completion_date, priority, url, last_modified, sequence_num, entity_type, "
                           "modified_properties) VALUES"
                           "(1, 'Meeting', NULL, 700, 1, NULL, NULL, 0, NULL, 5, 2, 2, 0),"
                           "(2, 'Buy', 'milk', NULL, 1, 600000000, 600000000, 1, NULL, 600000000, 0, 3, 0),"
                           "(3, 'Walk', NULL, NULL, 2, NULL, NULL, 0, 'http://x', 0, 0, 3, 37);"
                           "INSERT INTO Alarm (ROWID, calendaritem_owner_id) VALUES (1, 2);"
                           "INSERT INTO AlarmChanges (record, calendaritem_owner_id) VALUES (9, 3);"
                           "INSERT INTO Location (title, alarm_owner_id) VALUES ('Shop\nCorner', 1), ('Park', 9)");
    const Reminders reminders(backup.folder().c_str());
    EXPECT_EQ(reminders.status(), 0);
    EXPECT_TRUE(reminders.firstFilter());
    ASSERT_EQ(reminders.existingCount(), 2);
    const auto &records = reminders.records();
    EXPECT_EQ(shown(records[0]),
              (std::vector<std::string>{"Walk", "未完成", "-", "http://x", "", "", "Park", "无", "Mine", ""}));
    EXPECT_EQ(shown(records[1]), (std::vector<std::string>{"Buy", "已完成", "milk", "-", "2020-01-06", "18:40:00",
                                                           "Shop Corner", "高", "D", "2020-01-06 18:40:00"}));
}
