#include "recovery/backup/readers/reminders.h"

#include "common/analysis_stop_flag.h"
#include "recovery/backup/readers/manifest_rows.h"
#include "recovery/backup/readers/reader_files.h"
#include "recovery/backup/readers/table_rows.h"

#include <algorithm>
#include <map>

namespace {

constexpr const char *storeTable = "ZREMCDOBJECT";
// The columns of the calendar's items.
constexpr size_t dueColumn = 7;
constexpr size_t calendarColumn = 8;
constexpr size_t modifiedColumn = 9;
constexpr size_t sequenceColumn = 10;
constexpr size_t endColumn = 11;
constexpr size_t entityTypeColumn = 12;
constexpr const char *eventType = "2";
constexpr const char *secondSequence = "2";
constexpr const char *thirdCalendar = "3";
constexpr size_t shortestCompletionDate = 3;
constexpr const char *completed = "已完成";
constexpr const char *notCompleted = "未完成";
constexpr const char *storeSuffix = ".sqlite";

const char *priorityWord(const std::string &priority)
{
    if (priority == "1")
        return "高";
    if (priority == "5")
        return "中";
    if (priority == "9")
        return "低";
    return "无";
}

bool isValue(const std::string &cell)
{
    return !cell.empty() && cell != "-";
}

/// The day and the time of a formatted time stamp.
std::pair<std::string, std::string> dayAndTime(const std::string &formatted)
{
    const size_t blank = formatted.find(' ');
    if (blank == std::string::npos)
        return {formatted, {}};
    return {formatted.substr(0, blank), formatted.substr(blank + 1)};
}

/// Whether a row may have been lost to damage between two rows read one after the other in rowid order.
bool lostBetween(const std::vector<ReaderDatabase::KeyRange> &lost, const std::string &before, const std::string &after)
{
    const ReaderDatabase::Value first = keyValue(before);
    const ReaderDatabase::Value second = keyValue(after);
    if (!std::holds_alternative<std::int64_t>(first) || !std::holds_alternative<std::int64_t>(second))
        return !lost.empty();
    // The keys strictly between the two, where a lost stretch must reach.
    const std::int64_t lowest = std::get<std::int64_t>(first);
    const std::int64_t highest = std::get<std::int64_t>(second);
    if (highest <= lowest || highest - 1 == lowest)
        return false;
    return std::ranges::any_of(
        lost, [&](const ReaderDatabase::KeyRange &keys) { return keys.lowest < highest && keys.highest > lowest; });
}

} // namespace

Reminders::Reminders(const char *backupFolder)
{
    start(backupFolder);
}

bool Reminders::compareReminders(const ReminderRecord &a, const ReminderRecord &b)
{
    if (a.dueDate == b.dueDate)
        return a.dueTime < b.dueTime;
    return a.dueDate < b.dueDate;
}

void Reminders::load()
{
    const std::vector<std::string> storeFiles = findReminderStores();
    if (status() != StatusOk)
        return;
    if (storeFiles.empty()) {
        readCalendarReminders();
    } else {
        for (const std::string &store : storeFiles) {
            if (analysisStop())
                return;
            // A store that cannot be read costs only its own reminders.
            if (openBackupFile(store))
                readStore();
            close();
        }
        std::ranges::stable_sort(m_records, compareReminders);
    }
    if (!analysisStop())
        finish();
}

std::vector<std::string> Reminders::findReminderStores()
{
    const std::shared_ptr<const BackupCatalogue> manifest = openManifest();
    if (!manifest)
        return {};
    std::vector<std::string> stores;
    for (const ManifestRow &row : manifestRows(*manifest, [](const CatalogueRow &file) {
             return pathLike(file.relativePath, "%Library/Reminders/Container_v1/Stores/Data-%.sqlite");
         }))
        if (row.relativePath.ends_with(storeSuffix))
            stores.push_back(row.fileId);
    return stores;
}

std::vector<std::pair<std::string, std::string>> Reminders::queryListNames(const StoreRows &store,
                                                                           bool &newStoreColumns)
{
    // Lists are the live rows that have a name, in one of the columns that the versions of the store gave it.
    std::vector<std::pair<std::string, std::string>> lists;
    newStoreColumns = false;
    for (const char *name : {"ZNAME1", "ZTITLE1", "ZNAME2"}) {
        newStoreColumns = std::string_view(name) == "ZNAME2";
        const size_t column = store.column(name);
        if (column == StoreRows::absent)
            continue;
        for (const TableRow &row : store.rows)
            if (!isNullCell(row[column]) && isNullCell(row[store.column("ZLASTMODIFIEDDATE")]))
                lists.emplace_back(row[store.column("Z_PK")], row[column]);
        if (!lists.empty())
            break;
    }
    return lists;
}

