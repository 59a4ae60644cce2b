#include "recovery/backup/readers/calendar.h"

#include "common/analysis_stop_flag.h"
#include "recovery/backup/readers/reader_files.h"

namespace {

constexpr size_t eventColumns = 6;

} // namespace

Calendar::Calendar(const char *backupFolder)
{
    start(backupFolder);
}

void Calendar::load()
{
    if (!openBackupFile(readerFiles::calendar))
        return;
    const std::vector<std::string> cells =
        query("SELECT summary, description, last_modified, start_date, end_date, ROWID FROM CalendarItem WHERE "
              "entity_type = 2 ORDER BY start_date DESC");
    for (size_t row = 0; row + eventColumns <= cells.size(); row += eventColumns) {
        if (analysisStopFlag)
            return;
        CalendarEventRecord event;
        event.summary = cells[row];
        event.description = cells[row + 1];
        event.lastModified = formatAppleTime(cells[row + 2]);
        event.startDate = formatAppleTime(cells[row + 3]);
        event.endDate = formatAppleTime(cells[row + 4]);
        event.location = replaceChar(queryLocation(cells[row + 5]), '\n', ' ');
        m_records.push_back(std::move(event));
    }
    finish();
}

std::string Calendar::queryLocation(const std::string &rowId)
{
    const std::vector<std::string> address =
        query("SELECT address FROM Location WHERE item_owner_id = ?", {keyValue(rowId)});
    if (!address.empty() && address.front() != "-")
        return address.front();
    const std::vector<std::string> title =
        query("SELECT title FROM Location WHERE item_owner_id = ?", {keyValue(rowId)});
    return title.empty() ? std::string() : title.front();
}
