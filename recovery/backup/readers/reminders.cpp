#include "recovery/backup/readers/reminders.h"

#include "common/analysis_stop_flag.h"
#include "recovery/backup/readers/manifest_rows.h"
#include "recovery/backup/readers/reader_files.h"

#include <algorithm>

namespace {

constexpr size_t storeItemColumns = 9;
constexpr size_t calendarItemColumns = 10;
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

// A reminder kept in the calendar is an item that is no event: no ordinary event (type 2) of either filter.
constexpr const char *dueOrderedItems =
    "(sequence_num = 2 OR end_date IS NULL) AND entity_type IS NOT 2 ORDER BY due_date";
constexpr const char *thirdCalendarItems = "calendar_id = 3 AND entity_type IS NOT 2 ORDER BY last_modified";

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
            if (analysisStopFlag)
                return;
            // A store that cannot be read costs only its own reminders.
            if (openBackupFile(store))
                readStore();
            close();
        }
        std::ranges::stable_sort(m_records, compareReminders);
    }
    if (!analysisStopFlag)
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

std::vector<std::pair<std::string, std::string>> Reminders::queryListNames(bool &newStoreColumns)
{
    newStoreColumns = false;
    std::vector<std::string> cells =
        query("SELECT Z_PK, ZNAME1 FROM ZREMCDOBJECT WHERE ZNAME1 IS NOT NULL AND ZLASTMODIFIEDDATE IS NULL");
    if (cells.empty())
        cells = query("SELECT Z_PK, ZTITLE1 FROM ZREMCDOBJECT WHERE ZTITLE1 IS NOT NULL AND ZLASTMODIFIEDDATE IS NULL");
    if (cells.empty()) {
        cells = query("SELECT Z_PK, ZNAME2 FROM ZREMCDOBJECT WHERE ZNAME2 IS NOT NULL AND ZLASTMODIFIEDDATE IS NULL");
        newStoreColumns = true;
    }
    std::vector<std::pair<std::string, std::string>> lists;
    for (size_t cell = 0; cell + 1 < cells.size(); cell += 2)
        lists.emplace_back(cells[cell], cells[cell + 1]);
    return lists;
}

std::vector<Reminders::StoreItem> Reminders::queryStoreItems(bool newStoreColumns)
{
    const std::string created = newStoreColumns ? "ZCREATIONDATE1" : "ZCREATIONDATE";
    const std::vector<std::string> cells =
        query("SELECT " + created +
              ", ZLIST, ZDUEDATE, ZPRIORITY, ZCOMPLETIONDATE, ZADDRESS, ZNOTES, ZTITLE1, ZURL "
              "FROM ZREMCDOBJECT WHERE ZADDRESS IS NOT NULL OR ZTITLE1 IS NOT NULL OR ZURL IS "
              "NOT NULL");
    std::vector<StoreItem> items;
    for (size_t row = 0; row + storeItemColumns <= cells.size(); row += storeItemColumns) {
        const auto cell = [&](size_t column) -> const std::string & { return cells[row + column]; };
        if (isValue(cell(0))) {
            StoreItem item;
            item.record.title = cell(7);
            item.record.notes = cell(6);
            item.list = cell(1);
            item.record.priority = priorityWord(cell(3));
            std::tie(item.record.dueDate, item.record.dueTime) = dayAndTime(formatAppleTime(cell(2)));
            item.record.completion = cell(4).size() >= shortestCompletionDate ? completed : notCompleted;
            items.push_back(std::move(item));
        } else if (items.empty()) {
            // An address or a link belongs to the reminder before it; one ahead of every reminder belongs to none.
            continue;
        } else if (isValue(cell(5))) {
            items.back().address += cell(5);
        } else if (isValue(cell(8))) {
            items.back().record.url += cell(8);
        }
    }
    return items;
}

void Reminders::readStore()
{
    bool newStoreColumns = false;
    const std::vector<std::pair<std::string, std::string>> lists = queryListNames(newStoreColumns);
    if (lists.empty() || analysisStopFlag)
        return;
    for (StoreItem &item : queryStoreItems(newStoreColumns)) {
        if (analysisStopFlag)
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

std::vector<std::string> Reminders::queryLegacyItemIds()
{
    const std::string columns = "SELECT ROWID, modified_properties, summary, priority, url, completion_date, "
                                "description, due_date, calendar_id, last_modified FROM CalendarItem WHERE ";
    std::vector<std::string> cells = query(columns + dueOrderedItems);
    m_firstFilter = !cells.empty();
    if (!m_firstFilter)
        cells = query(columns + thirdCalendarItems);
    return cells;
}

void Reminders::loadLegacyItems(const std::vector<std::string> &cells)
{
    for (size_t row = 0; row + calendarItemColumns <= cells.size(); row += calendarItemColumns) {
        if (analysisStopFlag)
            return;
        const auto cell = [&](size_t column) -> const std::string & { return cells[row + column]; };
        const std::string &rowId = cell(0);
        ReminderRecord record;
        record.title = cell(2);
        record.priority = priorityWord(cell(3));
        record.url = cell(4);
        record.completion = cell(5) != "-" ? completed : notCompleted;
        record.notes = cell(6);
        std::tie(record.dueDate, record.dueTime) = dayAndTime(formatAppleTime(cell(7)));
        record.list = cell(8);
        if (const auto title = query("SELECT title FROM Calendar WHERE ROWID = ?", {keyValue(cell(8))});
            title.size() == 1)
            record.list = title.front();
        if (record.list.find("DEFAULT") != std::string::npos)
            record.list = "D";
        const auto alarm = query("SELECT ROWID FROM Alarm WHERE calendaritem_owner_id = ?", {keyValue(rowId)});
        if (cell(1) == "37") {
            const auto change =
                query("SELECT record FROM AlarmChanges WHERE calendaritem_owner_id = ?", {keyValue(rowId)});
            if (!change.empty())
                if (const auto title =
                        query("SELECT title FROM Location WHERE alarm_owner_id = ?", {keyValue(change.front())});
                    title.size() == 1)
                    record.location = title.front();
        }
        if (record.location.empty() && alarm.size() == 1)
            if (const auto title =
                    query("SELECT title FROM Location WHERE alarm_owner_id = ?", {keyValue(alarm.front())});
                title.size() == 1)
                record.location = title.front();
        record.location = replaceChar(record.location, '\n', ' ');
        record.modified = formatAppleTime(cell(9));
        m_records.push_back(std::move(record));
    }
}
