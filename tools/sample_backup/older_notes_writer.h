#pragma once

// The older notes database, which phones upgraded from early iOS versions may still keep.

#include "tools/sample_backup/sample_records.h"

#include <vector>

class BackupWriter;

/// Writes a few notes with HTML bodies, one with an attached picture. Returns them newest first, their bodies as plain
/// text: each run of "<div>", "</div>" and "<br>" a line feed (none at either end), an attachment's object "[obj]"
/// and a line feed.
std::vector<SampleNote> writeOlderNotes(BackupWriter &backup);
