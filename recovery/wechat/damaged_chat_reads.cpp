#include "recovery/wechat/damaged_chat_reads.h"

#include "common/analysis_stop_flag.h"
#include "recovery/backup/sqlite_db.h"
#include "recovery/sqlite_recovery/database.h"

#include <atomic>
#include <fstream>
#include <string_view>

namespace {

// Chat scans run on their own thread while the window reads the count.
std::atomic<int> damagedReads = 0;

} // namespace

void countDamagedChatRead()
{
    // A read left behind by its analysis, as a scan that a hung disk held ends, would count in the next one.
    if (!analysisStop())
        ++damagedReads;
}

int damagedChatReadCount()
{
    return damagedReads;
}

bool countUnopenedChatDatabase(const std::string &path)
{
    static constexpr std::string_view header{"SQLite format 3\0", 16};
    std::string start(header.size(), '\0');
    std::ifstream file(path, std::ios::binary);
    // Behind a damaged header, the file is a database where its pages still begin with the schema's.
    const bool beginsAsDatabase =
        file.read(start.data(), static_cast<std::streamsize>(start.size())) && start == header;
    SqliteRecovery::Database pages;
    if (!beginsAsDatabase && !(pages.readWholeSqliteFile(path) && pages.schemaPageReads()))
        return false;
    countDamagedChatRead();
    return true;
}

bool openChatDatabase(SqliteDb &db, const std::string &path)
{
    if (!db.open(path))
        return false;
    if (db.fileDamaged())
        countDamagedChatRead();
    return true;
}
