#pragma once

// The call log of a sample backup.

#include "tools/sample_backup/sample_people.h"
#include "tools/sample_backup/sample_records.h"

#include <vector>

class BackupWriter;

/// Writes `count` calls with the people's numbers, in the forms a call log holds them, and with strangers' numbers.
/// Returns them newest first, each named as the address book names its number.
std::vector<SampleCall> writeCallHistory(BackupWriter &backup, const std::vector<SamplePerson> &people, int count);
