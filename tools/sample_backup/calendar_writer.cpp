#include "tools/sample_backup/calendar_writer.h"

#include "tools/sample_backup/backup_writer.h"
#include "tools/sample_backup/property_lists.h"
#include "tools/sample_backup/sample_database.h"
#include "tools/sample_backup/sample_random.h"

#include <array>
#include <optional>
#include <string_view>

namespace {

constexpr const char *schema = R"sql(
CREATE TABLE Store (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, default_alarm_offset INTEGER, type INTEGER, constraint_path TEXT, disabled INTEGER, external_id TEXT, flags INTEGER, UUID TEXT);
CREATE TABLE Calendar (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, store_id INTEGER, title TEXT, flags INTEGER, color TEXT, type TEXT, supported_entity_types INTEGER, external_id TEXT, UUID TEXT, display_order INTEGER);
CREATE TABLE CalendarItem (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, summary TEXT, location_id INTEGER, description TEXT, start_date REAL, start_tz TEXT, end_date REAL, all_day INTEGER, calendar_id INTEGER, orig_item_id INTEGER, orig_date REAL, organizer_id INTEGER, self_attendee_id INTEGER, status INTEGER, availability INTEGER, privacy_level INTEGER, url TEXT, last_modified REAL, sequence_num INTEGER, birthday_id INTEGER, modified_properties INTEGER, external_tracking_status INTEGER, external_id TEXT, external_mod_tag TEXT, unique_identifier TEXT, external_schedule_id TEXT, external_rep BLOB, response_comment TEXT, hidden INTEGER, has_recurrences INTEGER, has_attendees INTEGER, UUID TEXT, entity_type INTEGER, priority INTEGER, due_date REAL, due_tz TEXT, due_all_day INTEGER, completion_date REAL, creation_date REAL);
CREATE INDEX CalendarItemCalendarId ON CalendarItem(calendar_id);
CREATE INDEX CalendarItemStartDate ON CalendarItem(start_date);
CREATE TABLE Location (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT, address TEXT, latitude REAL, longitude REAL, reference_frame INTEGER, radius REAL, item_owner_id INTEGER, alarm_owner_id INTEGER, routing TEXT, map_kit_handle BLOB);
CREATE INDEX LocationItemOwner ON Location(item_owner_id);
CREATE TABLE Alarm (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, trigger_date REAL, trigger_interval INTEGER, type INTEGER, proximity INTEGER, disabled INTEGER, calendaritem_owner_id INTEGER, calendar_owner_id INTEGER, external_id TEXT, UUID TEXT);
CREATE TABLE AlarmChanges (record INTEGER, type INTEGER, sequence_number INTEGER, calendaritem_owner_id INTEGER, calendar_owner_id INTEGER, external_id TEXT, UUID TEXT);
)sql";

constexpr int eventEntity = 2;

struct Calendar {
    const char *title;
    const char *color;
};
constexpr std::array<Calendar, 3> calendars = {{{"日历", "#1BADF8"}, {"工作", "#FF2968"}, {"Family", "#63DA38"}}};

struct Place {
    std::optional<std::string_view> title;
    std::optional<std::string_view> address;
};
// A place chosen on the map has a title and an address of one or more lines; a typed place has a title alone.
constexpr std::array<Place, 5> places = {{
    {"国贸大厦", "建国门外大街1号\n北京市朝阳区"},
    {"西湖", "浙江省杭州市西湖区"},
    {"会议室 3B", std::nullopt},
    {"Blue Bottle Coffee", "66 Mint St\nSan Francisco CA 94103\nUnited States"},
    {"家", std::nullopt},
}};

