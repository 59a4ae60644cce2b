#pragma once

// The calendar events of a backup.

#include "recovery/backup/sqlite3_reader.h"

#include <map>
#include <string>
#include <utility>

/// One event as the calendar view shows it.
struct CalendarEventRecord : RecordHead {
    std::string summary;
    std::string description;
    std::string lastModified;
    std::string startDate;
    std::string endDate;
    /// The place, its lines joined by blanks.
    std::string location;
};

/// Reads the calendar's events, latest start first. No event is reported as deleted.
class Calendar final : public Sqlite3Reader<CalendarEventRecord>
{
public:
    explicit Calendar(const char *backupFolder);

private:
    void load() override;
    /// Fills the records, latest start first; false when the analysis was stopped first.
    bool queryEvents();
    void readLocations();
    /// An event's place: the address of its first location, or that location's title where it has no address.
    [[nodiscard]] std::string queryLocation(const std::string &rowId) const;

    /// The address and title of each event's first place, by the event's ROWID.
    std::map<std::string, std::pair<std::string, std::string>> m_locations;
};
