#include "recovery/backup/readers/calendar.h"

#include "common/analysis_stop_flag.h"
#include "recovery/backup/readers/reader_files.h"
#include "recovery/backup/readers/table_rows.h"

namespace {

constexpr size_t startColumn = 3;
constexpr size_t rowIdColumn = 5;
constexpr size_t entityTypeColumn = 6;
constexpr const char *eventType = "2";

} // namespace

Calendar::Calendar(const char *backupFolder)
{
    start(backupFolder);
}

void Calendar::load()
{
    if (!openBackupFile(readerFiles::calendar))
        return;
    if (queryEvents())
        finish();
}

bool Calendar::queryEvents()
{
    std::vector<TableRow> rows = storeRows(
        "CalendarItem", {"summary", "description", "last_modified", "start_date", "end_date", "ROWID", "entity_type"});
    // Events are the items of type 2; latest start first, those of one start as the calendar's index of starts gives
    // them.
    std::erase_if(rows, [](const TableRow &row) { return compareCells(row[entityTypeColumn], eventType) != 0; });
    orderRows(rows, {{startColumn, true}, {rowIdColumn, true}});
    readLocations();
    for (const TableRow &row : rows) {
        if (analysisStop())
            return false;
        CalendarEventRecord event;
        event.summary = row[0];
        event.description = row[1];
        event.lastModified = formatAppleTime(row[2]);
        event.startDate = formatAppleTime(row[startColumn]);
        event.endDate = formatAppleTime(row[4]);
        event.location = replaceChar(queryLocation(row[rowIdColumn]), '\n', ' ');
        m_records.push_back(std::move(event));
    }
    return true;
}

void Calendar::readLocations()
{
    std::vector<TableRow> rows = storeRows("Location", {"item_owner_id", "address", "title", "ROWID"});
    orderRows(rows, {{3}});
    for (TableRow &row : rows)
        m_locations.try_emplace(std::move(row[0]), std::move(row[1]), std::move(row[2]));
}

std::string Calendar::queryLocation(const std::string &rowId) const
{
    // An event's first place: its address, or where it has none, its title.
    const auto found = m_locations.find(rowId);
    if (found == m_locations.end())
        return {};
    const auto &[address, title] = found->second;
    return address != "-" ? address : title;
}
