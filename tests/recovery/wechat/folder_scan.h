#pragma once

// What a scan of a backup folder gives a scanner in the tests: the folder's index, as the scanner manager builds it.

#include "common/cversion.h"
#include "recovery/backup/backup_index.h"
#include "recovery/backup/scan_host.h"

#include <memory>
#include <string>

class FolderScan : public ScanHost
{
public:
    explicit FolderScan(const std::string &folder) : m_index(std::make_shared<BackupIndex>())
    {
        if (!m_index->load(CVersion("15.0"), folder))
            m_index.reset();
    }

    [[nodiscard]] std::shared_ptr<BackupIndex> backupIndex() const override { return m_index; }

private:
    std::shared_ptr<BackupIndex> m_index;
};
