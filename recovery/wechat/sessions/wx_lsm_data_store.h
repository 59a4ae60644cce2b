#pragma once

#include "recovery/wechat/sessions/wx_session_record.h"

#include <map>
#include <string>

struct BackupFileEntry;

/// The records of the log-structured session files ("session/lsm_data/level..."): per account, peer and local
/// message ID, the first read for an ID staying.
class WxLsmDataStore
{
public:
    /// Reads the entry's stored file when its path lies in a level folder of an account's lsm data.
    void addFile(const BackupFileEntry &entry);

    /// The account's records, each with its direction set for the account's owner; null when it has none.
    WxLsmRecordMap *attach(const std::string &accountMd5, const std::string &accountUserName);

private:
    static void loadFile(WxLsmRecordMap &records, const std::string &storedPath);
    static void insertRecord(WxLsmRecordMap &records, const std::string &key, WxSessionRecord record);

    std::map<std::string, WxLsmRecordMap> m_accounts;
};

/// The account hash of an lsm file's relative path, or empty for any other path.
[[nodiscard]] std::string lsmAccountMd5FromPath(const std::string &relativePath);
