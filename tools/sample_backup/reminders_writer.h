#pragma once

// The reminder stores of a sample backup.

#include "tools/sample_backup/sample_records.h"

#include <vector>

class BackupWriter;

/// Writes `count` reminders into two stores: one of the current layout, whose lists are named in a newer column, and
/// one of the earlier layout. Places and web addresses lie in rows of their own after their reminder. Returns them
/// by due time, those without one first.
std::vector<SampleReminder> writeReminders(BackupWriter &backup, int count);
