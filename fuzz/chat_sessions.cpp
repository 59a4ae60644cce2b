// The chat app's session files: the first byte picks a session-data file (one record) or a log-structured file
// (entries of key and record).

#include "fuzz/input_file.h"
#include "recovery/backup/backup_index.h"
#include "recovery/wechat/sessions/wx_lsm_data_store.h"
#include "recovery/wechat/sessions/wx_session_data_store.h"

namespace {

constexpr const char *accountHash = "0123456789abcdef0123456789abcdef";
const std::string accountFolder = std::string("Documents/") + accountHash + "/";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    BackupFileEntry entry;
    entry.storedPath = fuzz::writeInput(data + 1, size - 1);
    if (data[0] & 1) {
        entry.relativePath = accountFolder + "session/data/3f/0123456789abcdef0123456789abcd";
        WxSessionDataStore store;
        store.addFile(entry);
        (void)store.attach(accountHash, "wxid_owner");
    } else {
        entry.relativePath = accountFolder + "session/lsm_data/level0/000001.sst";
        WxLsmDataStore store;
        store.addFile(entry);
        (void)store.attach(accountHash, "wxid_owner");
    }
    return 0;
}
