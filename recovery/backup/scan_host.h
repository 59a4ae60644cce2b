#pragma once

#include <memory>

class BackupIndex;

/// What a scanner needs of the scan that runs it: the index of the backup being scanned. A scanner that keeps the
/// index beyond its run holds it through the shared pointer, so a later scan cannot pull it away.
class ScanHost
{
public:
    virtual ~ScanHost() = default;

    /// Null when the backup's catalogue could not be read.
    [[nodiscard]] virtual std::shared_ptr<BackupIndex> backupIndex() const = 0;
};
