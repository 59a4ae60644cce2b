#include "recovery/wechat/damaged_chat_reads.h"

#include "recovery/backup/sqlite_db.h"

#include <atomic>
#include <fstream>
#include <string_view>

namespace {

// Chat scans run on their own thread while the window reads the count.
std::atomic<int> damagedReads = 0;

} // namespace

void countDamagedChatRead()
{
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
    if (!file.read(start.data(), static_cast<std::streamsize>(start.size())) || start != header)
        return false;
    countDamagedChatRead();
    return true;
}

bool openChatDatabase(SqliteDb &db, const std::string &path)
{
    if (!db.open(path))
        return false;
    if (db.logDamaged())
        countDamagedChatRead();
    return true;
}
