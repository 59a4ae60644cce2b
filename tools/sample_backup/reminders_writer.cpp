#include "tools/sample_backup/reminders_writer.h"

#include "tools/sample_backup/backup_writer.h"
#include "tools/sample_backup/property_lists.h"
#include "tools/sample_backup/sample_database.h"
#include "tools/sample_backup/sample_random.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace {

constexpr const char *schema = R"sql(
CREATE TABLE ZREMCDOBJECT ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZCOMPLETED INTEGER, ZFLAGGED INTEGER, ZPRIORITY INTEGER, ZLIST INTEGER, ZREMINDER INTEGER, ZCREATIONDATE TIMESTAMP, ZCREATIONDATE1 TIMESTAMP, ZDUEDATE TIMESTAMP, ZCOMPLETIONDATE TIMESTAMP, ZLASTMODIFIEDDATE TIMESTAMP, ZADDRESS VARCHAR, ZNOTES VARCHAR, ZTITLE1 VARCHAR, ZURL VARCHAR, ZNAME1 VARCHAR, ZNAME2 VARCHAR, ZCKIDENTIFIER VARCHAR );
CREATE INDEX ZREMCDOBJECT_ZLIST_INDEX ON ZREMCDOBJECT (ZLIST);
CREATE INDEX ZREMCDOBJECT_ZREMINDER_INDEX ON ZREMCDOBJECT (ZREMINDER);
CREATE TABLE Z_PRIMARYKEY (Z_ENT INTEGER PRIMARY KEY, Z_NAME VARCHAR, Z_SUPER INTEGER, Z_MAX INTEGER);
CREATE TABLE Z_METADATA (Z_VERSION INTEGER PRIMARY KEY, Z_UUID VARCHAR(255), Z_PLIST BLOB);
)sql";

constexpr std::string_view storesFolder = "Library/Reminders/Container_v1/Stores/";

enum Entity { listEntity = 3, reminderEntity = 6, locationEntity = 17, urlEntity = 20 };

struct Store {
    std::string_view fileName;
    bool newColumns; ///< Lists named in ZNAME2 and reminders dated in ZCREATIONDATE1.
    std::array<std::string_view, 2> lists;
};
constexpr std::array<Store, 2> stores = {{
    {"Data-8C2D4E6F-1A3B-4C5D-9E7F-0A1B2C3D4E5F.sqlite", true, {"提醒", "购物清单 🛒"}},
    {"Data-local.sqlite", false, {"Reminders", "Work"}},
}};

struct Task {
    std::string_view title;
    std::optional<std::string_view> notes;
};
constexpr std::array<Task, 8> tasks = {{
    {"买牛奶", std::nullopt},
    {"Call the landlord", "About the heating"},
    {"交水电费", "支付宝缴费"},
    {"Renew passport", std::nullopt},
    {"给妈妈打电话 ☎️", std::nullopt},
    {"Book dentist", "Dr. Chen, Tuesday mornings"},
    {"取快递", "菜鸟驿站 12-3-4021"},
    {"Pick up dry cleaning", std::nullopt},
}};

constexpr std::array<int, 4> priorities = {0, 1, 5, 9};
constexpr std::array<std::string_view, 3> addresses = {"北京市朝阳区\n建国路88号", "Apple Park", "1 Infinite Loop"};
constexpr std::string_view shopUrl = "https://item.jd.com/100012043978.html";

std::string withBlanks(std::string_view text)
{
    std::string result(text);
    std::replace(result.begin(), result.end(), '\n', ' ');
    return result;
}

