#pragma once

#include "recovery/wechat/records/wx_account.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

class BackupIndex;
class WxLsmDataStore;
class WxSessionDataStore;

/// The chat accounts of one scan, by user name. The map keeps alive the backup index that resolves its files and
/// the session stores its conversations point into, so that a later scan cannot pull them away.
class WxAccountMap
{
public:
    WxAccountMap(std::shared_ptr<const BackupIndex> index, std::shared_ptr<WxSessionDataStore> sessionData,
                 std::shared_ptr<WxLsmDataStore> lsmData);
    ~WxAccountMap();
    WxAccountMap(const WxAccountMap &) = delete;
    WxAccountMap &operator=(const WxAccountMap &) = delete;

    /// The account of a user name, made in place when it is new.
    WxAccount &account(const std::string &userName, bool *created = nullptr);
    [[nodiscard]] WxAccount *find(const std::string &userName);

    [[nodiscard]] std::map<std::string, WxAccount> &accounts() { return m_accounts; }
    [[nodiscard]] bool empty() const { return m_accounts.empty(); }
    [[nodiscard]] size_t size() const { return m_accounts.size(); }

    /// Given to every account made from now on.
    void setHeadImageLoader(std::function<void(WxContact &)> loader) { m_headImageLoader = std::move(loader); }

    [[nodiscard]] WxSessionDataStore &sessionData() { return *m_sessionData; }
    [[nodiscard]] WxLsmDataStore &lsmData() { return *m_lsmData; }

private:
    std::shared_ptr<const BackupIndex> m_index;
    std::shared_ptr<WxSessionDataStore> m_sessionData;
    std::shared_ptr<WxLsmDataStore> m_lsmData;
    std::function<void(WxContact &)> m_headImageLoader;
    // Declared last: accounts point into the stores and go first.
    std::map<std::string, WxAccount> m_accounts;
};

/// Frees a map handed over by a scan and sets the pointer to null; null is allowed.
void freeWxAccountMap(WxAccountMap *&map);
