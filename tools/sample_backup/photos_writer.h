#pragma once

// The camera roll of a sample backup: its photo library and the stored pictures and movies.

#include "tools/sample_backup/sample_records.h"

#include <vector>

class BackupWriter;

/// Writes `photos` photos and `videos` videos over many days: in the camera-roll folders, in the iCloud library's
/// folders and in shared albums, some without their full-size file or thumbnail, some in the trash. Returns them
/// newest first.
std::vector<SampleMedia> writePhotos(BackupWriter &backup, int photos, int videos);
