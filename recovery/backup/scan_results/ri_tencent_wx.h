#pragma once

#include "recovery/backup/scan_results/recovery_info_base.h"

class WxAccountMap;

/// The chat scan's result: the accounts it found. In the buffer the map travels as its address, so a buffer is only
/// meaningful inside the process that wrote it. The record does not own the map; whoever reads it takes it over.
class RI_TencentWx : public RecoveryInfoBase
{
public:
    /// Frees a map that a discarded buffer still carries; the chat engine registers it.
    using MapReleaser = void (*)(WxAccountMap *map);

    RI_TencentWx() : RecoveryInfoBase(RecoveryInfoType::TencentWx, defaultFlags) {}

    void serialize(ScanCursor &cursor) const override;
    void deserialize(ScanCursor &cursor) override;

    void setAccountMap(WxAccountMap *map) { m_accountMap = map; }
    [[nodiscard]] WxAccountMap *accountMap() const { return m_accountMap; }

    static void setMapReleaser(MapReleaser releaser);
    /// Frees the map through the registered releaser and forgets it.
    void releaseAccountMap();

private:
    WxAccountMap *m_accountMap = nullptr;
};
