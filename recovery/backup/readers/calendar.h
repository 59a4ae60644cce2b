#pragma once

// The calendar events of a backup.

#include "recovery/backup/sqlite3_reader.h"

#include <string>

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
    [[nodiscard]] std::string queryLocation(const std::string &rowId);
};