std::vector<Reminders::StoreItem> Reminders::queryStoreItems(const StoreRows &store, bool newStoreColumns)
{
    const size_t created = store.column(newStoreColumns ? "ZCREATIONDATE1" : "ZCREATIONDATE");
    if (created == StoreRows::absent)
        return {};
    const auto cell = [&store](const TableRow &row, const char *name) -> const std::string & {
        return row[store.column(name)];
    };
    std::vector<StoreItem> items;
    // Whether a row lost to a damaged page may lie between the last reminder read and the row at hand.
    bool afterLostRow = false;
    const TableRow *previous = nullptr;
    for (const TableRow &row : store.rows) {
        afterLostRow = afterLostRow || (previous && lostBetween(store.lostKeys, (*previous)[0], row[0]));
        previous = &row;
        if (isNullCell(cell(row, "ZADDRESS")) && isNullCell(cell(row, "ZTITLE1")) && isNullCell(cell(row, "ZURL")))
            continue;
        if (isValue(row[created])) {
            afterLostRow = false;
            StoreItem item;
            item.record.title = cell(row, "ZTITLE1");
            item.record.notes = cell(row, "ZNOTES");
            item.list = cell(row, "ZLIST");
            item.record.priority = priorityWord(cell(row, "ZPRIORITY"));
            std::tie(item.record.dueDate, item.record.dueTime) = dayAndTime(formatAppleTime(cell(row, "ZDUEDATE")));
            item.record.completion =
                cell(row, "ZCOMPLETIONDATE").size() >= shortestCompletionDate ? completed : notCompleted;
            items.push_back(std::move(item));
        } else if (items.empty() || afterLostRow) {
            // An address or a link belongs to the reminder before it; one ahead of every reminder belongs to none, and
            // one whose reminder may have been lost belongs to no other.
            continue;
        } else if (isValue(cell(row, "ZADDRESS"))) {
            items.back().address += cell(row, "ZADDRESS");
        } else if (isValue(cell(row, "ZURL"))) {
            items.back().record.url += cell(row, "ZURL");
        }
    }
    return items;
}

size_t Reminders::StoreRows::column(std::string_view name) const
{
    const auto found = std::ranges::find(columns, name);
    return found == columns.end() ? absent : static_cast<size_t>(found - columns.begin());
}

Reminders::StoreRows Reminders::readStoreRows()
{
    StoreRows store;
    store.columns = {"ROWID",    "Z_PK",   "ZLASTMODIFIEDDATE", "ZLIST", "ZDUEDATE", "ZPRIORITY", "ZCOMPLETIONDATE",
                     "ZADDRESS", "ZNOTES", "ZTITLE1",           "ZURL"};
    // The columns that only some versions of the store have.
    for (const char *name : {"ZNAME1", "ZNAME2", "ZCREATIONDATE", "ZCREATIONDATE1"})
        if (database().hasColumn(storeTable, name))
            store.columns.emplace_back(name);
    store.rows = storeRows(storeTable, store.columns);
    store.lostKeys = database().lostKeys();
    // Rows are taken in the table's order: an address or a link row follows its reminder.
    orderRows(store.rows, {{0}});
    return store;
}

void Reminders::readStore()
{
    const StoreRows store = readStoreRows();
    bool newStoreColumns = false;
    const std::vector<std::pair<std::string, std::string>> lists = queryListNames(store, newStoreColumns);
    if (analysisStop())
        return;
    if (lists.empty()) {
        // Lists that lay on a damaged page take their names with them, not the reminders read elsewhere, whose dates
        // tell which version of the store wrote them.
        if (!database().passedDamage())
            return;
        const auto dated = [&store](const char *name) {
            const size_t column = store.column(name);
            return column != StoreRows::absent &&
                   std::ranges::any_of(store.rows, [column](const TableRow &row) { return isValue(row[column]); });
        };
        newStoreColumns = dated("ZCREATIONDATE1") && !dated("ZCREATIONDATE");
    }
    for (StoreItem &item : queryStoreItems(store, newStoreColumns)) {
        if (analysisStop())
            return;
        ReminderRecord record = std::move(item.record);
        record.location = replaceChar(item.address, '\n', ' ');
        for (const auto &[key, name] : lists)
            if (key == item.list)
                record.list += name;
        m_records.push_back(std::move(record));
    }
}

