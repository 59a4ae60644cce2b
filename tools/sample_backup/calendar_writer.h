#pragma once

// The calendar of a sample backup.

#include "tools/sample_backup/sample_records.h"

#include <vector>

class BackupWriter;

/// Writes `count` events in several calendars, with places given by address, by title alone or not at all. Returns
/// them latest start first.
std::vector<SampleEvent> writeCalendar(BackupWriter &backup, int count);
