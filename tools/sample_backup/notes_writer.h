#pragma once

// The note store of a sample backup, with its attachments.

#include "tools/sample_backup/sample_records.h"

#include <vector>

class BackupWriter;

/// Writes `count` notes of many sizes (a few bytes to tens of kilobytes, and one that compresses very well), one of
/// them locked, one in Recently Deleted and some with attachments. Returns them newest first. With `count` 0 the store
/// holds its account and folders alone.
std::vector<SampleNote> writeNotes(BackupWriter &backup, int count);
