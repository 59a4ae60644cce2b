#include "recovery/wechat/records/wx_account_map.h"

#include "recovery/wechat/sessions/wx_lsm_data_store.h"
#include "recovery/wechat/sessions/wx_session_data_store.h"

WxAccountMap::WxAccountMap(std::shared_ptr<const BackupIndex> index, std::shared_ptr<WxSessionDataStore> sessionData,
                           std::shared_ptr<WxLsmDataStore> lsmData)
    : m_index(std::move(index)), m_sessionData(std::move(sessionData)), m_lsmData(std::move(lsmData))
{
}

WxAccountMap::~WxAccountMap() = default;

WxAccount &WxAccountMap::account(const std::string &userName, bool *created)
{
    const auto [found, inserted] = m_accounts.try_emplace(userName, userName, m_index);
    if (inserted)
        found->second.loadHeadImage = m_headImageLoader;
    if (created)
        *created = inserted;
    return found->second;
}

WxAccount *WxAccountMap::find(const std::string &userName)
{
    const auto found = m_accounts.find(userName);
    return found == m_accounts.end() ? nullptr : &found->second;
}

void freeWxAccountMap(WxAccountMap *&map)
{
    delete map;
    map = nullptr;
}
