#include "recovery/wechat/sessions/wx_session_data_store.h"

#include "platform/whole_file.h"
#include "recovery/backup/backup_index.h"
#include "recovery/wechat/records/wx_paths.h"

namespace {

// "Documents/" + 32 + "/" + "session/data/" + 2 + "/" + 30
constexpr size_t sessionPathLength = 89;
constexpr size_t sessionFolderOffset = 43;
constexpr std::string_view sessionFolder = "session/data/";
constexpr size_t subFolderEnd = 58;

} // namespace

void WxSessionDataStore::addFile(const BackupFileEntry &entry)
{
    const std::string &path = entry.relativePath;
    if (path.size() != sessionPathLength ||
        path.compare(sessionFolderOffset, sessionFolder.size(), sessionFolder) != 0 || path[subFolderEnd] != '/')
        return;
    const std::string accountMd5 = wxAccountMd5FromPath(path);
    if (accountMd5.empty())
        return;
    loadFile(m_accounts[accountMd5], entry.storedPath);
}

void WxSessionDataStore::loadFile(WxSessionRecordMap &records, const std::string &storedPath)
{
    const std::optional<std::string> bytes = readFileBytes(storedPath);
    if (!bytes || static_cast<std::int64_t>(bytes->size()) <= WxSessionRecord::trailerSize)
        return;
    WxSessionRecord record;
    if (record.parse(*bytes))
        records.try_emplace(record.contact.userName, std::move(record));
}

WxSessionRecordMap *WxSessionDataStore::attach(const std::string &accountMd5, const std::string &accountUserName)
{
    const auto account = m_accounts.find(accountMd5);
    if (account == m_accounts.end())
        return nullptr;
    for (auto &[userName, record] : account->second)
        record.setDirection(accountUserName);
    return &account->second;
}
