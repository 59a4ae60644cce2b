#include "tools/inspect_backup/chat_scan.h"

#include "recovery/backup/backup_index.h"
#include "recovery/backup/scan_host.h"
#include "recovery/backup/scan_results/ri_tencent_wx.h"
#include "recovery/wechat/scan_wx.h"

namespace {

class FolderScan : public ScanHost
{
public:
    explicit FolderScan(const InspectOptions &options) : m_index(std::make_shared<BackupIndex>())
    {
        if (!m_index->load(CVersion(options.iosVersion), options.folder))
            m_index.reset();
    }

    [[nodiscard]] std::shared_ptr<BackupIndex> backupIndex() const override { return m_index; }

private:
    std::shared_ptr<BackupIndex> m_index;
};

} // namespace

RecoveryInfoList scanChatResults(const InspectOptions &options)
{
    FolderScan host(options);
    ScanWx scanner;
    scanner.setHeadImageLoader([](WxContact &) {});
    if (!scanner.run(0, &host))
        return {};
    return scanner.takeResults();
}

std::vector<std::unique_ptr<WxAccountMap>> scanChats(const InspectOptions &options)
{
    std::vector<std::unique_ptr<WxAccountMap>> maps;
    for (auto &result : scanChatResults(options)) {
        if (result->type != RecoveryInfoType::TencentWx)
            continue;
        if (std::unique_ptr<WxAccountMap> map(static_cast<RI_TencentWx &>(*result).accountMap()); map)
            maps.push_back(std::move(map));
    }
    return maps;
}
