#pragma once

// The calendar of a sample backup.

#include "tools/sample_backup/sample_records.h"

#include <vector>

class BackupWriter;

struct CalendarContents {
    std::vector<SampleEvent> events;       ///< Latest start first.
    std::vector<SampleReminder> reminders; ///< By due time.
};

/// Writes `events` events in several calendars, with places given by address, by title alone or not at all, and
/// `reminders` reminders as calendar items, as phones kept them before the reminder stores.
CalendarContents writeCalendar(BackupWriter &backup, int events, int reminders);