struct Subject {
    std::string_view summary;
    std::optional<std::string_view> description;
};
constexpr std::array<Subject, 10> subjects = {{
    {"周会", "同步本周进度"},
    {"Dentist", std::nullopt},
    {"妈妈生日 🎂", "记得订蛋糕"},
    {"项目评审", "议程：\n1. 需求\n2. 排期"},
    {"Yoga class", "Bring the mat"},
    {"看电影《流浪地球》", std::nullopt},
    {"Flight CA1831 ✈️", "PEK → SHA, seat 32A"},
    {"家长会", std::nullopt},
    {"Team lunch", "Sichuan place near the office"},
    {"还信用卡", std::nullopt},
}};

std::string withBlanks(std::string_view text)
{
    std::string result(text);
    for (char &c : result)
        if (c == '\n')
            c = ' ';
    return result;
}

constexpr int reminderEntity = 3;
constexpr int taskEntityTypes = 8;

struct TaskList {
    const char *title;
    const char *shown;
};
// The phone names its default list with a key of its own, which the reader shows as "D".
constexpr std::array<TaskList, 2> taskLists = {{{"DEFAULT_TASK_CALENDAR_NAME", "D"}, {"购物", "购物"}}};

struct Chore {
    std::string_view title;
    std::optional<std::string_view> notes;
    std::optional<std::string_view> url;
    std::optional<std::string_view> place;
};
constexpr std::array<Chore, 5> chores = {{
    {"买菜", "西红柿、鸡蛋", std::nullopt, "超市"},
    {"Return library books", std::nullopt, "https://library.example.org/account", std::nullopt},
    {"交物业费", std::nullopt, std::nullopt, "物业\n管理处"},
    {"Water the plants 🌱", "Twice a week", std::nullopt, std::nullopt},
    {"预约体检", "带身份证", "https://www.example.cn/booking", "医院"},
}};
constexpr std::array<int, 4> taskPriorities = {0, 1, 5, 9};

// Each reminder is due a different second, the first one at no time at all.
std::vector<SampleReminder> addReminderItems(SampleDatabase &db, int count)
{
    SampleStatement calendar(db, "INSERT INTO Calendar (store_id, title, flags, supported_entity_types, UUID) "
                                 "VALUES (1, ?, 0, ?, ?)");
    SampleStatement item(db, "INSERT INTO CalendarItem (summary, description, calendar_id, url, last_modified, "
                             "sequence_num, modified_properties, UUID, entity_type, priority, due_date, "
                             "completion_date, creation_date) VALUES (?, ?, ?, ?, ?, 0, 0, ?, ?, ?, ?, ?, ?)");
    SampleStatement alarm(db, "INSERT INTO Alarm (trigger_interval, type, proximity, calendaritem_owner_id, UUID) "
                              "VALUES (0, 0, 1, ?, ?)");
    SampleStatement place(db, "INSERT INTO Location (title, latitude, longitude, radius, alarm_owner_id) "
                              "VALUES (?, 31.2, 121.5, 100, ?)");
    std::vector<std::int64_t> listIds;
    for (const TaskList &list : taskLists)
        listIds.push_back(calendar.run({list.title, taskEntityTypes, BackupWriter::uuidFor(list.title)}));

    std::vector<SampleReminder> reminders;
    for (int i = 0; i < count; ++i) {
        const Chore &chore = chores[static_cast<std::size_t>(i) % chores.size()];
        const std::size_t list = static_cast<std::size_t>(i) % taskLists.size();
        const std::int64_t due = i == 0 ? 0 : sampleBackupTime - 86400 * 60 + 5400 * i;
        const std::int64_t modified = sampleBackupTime - 86400 * 90 + 60 * i;
        const bool completed = i % 3 == 1;
        const int priority = taskPriorities[static_cast<std::size_t>(i) % taskPriorities.size()];
        const std::int64_t rowId = item.run(
            {chore.title, chore.notes, listIds[list], chore.url, static_cast<double>(modified),
             BackupWriter::uuidFor("task " + std::to_string(i)), reminderEntity, priority,
             due ? SqlValue(static_cast<double>(due)) : SqlValue(nullptr),
             completed ? SqlValue(static_cast<double>(modified)) : SqlValue(nullptr), static_cast<double>(modified)});
        SampleReminder reminder{std::string(chore.title),
                                completed,
                                chore.notes ? std::string(*chore.notes) : "-",
                                chore.url ? std::string(*chore.url) : "-",
                                due,
                                modified,
                                {},
                                priority,
                                taskLists[list].shown};
        if (chore.place) {
            const std::int64_t alarmId = alarm.run({rowId, BackupWriter::uuidFor("alarm " + std::to_string(i))});
            place.run({*chore.place, alarmId});
            reminder.location = withBlanks(*chore.place);
        }
        reminders.push_back(std::move(reminder));
    }
    return reminders;
}

} // namespace

