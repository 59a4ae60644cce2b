#pragma once

#include "recovery/backup/scan_results/recovery_info_list.h"

#include <atomic>
#include <utility>

class ScanHost;

/// The kinds of scanner a scan request can list.
enum class ScannerKind : int {
    TencentWx = 3,
};

/// One scanner of a backup: run once on the scan thread, it leaves its results for the scan to collect. The GUI
/// thread may cancel it while it runs.
class ScannerBase
{
public:
    explicit ScannerBase(ScannerKind kind) : m_kind(kind) {}
    virtual ~ScannerBase() = default;
    ScannerBase(const ScannerBase &) = delete;
    ScannerBase &operator=(const ScannerBase &) = delete;

    /// Keeps the options and the host; a scanner calls this first and goes on when it is true. A cancel that came
    /// before the run stays, so a stop is never lost. True when the scan produced results, false when it was
    /// cancelled or failed.
    virtual bool run(int options, ScanHost *host);

    /// Asks the running scan to stop at its next check; from any thread.
    void cancel() { m_cancel = true; }
    [[nodiscard]] bool cancelled() const { return m_cancel; }
    [[nodiscard]] const std::atomic<bool> &cancelFlag() const { return m_cancel; }

    [[nodiscard]] ScannerKind kind() const { return m_kind; }
    [[nodiscard]] int options() const { return m_options; }
    [[nodiscard]] ScanHost *host() const { return m_host; }

    /// Moves the results out, in their order; the scanner's list is left empty.
    [[nodiscard]] RecoveryInfoList takeResults() { return std::exchange(m_results, {}); }

protected:
    void addResult(std::unique_ptr<RecoveryInfoBase> result) { m_results.push_back(std::move(result)); }

private:
    ScannerKind m_kind;
    RecoveryInfoList m_results;
    int m_options = 0;
    ScanHost *m_host = nullptr;
    std::atomic<bool> m_cancel = false;
};
