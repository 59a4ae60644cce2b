#include "recovery/backup/scan_results/ri_tencent_wx.h"

#include <atomic>
#include <cstring>

namespace {

std::atomic<RI_TencentWx::MapReleaser> mapReleaser{nullptr};

} // namespace

void RI_TencentWx::serialize(ScanCursor &cursor) const
{
    serializeHead(cursor);
    std::int64_t address = 0;
    static_assert(sizeof address >= sizeof m_accountMap);
    std::memcpy(&address, &m_accountMap, sizeof m_accountMap);
    cursor.writeInt64(address);
}

void RI_TencentWx::deserialize(ScanCursor &cursor)
{
    deserializeHead(cursor);
    const std::int64_t address = cursor.readInt64();
    m_accountMap = nullptr;
    if (!cursor.failed())
        std::memcpy(&m_accountMap, &address, sizeof m_accountMap);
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
