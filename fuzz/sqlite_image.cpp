// A SQLite file as the carver maps it: header, freelist, b-tree pages, cells and overflow chains.

#include "fuzz/input_file.h"
#include "recovery/sqlite_recovery/database.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string path = fuzz::writeInput(data, size);
    SqliteRecovery::Database db;
    if (db.load(path)) {
        for (const SqliteRecovery::ByteRange &range : db.unusedRanges()) {
            // Every range the carver is handed must lie in the file.
            if (range.begin < 0 || range.end > db.fileSize() || range.begin >= range.end)
                __builtin_trap();
            (void)db.varintAt(range.begin);
            (void)db.pageType(db.pageOf(range.begin));
        }
    }
    (void)SqliteRecovery::unusedByteRanges(path);
    return 0;
}
