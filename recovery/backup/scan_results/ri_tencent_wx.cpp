#include "recovery/backup/scan_results/ri_tencent_wx.h"

#include <atomic>
#include <cstring>

namespace {

std::atomic<RI_TencentWx::MapReleaser> mapReleaser{nullptr};

} // namespace

void RI_TencentWx::serialize(ScanCursor &cursor) const
{
    serializeHead(cursor);
    static_assert(sizeof(std::int64_t) >= sizeof(std::intptr_t));
    cursor.writeInt64(static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(m_accountMap)));
}

void RI_TencentWx::deserialize(ScanCursor &cursor)
{
    deserializeHead(cursor);
    const std::int64_t address = cursor.readInt64();
    m_accountMap =
        cursor.failed() ? nullptr : reinterpret_cast<decltype(m_accountMap)>(static_cast<std::intptr_t>(address));
}

void RI_TencentWx::setMapReleaser(MapReleaser releaser)
{
    mapReleaser = releaser;
}

void RI_TencentWx::releaseAccountMap()
{
    if (m_accountMap && mapReleaser)
        mapReleaser.load()(m_accountMap);
    m_accountMap = nullptr;
}
