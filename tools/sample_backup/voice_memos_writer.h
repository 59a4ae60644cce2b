#pragma once

// The recordings of Voice Memos in a sample backup.

#include "tools/sample_backup/sample_records.h"

#include <vector>

class BackupWriter;

/// Writes `count` recordings and their audio files; one recording's file is missing, as when it lives only in iCloud.
/// Returns them newest first.
std::vector<SampleVoiceMemo> writeVoiceMemos(BackupWriter &backup, int count);
