#include "recovery/scan/scanner/scanner_manager.h"

#include "common/app_log.h"
#include "common/cversion.h"
#include "recovery/backup/backup_index.h"
#include "recovery/backup/scan_results/recovery_info_list.h"
#include "recovery/history/scan_history_store.h"
#include "recovery/scan/scan_buffer.h"
#include "recovery/wechat/scan_wx.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

ScannerManager::~ScannerManager()
{
    m_stop = true;
    {
        const std::lock_guard lock(m_mutex);
        if (m_current)
            m_current->cancel();
    }
    if (m_thread.joinable())
        m_thread.join();
}

int ScannerManager::startScan(const ScanHistoryRecord &record, int options, const ScannerKindList &kinds,
                              Completion completion)
{
    joinFinishedThread();
    m_stop = false;
    m_handedOver = false;
    m_running = true;
    Task task{record.FullPath, record.ProductVersion, options, kinds, std::move(completion)};
    try {
        m_thread = std::thread(&ScannerManager::scanThread, this, std::move(task));
    } catch (...) {
        m_running = false;
        throw;
    }
    return 0;
}

void ScannerManager::joinFinishedThread()
{
    // A thread that has cleared its running flag has nothing left to do but end.
    if (m_thread.joinable())
        m_thread.join();
}

bool ScannerManager::stopAndWait()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
        if (m_current)
            m_current->cancel();
    }
    if (m_running) {
        m_waiter = QAbstractEventDispatcher::instance();
        while (m_running)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        m_waiter = nullptr;
        joinFinishedThread();
    }
    const std::lock_guard lock(m_mutex);
    return !m_handedOver;
}

std::shared_ptr<BackupIndex> ScannerManager::backupIndex() const
{
    const std::lock_guard lock(m_mutex);
    return m_index;
}

void ScannerManager::scanThread(Task task)
{
    char *buffer = nullptr;
    try {
        buffer = runScanners(task);
    } catch (const std::exception &failure) {
        logError("The chat scan failed: %s", failure.what());
    } catch (...) {
        logError("The chat scan failed");
    }
    bool handOver = false;
    {
        // Against the stop: either it came first and nothing is delivered, or the caller is told it came too late.
        const std::lock_guard lock(m_mutex);
        handOver = !m_stop;
        m_handedOver = handOver;
    }
    if (handOver) {
        task.completion(buffer);
    } else if (buffer) {
        discardScanResultBuffer(buffer, scanBufferSize(buffer));
        scanFreeBuffer(buffer);
    }
    // Last: once the flag is clear, the GUI thread may start the next scan or tear the manager down.
    m_running = false;
    if (QAbstractEventDispatcher *waiter = m_waiter)
        waiter->wakeUp();
}

char *ScannerManager::runScanners(const Task &task)
{
    loadBackupIndex(task.folder, task.iosVersion);
    if (!backupIndex() || m_stop)
        return nullptr;

    RecoveryInfoList collected;
    struct Discard {
        RecoveryInfoList &records;
        ~Discard() { discardScanResults(records); }
    } discardOnExit{collected};

    for (std::uint32_t i = 0; i < std::min(task.kinds.count, ScannerKindList::capacity); ++i) {
        std::unique_ptr<ScannerBase> scanner = makeScanner(task.kinds.kinds[i]);
        if (!scanner)
            continue;
        {
            // A stop that came before the scanner existed reaches it here; a later one through `m_current`.
            const std::lock_guard lock(m_mutex);
            m_current = scanner.get();
            if (m_stop)
                scanner->cancel();
        }
        struct Forget {
            ScannerManager &manager;
            ~Forget()
            {
                const std::lock_guard lock(manager.m_mutex);
                manager.m_current = nullptr;
            }
        } forgetOnExit{*this};
        if (scanner->run(task.options, this)) {
            RecoveryInfoList results = scanner->takeResults();
            std::move(results.begin(), results.end(), std::back_inserter(collected));
        }
        if (m_stop)
            return nullptr;
    }

    const size_t length = scanResultBufferLength(collected);
    char *buffer = allocateScanBuffer(length);
    if (!writeScanResultBuffer(collected, buffer, length)) {
        scanFreeBuffer(buffer);
        return nullptr;
    }
    // The buffer carries the records' maps from here on.
    collected.clear();
    return buffer;
}

std::unique_ptr<ScannerBase> ScannerManager::makeScanner(std::uint16_t kind)
{
    if (kind == static_cast<std::uint16_t>(ScannerKind::TencentWx))
        return std::make_unique<ScanWx>();
    return nullptr;
}

void ScannerManager::loadBackupIndex(const std::string &folder, const std::string &iosVersion)
{
    auto index = std::make_shared<BackupIndex>();
    // A damaged catalogue keeps what it could give, even nothing: the scan then finds no account, and the analysis
    // goes on and tells of the damage.
    if (!index->load(CVersion(iosVersion), folder) && !index->damaged())
        index.reset();
    const std::lock_guard lock(m_mutex);
    m_index = std::move(index);
}