CalendarContents writeCalendar(BackupWriter &backup, int count, int reminders)
{
    backup.addDirectory("HomeDomain", "Library/Calendar");
    SampleDatabase db(backup.addFileToWrite("HomeDomain", "Library/Calendar/Calendar.sqlitedb"));
    db.execute(schema);
    SampleRandom random(2023);
    CalendarContents contents;
    std::vector<SampleEvent> &events = contents.events;

    SampleStatement calendar(db, "INSERT INTO Calendar (store_id, title, flags, color, supported_entity_types, UUID, "
                                 "display_order) VALUES (1, ?, 0, ?, 4, ?, ?)");
    SampleStatement item(db, "INSERT INTO CalendarItem (summary, description, start_date, start_tz, end_date, all_day, "
                             "calendar_id, status, last_modified, sequence_num, UUID, entity_type, creation_date) "
                             "VALUES (?, ?, ?, 'Asia/Shanghai', ?, ?, ?, 0, ?, 0, ?, ?, ?)");
    SampleStatement location(db, "INSERT INTO Location (title, address, latitude, longitude, item_owner_id) "
                                 "VALUES (?, ?, 39.9, 116.4, ?)");
    db.inTransaction([&] {
        db.execute(
            "INSERT INTO Store (name, type, UUID) VALUES ('Default', 0, '2F8E6C1A-0B3D-4E5F-9A7B-1C2D3E4F5A6B')");
        for (std::size_t i = 0; i < calendars.size(); ++i)
            calendar.run({calendars[i].title, calendars[i].color,
                          BackupWriter::fileIdOf("calendar", calendars[i].title), static_cast<int>(i)});

        // Events run from two years before the backup to half a year after it, each start a different second.
        std::int64_t start = sampleBackupTime + 86400 * 180;
        for (int i = 0; i < count; ++i) {
            start -= 3600 + random.below(86400 * 2);
            const Subject &subject = subjects[static_cast<std::size_t>(i) % subjects.size()];
            const bool allDay = i % 9 == 4;
            const bool openEnded = i % 23 == 11;
            const std::int64_t end = start + (allDay ? 86400 : 1800 + 900 * random.below(8));
            const std::int64_t modified = start - 86400 * (1 + random.below(30));
            const std::int64_t rowId = item.run(
                {subject.summary, subject.description, static_cast<double>(start),
                 openEnded ? SqlValue(nullptr) : SqlValue(static_cast<double>(end)), allDay ? 1 : 0,
                 static_cast<int>(random.below(calendars.size())) + 1, static_cast<double>(modified),
                 BackupWriter::fileIdOf("event", std::to_string(i)), eventEntity, static_cast<double>(modified)});

            SampleEvent event{std::string(subject.summary),
                              subject.description ? std::string(*subject.description) : "-",
                              modified,
                              start,
                              openEnded ? 0 : end,
                              {}};
            if (i % 4 != 3) {
                const Place &place = places[static_cast<std::size_t>(i) % places.size()];
                location.run({place.title, place.address, rowId});
                event.location = withBlanks(place.address ? *place.address : place.title.value_or("-"));
            }
            events.push_back(std::move(event));
        }
        if (reminders > 0)
            contents.reminders = addReminderItems(db, reminders);
    });
    return contents;
}
