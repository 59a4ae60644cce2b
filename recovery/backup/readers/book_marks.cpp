#include "recovery/backup/readers/book_marks.h"

#include "common/analysis_stop_flag.h"
#include "recovery/backup/readers/reader_files.h"

namespace {

constexpr size_t bookmarkColumns = 2;

} // namespace

BookMarks::BookMarks(const char *backupFolder)
{
    start(backupFolder);
}

void BookMarks::load()
{
    if (!openBackupFile(readerFiles::bookmarks))
        return;
    const std::vector<std::string> cells = query("SELECT title, url FROM bookmarks WHERE type != 1");
    if (cells.empty() || analysisStopFlag || !checkShape(cells, bookmarkColumns))
        return;
    for (size_t row = 0; row < cells.size(); row += bookmarkColumns) {
        if (analysisStopFlag)
            return;
        BookmarkRecord bookmark;
        bookmark.title = cells[row];
        bookmark.url = cells[row + 1];
        m_records.push_back(std::move(bookmark));
    }
    finish();
}
