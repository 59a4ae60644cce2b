#include "recovery/backup/readers/book_marks.h"

#include "common/analysis_stop_flag.h"
#include "recovery/backup/readers/reader_files.h"
#include "recovery/backup/readers/table_rows.h"

namespace {

constexpr const char *folderType = "1";

} // namespace

BookMarks::BookMarks(const char *backupFolder)
{
    start(backupFolder);
}

void BookMarks::load()
{
    if (!openBackupFile(readerFiles::bookmarks))
        return;
    std::vector<TableRow> rows = storeRows("bookmarks", {"title", "url", "type", "ROWID"});
    // Rows of type 1 are folders, and a row without a type is no bookmark.
    std::erase_if(rows,
                  [](const TableRow &row) { return isNullCell(row[2]) || compareCells(row[2], folderType) == 0; });
    if (rows.empty() || analysisStop())
        return;
    orderRows(rows, {{3}});
    for (TableRow &row : rows) {
        if (analysisStop())
            return;
        BookmarkRecord bookmark;
        bookmark.title = std::move(row[0]);
        bookmark.url = std::move(row[1]);
        m_records.push_back(std::move(bookmark));
    }
    finish();
}
