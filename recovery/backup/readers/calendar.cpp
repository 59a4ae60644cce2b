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
    if (queryEvents())
        finish();
}

bool Calendar::queryEvents()
{
    const std::vector<std::string> cells =
        query("SELECT summary, description, last_modified, start_date, end_date, ROWID FROM CalendarItem WHERE "
              "entity_type = 2 ORDER BY start_date DESC");
    readLocations();
    for (size_t row = 0; row + eventColumns <= cells.size(); row += eventColumns) {
        if (analysisStopFlag)
            return false;
        CalendarEventRecord event;
        event.summary = cells[row];
        event.description = cells[row + 1];
        event.lastModified = formatAppleTime(cells[row + 2]);
        event.startDate = formatAppleTime(cells[row + 3]);
        event.endDate = formatAppleTime(cells[row + 4]);
        event.location = replaceChar(queryLocation(cells[row + 5]), '\n', ' ');
        m_records.push_back(std::move(event));
    }
    return true;
}

void Calendar::readLocations()
{
    const std::vector<std::string> cells = query("SELECT item_owner_id, address, title FROM Location ORDER BY ROWID");
    for (size_t cell = 0; cell + 2 < cells.size(); cell += 3)
        m_locations.try_emplace(cells[cell], cells[cell + 1], cells[cell + 2]);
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