void Reminders::readCalendarReminders()
{
    if (!openBackupFile(readerFiles::calendar))
        return;
    loadLegacyItems(queryLegacyItemIds());
}

std::vector<TableRow> Reminders::queryLegacyItemIds()
{
    std::vector<TableRow> rows = storeRows(
        "CalendarItem", {"ROWID", "modified_properties", "summary", "priority", "url", "completion_date", "description",
                         "due_date", "calendar_id", "last_modified", "sequence_num", "end_date", "entity_type"});
    // A reminder kept in the calendar is an item that is no event: no ordinary event (type 2) of either filter.
    std::erase_if(rows, [](const TableRow &row) { return compareCells(row[entityTypeColumn], eventType) == 0; });
    orderRows(rows, {{0}});
    std::vector<TableRow> items;
    std::ranges::copy_if(rows, std::back_inserter(items), [](const TableRow &row) {
        return compareCells(row[sequenceColumn], secondSequence) == 0 || isNullCell(row[endColumn]);
    });
    m_firstFilter = !items.empty();
    if (m_firstFilter) {
        orderRows(items, {{dueColumn}});
        return items;
    }
    std::ranges::copy_if(rows, std::back_inserter(items),
                         [](const TableRow &row) { return compareCells(row[calendarColumn], thirdCalendar) == 0; });
    orderRows(items, {{modifiedColumn}});
    return items;
}

void Reminders::loadLegacyItems(const std::vector<TableRow> &items)
{
    if (items.empty())
        return;
    // Each item's list, alarm and place are looked up in tables read once, each in its own order.
    const auto byKey = [this](const char *table, const char *key, const char *value) {
        std::vector<TableRow> rows = storeRows(table, {key, value, "ROWID"});
        orderRows(rows, {{2}});
        std::multimap<std::string, std::string> values;
        for (TableRow &row : rows)
            values.emplace(std::move(row[0]), std::move(row[1]));
        return values;
    };
    const auto calendarTitles = byKey("Calendar", "ROWID", "title");
    const auto alarms = byKey("Alarm", "calendaritem_owner_id", "ROWID");
    const auto alarmChanges = byKey("AlarmChanges", "calendaritem_owner_id", "record");
    const auto alarmPlaces = byKey("Location", "alarm_owner_id", "title");
    const auto onlyOne = [](const std::multimap<std::string, std::string> &values,
                            const std::string &key) -> const std::string * {
        return values.count(key) == 1 ? &values.find(key)->second : nullptr;
    };
    for (const TableRow &item : items) {
        if (analysisStop())
            return;
        const auto cell = [&](size_t column) -> const std::string & { return item[column]; };
        const std::string &rowId = cell(0);
        ReminderRecord record;
        record.title = cell(2);
        record.priority = priorityWord(cell(3));
        record.url = cell(4);
        record.completion = cell(5) != "-" ? completed : notCompleted;
        record.notes = cell(6);
        std::tie(record.dueDate, record.dueTime) = dayAndTime(formatAppleTime(cell(dueColumn)));
        record.list = cell(calendarColumn);
        if (const std::string *title = onlyOne(calendarTitles, cell(calendarColumn)))
            record.list = *title;
        if (record.list.find("DEFAULT") != std::string::npos)
            record.list = "D";
        if (cell(1) == "37")
            // The first change the table lists for the item, as a multimap keeps values of one key in their order.
            if (const auto change = alarmChanges.lower_bound(rowId);
                change != alarmChanges.end() && change->first == rowId)
                if (const std::string *title = onlyOne(alarmPlaces, change->second))
                    record.location = *title;
        if (record.location.empty())
            if (const std::string *alarm = onlyOne(alarms, rowId))
                if (const std::string *title = onlyOne(alarmPlaces, *alarm))
                    record.location = *title;
        record.location = replaceChar(record.location, '\n', ' ');
        record.modified = formatAppleTime(cell(modifiedColumn));
        m_records.push_back(std::move(record));
    }
}
