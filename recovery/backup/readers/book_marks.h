#pragma once

// The browser bookmarks of a backup.

#include "recovery/backup/sqlite3_reader.h"

#include <string>

/// One bookmark as the bookmarks view shows it.
struct BookmarkRecord : RecordHead {
    std::string title;
    std::string url;
};

/// Reads the bookmarks in their table's order, folders left out. No bookmark is reported as deleted.
class BookMarks final : public Sqlite3Reader<BookmarkRecord>
{
public:
    explicit BookMarks(const char *backupFolder);

private:
    void load() override;
};
