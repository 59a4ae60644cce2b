#include "recovery/wechat/scan_wx.h"

#include "recovery/backup/backup_index.h"
#include "recovery/backup/scan_host.h"
#include "recovery/backup/scan_results/ri_tencent_wx.h"
#include "recovery/wechat/images/image_fetch_batch.h"
#include "recovery/wechat/profiles/wx_account_loaders.h"
#include "recovery/wechat/records/wx_account_map.h"
#include "recovery/wechat/records/wx_contact.h"
#include "recovery/wechat/records/wx_paths.h"
#include "recovery/wechat/sessions/wx_lsm_data_store.h"
#include "recovery/wechat/sessions/wx_session_data_store.h"

#include <memory>

ScanWx::ScanWx() : ScannerBase(ScannerKind::TencentWx)
{
    RI_TencentWx::setMapReleaser([](WxAccountMap *map) { freeWxAccountMap(map); });
}

bool ScanWx::run(int options, ScanHost *host)
{
    return ScannerBase::run(options, host) && scanAccounts();
}

bool ScanWx::scanAccounts()
{
    const std::shared_ptr<BackupIndex> index = host() ? host()->backupIndex() : nullptr;
    auto sessionData = std::make_shared<WxSessionDataStore>();
    auto lsmData = std::make_shared<WxLsmDataStore>();
    auto map = std::make_unique<WxAccountMap>(index, sessionData, lsmData);
    // Head pictures are fetched side by side while the scan goes on, and waited for once at its end. The accounts
    // keep the loader: the batch lives as long as they do.
    auto headImages = std::make_shared<ImageFetchBatch>(cancelFlag());
    if (m_headImageLoader)
        map->setHeadImageLoader(m_headImageLoader);
    else
        map->setHeadImageLoader([headImages](WxContact &contact) { contact.requestHeadImage(*headImages); });

    if (index) {
        for (const BackupFileEntry &entry : index->entries()) {
            if (entry.domain == wxAppDomain) {
                sessionData->addFile(entry);
                lsmData->addFile(entry);
                if (!loadAccountFromMmkv(entry, *map, cancelFlag()))
                    loadAccountFromArchive(entry, *map, cancelFlag());
            }
            if (cancelled())
                return false;
        }
        // Files are reached through their paths from here on.
        index->entries().clear();
    }

    for (auto &[userName, account] : map->accounts()) {
        account.sessionRecords = sessionData->attach(account.self.md5, userName);
        account.lsmRecords = lsmData->attach(account.self.md5, userName);
        account.cancel = &cancelFlag();
        account.recoverFtsRows();
        account.loadContacts();
        if (cancelled())
            return false;
    }

    headImages->wait();
    for (auto &[userName, account] : map->accounts()) {
        account.self.takeHeadImage(*headImages);
        for (auto &[peer, session] : account.sessions)
            session.contact.takeHeadImage(*headImages);
    }
    if (cancelled())
        return false;

    auto result = std::make_unique<RI_TencentWx>();
    result->setAccountMap(map.release());
    addResult(std::move(result));
    return true;
}