class StoreFill
{
public:
    StoreFill(SampleDatabase &db, const Store &store)
        : m_store(store),
          m_list(db, "INSERT INTO ZREMCDOBJECT (Z_ENT, Z_OPT, ZNAME1, ZNAME2, ZCKIDENTIFIER) VALUES (?, 1, ?, ?, ?)"),
          m_reminder(db,
                     "INSERT INTO ZREMCDOBJECT (Z_ENT, Z_OPT, ZCOMPLETED, ZFLAGGED, ZPRIORITY, ZLIST, ZCREATIONDATE, "
                     "ZCREATIONDATE1, ZDUEDATE, ZCOMPLETIONDATE, ZLASTMODIFIEDDATE, ZNOTES, ZTITLE1, ZCKIDENTIFIER) "
                     "VALUES (?, 1, ?, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
          m_detail(db, "INSERT INTO ZREMCDOBJECT (Z_ENT, Z_OPT, ZREMINDER, ZADDRESS, ZURL) VALUES (?, 1, ?, ?, ?)")
    {
        for (std::size_t i = 0; i < store.lists.size(); ++i) {
            const std::optional<std::string_view> name = store.lists[i];
            m_listKeys[i] =
                m_list.run({listEntity, store.newColumns ? std::nullopt : name, store.newColumns ? name : std::nullopt,
                            BackupWriter::fileIdOf(store.fileName, store.lists[i])});
        }
    }

    SampleReminder add(int index, SampleRandom &random)
    {
        const Task &task = tasks[static_cast<std::size_t>(index) % tasks.size()];
        const std::size_t list = random.below(static_cast<std::uint32_t>(m_store.lists.size()));
        const int priority = priorities[static_cast<std::size_t>(index) % priorities.size()];
        const std::int64_t created = sampleBackupTime - 86400 * (10 + random.below(300));
        const bool hasDue = index % 3 != 1;
        const std::int64_t due = hasDue ? created + 3600 * (1 + random.below(24 * 60)) + index : 0;
        const bool completed = index % 4 == 2;
        const SqlValue creation = static_cast<double>(created);
        const SqlValue dueValue = hasDue ? SqlValue(static_cast<double>(due)) : SqlValue(nullptr);
        const SqlValue completion = completed ? SqlValue(static_cast<double>(created + 7200)) : SqlValue(nullptr);
        const std::int64_t key = m_reminder.run({reminderEntity, completed ? 1 : 0, priority, m_listKeys[list],
                                                 m_store.newColumns ? SqlValue(nullptr) : creation,
                                                 m_store.newColumns ? creation : SqlValue(nullptr), dueValue,
                                                 completion, static_cast<double>(created + 60), task.notes, task.title,
                                                 BackupWriter::fileIdOf(m_store.fileName, std::to_string(index))});

        SampleReminder reminder{std::string(task.title),
                                completed,
                                task.notes ? std::string(*task.notes) : "-",
                                {},
                                due,
                                0,
                                {},
                                priority,
                                std::string(m_store.lists[list])};
        // Some reminders have a place, one of them two, and some a web address, each in a row after the reminder.
        const int places = index % 5 == 0 ? (index % 10 == 0 ? 2 : 1) : 0;
        for (int p = 0; p < places; ++p) {
            const std::string_view address = addresses[static_cast<std::size_t>(index / 5 + p) % addresses.size()];
            m_detail.run({locationEntity, key, address, nullptr});
            reminder.location += withBlanks(address);
        }
        if (index % 6 == 3) {
            m_detail.run({urlEntity, key, nullptr, shopUrl});
            reminder.url += shopUrl;
        }
        return reminder;
    }

private:
    const Store &m_store;
    SampleStatement m_list, m_reminder, m_detail;
    std::array<std::int64_t, 2> m_listKeys{};
};

} // namespace

std::vector<SampleReminder> writeReminders(BackupWriter &backup, int count)
{
    std::vector<SampleReminder> reminders;
    SampleRandom random(77);
    int written = 0;
    for (std::size_t s = 0; s < stores.size(); ++s) {
        const Store &store = stores[s];
        SampleDatabase db(backup.addFileToWrite("HomeDomain", std::string(storesFolder) + std::string(store.fileName)));
        db.execute(schema);
        const int inThisStore = s + 1 == stores.size() ? count - written : count * 2 / 3;
        db.inTransaction([&] {
            StoreFill fill(db, store);
            for (int i = 0; i < inThisStore; ++i)
                reminders.push_back(fill.add(written + i, random));
        });
        written += inThisStore;
    }
    std::stable_sort(reminders.begin(), reminders.end(),
                     [](const SampleReminder &a, const SampleReminder &b) { return a.due < b.due; });
    return reminders;
}
