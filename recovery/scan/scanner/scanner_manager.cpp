#include "recovery/scan/scanner/scanner_manager.h"

#include "common/analysis_stop_flag.h"
#include "common/app_log.h"
#include "common/cversion.h"
#include "recovery/backup/backup_index.h"
#include "recovery/backup/scan_results/recovery_info_list.h"
#include "recovery/history/scan_history_store.h"
#include "recovery/scan/scan_buffer.h"
#include "recovery/wechat/scan_wx.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimer>

ScannerManager::~ScannerManager()
{
    stopWaitingForNone();
    // A stopped scan delivers nothing and holds what it reads: one that a hung disk holds is left to end by itself.
    for (auto &[run, thread] : m_left) {
        stop(*run);
        thread.detach();
    }
}

int ScannerManager::startScan(const ScanHistoryRecord &record, int options, const ScannerKindList &kinds,
                              Completion completion)
{
    joinFinishedThreads();
    auto run = std::make_shared<Run>();
    run->folder = record.FullPath;
    Task task{record.FullPath, record.ProductVersion, options, kinds, std::move(completion)};
    m_thread = std::thread(&ScannerManager::scanThread, run, std::move(task));
    m_run = std::move(run);
    return 0;
}

void ScannerManager::joinFinishedThreads()
{
    // A scan still running that nobody stopped is waited for, as one scan runs at a time; one stopped, even while
    // its stop still waits for it, delivers nothing and is left to end by itself.
    if (m_thread.joinable()) {
        if (m_run->stop && m_run->running)
            m_left.emplace_back(m_run, std::move(m_thread));
        else
            m_thread.join();
    }
    joinEndedLeftScans();
}

void ScannerManager::joinEndedLeftScans()
{
    std::erase_if(m_left, [](std::pair<std::shared_ptr<Run>, std::thread> &left) {
        if (left.first->running)
            return false;
        left.second.join();
        return true;
    });
}

std::vector<std::string> ScannerManager::heldBackups()
{
    joinEndedLeftScans();
    std::vector<std::string> folders;
    for (const auto &[run, thread] : m_left)
        folders.push_back(run->folder);
    return folders;
}

void ScannerManager::stop(Run &run)
{
    const std::lock_guard lock(run.mutex);
    run.stop = true;
    if (run.current)
        run.current->cancel();
}

bool ScannerManager::stopAndWait()
{
    if (!m_run)
        return true;
    // The wait lets the window's events run, and one of them may start the next scan.
    const std::shared_ptr<Run> stopped = m_run;
    // A scan stopped before and left to the disk has had its wait.
    const bool waitedFor = stopped->stop && !m_thread.joinable();
    stop(*stopped);
    if (stopped->running && !waitedFor) {
        stopped->waiter = QAbstractEventDispatcher::instance();
        // The timer only wakes the wait at its limit.
        QTimer limit;
        limit.setSingleShot(true);
        limit.start(stopWait);
        while (stopped->running && limit.isActive())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        stopped->waiter = nullptr;
    }
    if (m_run == stopped && m_thread.joinable()) {
        if (stopped->running)
            m_left.emplace_back(stopped, std::move(m_thread));
        else
            m_thread.join();
    }
    const std::lock_guard lock(stopped->mutex);
    return !stopped->handedOver;
}

void ScannerManager::stopWaitingForNone()
{
    if (!m_run)
        return;
    stop(*m_run);
    if (m_thread.joinable())
        m_left.emplace_back(m_run, std::move(m_thread));
}

std::shared_ptr<BackupIndex> ScannerManager::backupIndex() const
{
    return m_run ? m_run->backupIndex() : nullptr;
}

std::shared_ptr<BackupIndex> ScannerManager::Run::backupIndex() const
{
    const std::lock_guard lock(mutex);
    return index;
}

void ScannerManager::scanThread(const std::shared_ptr<Run> &run, Task task)
{
    const ReaderThreadCount counted;
    // Its readers see its own stop: the next analysis clears the window's flag while a scan left to a hung disk still
    // reads.
    readersStopOfThread = &run->stop;
    char *buffer = nullptr;
    try {
        buffer = runScanners(*run, task);
    } catch (const std::exception &failure) {
        logError("The chat scan failed: %s", failure.what());
    } catch (...) {
        logError("The chat scan failed");
    }
    bool handOver = false;
    {
        // Against the stop: either it came first and nothing is delivered, or the caller is told it came too late.
        const std::lock_guard lock(run->mutex);
        handOver = !run->stop;
        run->handedOver = handOver;
    }
    if (handOver) {
        task.completion(buffer);
    } else if (buffer) {
        discardScanResultBuffer(buffer, scanBufferSize(buffer));
        scanFreeBuffer(buffer);
    }
    // Last: once the flag is clear, the GUI thread may start the next scan or tear the manager down.
    run->running = false;
    if (QAbstractEventDispatcher *waiter = run->waiter)
        waiter->wakeUp();
}

char *ScannerManager::runScanners(Run &run, const Task &task)
{
    loadBackupIndex(run, task.folder, task.iosVersion);
    if (!run.backupIndex() || run.stop)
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
            // A stop that came before the scanner existed reaches it here; a later one through `current`.
            const std::lock_guard lock(run.mutex);
            run.current = scanner.get();
            if (run.stop)
                scanner->cancel();
        }
        struct Forget {
            Run &run;
            ~Forget()
            {
                const std::lock_guard lock(run.mutex);
                run.current = nullptr;
            }
        } forgetOnExit{run};
        if (scanner->run(task.options, &run)) {
            RecoveryInfoList results = scanner->takeResults();
            std::move(results.begin(), results.end(), std::back_inserter(collected));
        }
        if (run.stop)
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

void ScannerManager::loadBackupIndex(Run &run, const std::string &folder, const std::string &iosVersion)
{
    auto index = std::make_shared<BackupIndex>();
    // A damaged catalogue keeps what it could give, even nothing: the scan then finds no account, and the analysis
    // goes on and tells of the damage.
    if (!index->load(CVersion(iosVersion), folder) && !index->damaged())
        index.reset();
    const std::lock_guard lock(run.mutex);
    run.index = std::move(index);
}
