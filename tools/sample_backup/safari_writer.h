#pragma once

// The Safari bookmarks of a sample backup.

#include "tools/sample_backup/sample_records.h"

#include <vector>

class BackupWriter;

/// Writes the bookmark folders and `count` bookmarks among them; returns the bookmarks in table order.
std::vector<SampleBookmark> writeSafariBookmarks(BackupWriter &backup, int count);
