#pragma once

#include "recovery/wechat/sessions/wx_session_record.h"

#include <map>
#include <string>

struct BackupFileEntry;

/// The records of the session-data files ("session/data/" of an account's folder): one record per peer and
/// account, the first read for a peer staying.
class WxSessionDataStore
{
public:
    /// Reads the entry's stored file when its path has the shape of a session-data file.
    void addFile(const BackupFileEntry &entry);

    /// The account's records, each with its direction set for the account's owner; null when it has none.
    WxSessionRecordMap *attach(const std::string &accountMd5, const std::string &accountUserName);

private:
    static void loadFile(WxSessionRecordMap &records, const std::string &storedPath);

    std::map<std::string, WxSessionRecordMap> m_accounts;
};
