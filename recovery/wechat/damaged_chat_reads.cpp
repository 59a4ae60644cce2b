#include "recovery/wechat/damaged_chat_reads.h"

#include <atomic>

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
