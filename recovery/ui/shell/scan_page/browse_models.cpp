#include "recovery/ui/shell/scan_page/browse_models.h"

#include "common/analysis_stop_flag.h"
#include "common/app_log.h"
#include "common/language_manager.h"
#include "common/paths.h"
#include "common/storage_layout.h"
#include "common/texts.h"
#include "common/translate.h"
#include "platform/folders.h"
#include "recovery/backup/backup_catalogue.h"
#include "recovery/backup/backup_database_file.h"
#include "recovery/backup/category_reader_factory.h"
#include "recovery/backup/sqlite3_base.h"
#include "recovery/history/scan_history_store.h"
#include "recovery/scan/device/mobile_device.h"
#include "recovery/scan/scan_facade.h"
#include "recovery/services/usage/usage_events.h"
#include "recovery/ui/shell/analysis/analysis.h"
#include "recovery/ui/shell/device/device_registry.h"
#include "recovery/ui/shell/history_pages/history.h"
#include "recovery/ui/shell/messages/window_message.h"
#include "recovery/ui/shell/scan_page/keep_awake.h"
#include "recovery/ui/widgets/background_work.h"
#include "recovery/wechat/damaged_chat_reads.h"
#include "ui_browse_models.h"
#include "uikit/commn_msg_box.h"
#include "uikit/hint_wait_modal_win.h"
#include "uikit/styles.h"
#include "uikit/wait_box.h"

#include <QApplication>
#include <QDateTime>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <mutex>

namespace {

/// The categories whose readers start with the analysis. The videos share the photos' reader, the contacts wait
/// for the eighth answer and the chats are read by the chat scan after the ninth.
constexpr Recovery firstWave[] = {Recovery::Photos,    Recovery::VoiceMemos, Recovery::Calls, Recovery::Calendar,
                                  Recovery::Reminders, Recovery::Notes,      Recovery::Safari};

// The answers that move the analysis on: the contacts and the chat scan use the one carver in turn.
constexpr int answersBeforeContacts = 8;
constexpr int answersBeforeChatScan = 9;
constexpr int answersOfAnalysis = 10;
/// The analyses left whose readers the disk may hold while another one reads: each one more would keep its threads
/// until the disk answers, as many times over as the user starts again.
constexpr std::size_t mostLeftAnalysesHeld = 1;

constexpr std::uint16_t chatScannerKind = 3;
constexpr int chatScanOptions = 1 << 4;

constexpr long long bytesPerGigabyte = 1'000'000'000;

const char *const analysisFailedText =
    T_NOOP("扫描分析手机数据失败，可能是数据文件不完整所致。\n请按 【确定】 返回首页。");
const char *const newestChangesUnreadText =
    T_NOOP("部分数据库的最新更改未能读取：没有可存放其副本的临时文件夹。\n请释放磁盘空间后重新分析。");
const char *const damagedCategoriesText =
    T_NOOP("部分记录无法读取：以下类别的数据库有损坏之处：%1。\n其余的记录照常显示。");
const char *const changedCategoriesText =
    T_NOOP("部分记录无法读取：以下类别的数据库在读取时被其他程序改动：%1。\n请在它们不再被改动时重新分析。");
const char *const categorySeparator = T_NOOP("、");
const char *const diskHoldsReadersText =
    T_NOOP("磁盘没有响应：之前的分析仍在等待读取 %1。\n请在磁盘恢复响应后再分析。");

std::string utf8(const QString &text)
{
    return text.toStdString();
}

} // namespace

/// Owns a reader on its way from a worker to its view: whatever copy of it goes last frees an undelivered reader.
struct BrowseModels::ReaderHandle {
    ReaderHandle(Recovery category, Sqlite3Base *reader) : category(category), reader(reader) {}
    ~ReaderHandle() { deleteCategoryReader(category, reader); }
    ReaderHandle(const ReaderHandle &) = delete;
    ReaderHandle &operator=(const ReaderHandle &) = delete;

    Sqlite3Base *release() { return std::exchange(reader, nullptr); }

    Recovery category;
    Sqlite3Base *reader;
};

struct BrowseModels::Mailbox {
    std::mutex mutex;
    /// Null once the page has gone.
    BrowseModels *page = nullptr;

    /// Posts the call to the page's thread while the page lives; a call posted before it goes is dropped with it.
    void post(const std::function<void(BrowseModels &)> &call)
    {
        const std::lock_guard lock(mutex);
        if (BrowseModels *receiver = page)
            QMetaObject::invokeMethod(
                receiver, [receiver, call] { call(*receiver); }, Qt::QueuedConnection);
    }
};

BrowseModels::BrowseModels(QWidget *parent)
    : QWidget(parent),
      m_ui(std::make_unique<Ui::BrowseModels>()),
      m_keepAwake(KeepAwake::forDesktop()),
      m_mailbox(std::make_shared<Mailbox>())
{
    m_mailbox->page = this;
    m_ui->setupUi(this);
    setAttribute(Qt::WA_StyledBackground);
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(242, 245, 247));
    setPalette(background);
    setAutoFillBackground(true);
    setStyleSheet(loadStyleSheet("browse_models"));
    m_ui->lstDepth->setBarSuppressed(true);
    m_ui->lstDepth->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(m_ui->lstDepth, &CategoryList::categoryPressed, this, &BrowseModels::listWidgetItem_clicked);
    hide();
    retranslate();
    LanguageManager::instance().addListener(this, [this] { retranslate(); });
}

BrowseModels::~BrowseModels()
{
    {
        const std::lock_guard lock(m_mailbox->mutex);
        m_mailbox->page = nullptr;
    }
    letAnalysisGo();
    // A reader that the disk holds is not waited for: it sees its stop once the disk answers and hands over nothing.
    for (Worker &worker : m_leftWorkers)
        worker.thread.detach();
    withdrawKeepAwake();
    listUnmeasured();
}

void BrowseModels::listUnmeasured()
{
    for (const ScannedDevice &scanned : m_unmeasured)
        ScanHistoryStore::instance().addRecord(scanned, 0);
    m_unmeasured.clear();
}

void BrowseModels::setBackCallback(std::function<void()> callback)
{
    backCallback = std::move(callback);
}

void BrowseModels::setPages(History *historyPage, Analysis *analysisPage)
{
    m_historyPage = historyPage;
    m_analysisPage = analysisPage;
}

void BrowseModels::setKeepAwake(std::unique_ptr<KeepAwake> keepAwake)
{
    withdrawKeepAwake();
    m_keepAwake = std::move(keepAwake);
}

int BrowseModels::elapsedMinutes(const QElapsedTimer &clock)
{
    const float minutes = static_cast<float>(clock.isValid() ? clock.elapsed() : 0) / 1000.0f / 60.0f;
    return static_cast<int>(std::ceil(minutes));
}

QString BrowseModels::storageTextOf(long long availableBytes, long long totalBytes)
{
    return QString::number(static_cast<double>(availableBytes) / bytesPerGigabyte, 'f', 1) + "GB/" +
           QString::number(totalBytes / bytesPerGigabyte) + "GB";
}

bool BrowseModels::start(AppleDevice *device, bool fromHistory)
{
    // The phone is asked while the window goes on, so a second press may come before the first is answered.
    if (m_state == ScanningDevice || m_opening)
        return false;
    // Nothing of the scan before may reach this one: its workers and its chat scan end first.
    stopAnalysis();
    analysisStopFlag = false;
    ++m_scanNumber;
    scanClock.start();
    firstCategoryShown = false;
    failureReported = false;
    answerCount = 0;
    m_backupMinutes = 0;
    analysisMinutes = 0;

    if (fromHistory) {
        setScanEventMode(1);
        m_device = {};
        m_storageText.clear();
        show();
        m_state = Analysing;
        requestKeepAwake();
        return true;
    }
    setScanEventMode(0);
    m_device = RefPtr<AppleDevice>(device);
    if (!device) {
        m_state = Idle;
        return true;
    }
    const DeviceInfo &info = device->info();
    setScanEventDevice(toQString(info.get("Device UUID")), DeviceRegistry::instance().modelText(device));
    m_storageText = storageTextOf(info.diskUsage()[DeviceInfo::AmountDataAvailable],
                                  info.diskUsage()[DeviceInfo::TotalDiskCapacity]);
    m_opening = true;
    m_startLeft = false;
    device->historyIndex = makeHistoryFolder();
    if (m_startLeft) {
        m_opening = false;
        m_state = Idle;
        m_device = {};
        return true;
    }
    if (device->historyIndex == 0) {
        m_opening = false;
        CommnMsgBox::showMsg(T("您选择的存储目录无法写入，请重新选择位置。"), {}, T("确定"));
        m_state = Idle;
        m_device = {};
        return true;
    }
    m_ui->lstDepth->setBackupRunning(true);

    m_session = scanOpenDeviceSession(device, [this] { return m_startLeft; });
    m_opening = false;
    if (!m_session) {
        // The session has told the user why.
        m_state = Idle;
        m_ui->lstDepth->setBackupRunning(false);
        m_device = {};
        return true;
    }
    m_state = ScanningDevice;
    show();
    if (m_analysisPage)
        m_analysisPage->startTips();
    requestKeepAwake();
    return true;
}

void BrowseModels::leaveStart()
{
    if (m_opening)
        m_startLeft = true;
}

struct BrowseModels::FolderMaking {
    std::atomic<bool> done = false;
    std::atomic<int> id = 0;
};

int BrowseModels::makeHistoryFolder()
{
    // The folder is made on a thread of its own while the window goes on, under a box once the wait shows that the
    // user may cancel: a disk that a backup keeps busy, or that hangs, holds up this start alone. A thread still
    // waiting when the start fails or is given up is left to end on its own; a folder it makes after that stays
    // empty, and the next scan passes it by. A start while the disk still holds it waits for that folder instead of
    // leaving one more thread to the disk.
    if (!m_folderMaking || m_folderMaking->done) {
        m_folderMaking = std::make_shared<FolderMaking>();
        std::thread([making = m_folderMaking, make = ScanHistoryStore::instance().nextFolderMaker()] {
            making->id = make();
            making->done = true;
        }).detach();
    }
    const std::shared_ptr<FolderMaking> making = m_folderMaking;
    const WaitEnd end = waitInBox(
        T_NOOP("正在准备扫描，请稍候..."), historyFolderLimit, historyFolderBoxDelay,
        [&making] { return making->done.load(); }, [this] { return m_startLeft; });
    switch (end) {
    case WaitEnd::Answered: break;
    case WaitEnd::GaveUp:
    case WaitEnd::Ended: m_startLeft = true; return 0;
    case WaitEnd::Overdue:
        logError("The scan's folder was not made within %lld ms: the disk does not answer",
                 static_cast<long long>(historyFolderLimit.count()));
        return 0;
    }
    ScanHistoryStore::instance().takeMadeId(making->id);
    return making->id;
}

void BrowseModels::analyse()
{
    ScanHistoryStore &store = ScanHistoryStore::instance();
    m_ui->lstDepth->showReady();
    m_ui->lstDepth->highlight(Recovery::Photos);
    requestKeepAwake();
    m_state = Analysing;
    unreadLogsBefore = unreadLogCount();
    damagedChatReadsBefore = damagedChatReadCount();
    damagedCategories.clear();
    changedCategories.clear();
    if (store.currentIdx() < 0 || store.currentIdx() >= store.totalCount()) {
        failAnalysis();
        return;
    }
    const ScanHistoryRecord record = store.currentRecord();
    if (m_analysisPage)
        m_analysisPage->setMode(Analysis::Analysing, toQString(record.DeviceFamily).contains("iPad"));

    // The disk is asked off the window's thread: one that hangs there holds this analysis alone, which the user may
    // leave meanwhile.
    runInBackground<bool>(
        this, [record] { return isUsersBackup(record); },
        [this, scan = m_scanNumber, record](const bool &usersBackup) { readBackup(scan, record, usersBackup); },
        &scanDiskThreads());
}

bool BrowseModels::isUsersBackup(const ScanHistoryRecord &record)
{
    // The backup and its scan's folder were made for the user alone: one that someone else may have put in their
    // place or written in is not read as the user's phone.
    const std::string scanFolder = ScanHistoryStore::historyFolderOf(record);
    std::error_code error;
    return std::filesystem::exists(record.FullPath, error) && isPrivateFolder(record.FullPath) &&
           (scanFolder.empty() || isPrivateFolder(scanFolder));
}

void BrowseModels::readBackup(int scan, const ScanHistoryRecord &record, bool usersBackup)
{
    if (scan != m_scanNumber || m_state != Analysing)
        return;
    if (!usersBackup) {
        failAnalysis();
        return;
    }
    if (const std::optional<std::string> held = heldBackup()) {
        CommnMsgBox::showMsg(T(diskHoldsReadersText).arg(QString::fromStdString(*held)), {}, T("确定"));
        if (scan == m_scanNumber && m_state == Analysing)
            showFailure();
        return;
    }
    m_record = std::make_unique<ScanHistoryRecord>(record);
    m_catalogue = std::make_unique<SharedCatalogue>(record.FullPath);
    for (const Recovery category : firstWave)
        categoryWorker(category, record.FullPath, record.ProductVersion);
}

void BrowseModels::categoryWorker(Recovery category, std::string folder, std::string productVersion)
{
    std::promise<void> ended;
    std::future<void> endedLater = ended.get_future();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::string read = folder;
    m_workers.push_back(
        {std::thread([mailbox = m_mailbox, scan = m_scanNumber, category, folder = std::move(folder),
                      productVersion = std::move(productVersion), ended = std::move(ended), stop]() mutable {
             const ReaderThreadCount counted;
             readersStopOfThread = stop.get();
             onModelReady(mailbox, scan, category, folder, productVersion);
             ended.set_value();
         }),
         std::move(endedLater), std::move(stop), m_scanNumber, std::move(read)});
}

std::optional<std::string> BrowseModels::heldBackup()
{
    std::erase_if(m_leftWorkers, [](Worker &worker) {
        if (worker.ended.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return false;
        worker.thread.join();
        return true;
    });
    std::set<int> heldScans;
    for (const Worker &worker : m_leftWorkers)
        heldScans.insert(worker.scan);
    // An analysis left once its readers were done leaves its chat scan to the disk instead.
    const std::vector<std::string> chatScans = scanHeldBackups();
    if (heldScans.size() + chatScans.size() <= mostLeftAnalysesHeld)
        return std::nullopt;
    return m_leftWorkers.empty() ? chatScans.front() : m_leftWorkers.front().folder;
}

void BrowseModels::contactsWorker()
{
    if (m_record)
        categoryWorker(Recovery::Contacts, m_record->FullPath, m_record->ProductVersion);
}

void BrowseModels::onModelReady(const std::shared_ptr<Mailbox> &mailbox, int scan, Recovery category,
                                const std::string &folder, const std::string &productVersion)
{
    // Loading polls the stop flag; the handle frees whatever is not handed on.
    auto reader = std::make_shared<ReaderHandle>(
        category, createCategoryReader(category, folder.c_str(), newAddressBookSchema(productVersion)));
    if (analysisStop())
        return;
    if (!reader->reader || reader->reader->status() != Sqlite3Base::StatusOk) {
        reader.reset();
        mailbox->post([scan](BrowseModels &page) { page.reportReaderFailure(scan); });
        return;
    }
    // The views and the category list belong to the GUI thread: the reader is handed over there.
    mailbox->post([scan, category, reader](BrowseModels &page) { page.deliver(scan, category, *reader); });
}

void BrowseModels::deliver(int scan, Recovery category, ReaderHandle &reader)
{
    if (scan != m_scanNumber || m_state != Analysing || analysisStopFlag)
        return;
    // The photo and the video view share one reader, whose library holds both.
    const auto noteIn = [category](std::set<Recovery> &categories) {
        categories.insert(category);
        if (category == Recovery::Photos)
            categories.insert(Recovery::Videos);
    };
    if (reader.reader && reader.reader->readDamage())
        noteIn(damagedCategories);
    if (reader.reader && reader.reader->changedWhileRead())
        noteIn(changedCategories);
    emit AnalysisFinished(category, reader.release());
}

void BrowseModels::reportReaderFailure(int scan)
{
    if (scan != m_scanNumber || failureReported || m_state == Idle || m_state == AnalysisFailed)
        return;
    setState(AnalysisFailed);
}

void BrowseModels::onFinished(Recovery category, int count)
{
    if (m_state != Analysing)
        return;
    ++answerCount;
    if (!firstCategoryShown && count != 0) {
        firstCategoryShown = true;
        m_ui->lstDepth->highlight(category);
    }
    switch (answerCount) {
    case answersBeforeContacts: contactsWorker(); break;
    case answersBeforeChatScan: startChatScan(); break;
    default: break;
    }
    m_ui->lstDepth->setCount(category, count);
    if (m_ui->lstDepth->currentCategory() == category)
        emit lstDepthClick(category);
    // The end's notices wait for the user: the last category's count is shown under them, not after them.
    if (answerCount == answersOfAnalysis)
        completeAnalysis();
}

void BrowseModels::startChatScan()
{
    if (!ScanHistoryStore::loadedInstance() || !m_record)
        return;
    ScannerKindList kinds;
    kinds.append(chatScannerKind);
    m_chatScanStarted = true;
    scanStart(*m_record, chatScanOptions, kinds, [scan = m_scanNumber](char *buffer) {
        auto message = std::make_unique<WindowMessage>(WM_SCAN_FINISHED);
        message->scanBuffer = buffer;
        message->value = scan;
        postWindowMessage(std::move(message));
    });
}

void BrowseModels::completeAnalysis()
{
    m_state = AllLoaded;
    analysisMinutes = elapsedMinutes(scanClock);
    trackScanResult(Succeeded, {}, true, analysisMinutes, utf8(m_storageText));
    withdrawKeepAwake();
    QApplication::alert(window(), 0);
    if (unreadLogCount() != unreadLogsBefore)
        CommnMsgBox::showMsg(T(newestChangesUnreadText), {}, T("确定"));
    tellDamagedCategories();
}

void BrowseModels::tellDamagedCategories()
{
    // The chat scan finds its accounts' files through the catalogue: a damaged one may have hidden some.
    if (damagedChatReadCount() != damagedChatReadsBefore || (m_catalogue && m_catalogue->damaged()))
        damagedCategories.insert(Recovery::WeChat);
    m_catalogue.reset();
    const QStringList names = categoryTable(static_cast<int>(Recovery::WeChat) + 1).listNames;
    const auto listed = [&names](const std::set<Recovery> &categories) {
        QStringList listing;
        for (const Recovery category : categories)
            listing.append(names.value(static_cast<int>(category)));
        return listing.join(T(categorySeparator));
    };
    // A database cut short while it was read is told as such, not as one damaged: read again, it may read whole.
    std::set<Recovery> damaged;
    std::ranges::set_difference(damagedCategories, changedCategories, std::inserter(damaged, damaged.end()));
    QStringList lines;
    if (!damaged.empty())
        lines.append(T(damagedCategoriesText).arg(listed(damaged)));
    if (!changedCategories.empty())
        lines.append(T(changedCategoriesText).arg(listed(changedCategories)));
    if (!lines.isEmpty())
        CommnMsgBox::showMsg(lines.join('\n'), {}, T("确定"));
}

bool BrowseModels::isCurrentScan(int scanNumber) const
{
    return scanNumber == m_scanNumber;
}

void BrowseModels::listWidgetItem_clicked(Recovery category)
{
    if (m_state == ScanningDevice)
        return;
    m_ui->lstDepth->highlight(category);
    emit lstDepthClick(category);
}

void BrowseModels::onBackupFinished(int result, std::unique_ptr<std::string> message)
{
    if (m_state != ScanningDevice)
        return;
    m_backupMinutes = elapsedMinutes(scanClock);
    m_session = nullptr;
    if (result != 1) {
        m_state = ScanFailed;
        if (message) {
            if (m_analysisPage)
                m_analysisPage->showError(Analysis::BackupFailed);
            trackScanResult(Failed, *message, false, m_backupMinutes, utf8(m_storageText));
            CommnMsgBox::showMsg(toQString(*message) + T("\n\n当前操作已中止。"), {}, T("确定"));
        }
        showFailure();
        return;
    }
    m_state = Analysing;
    if (m_analysisPage)
        m_analysisPage->reset();
    recordBackup();
}

void BrowseModels::recordBackup()
{
    AppleDevice *device = m_device.get();
    if (!device || !m_historyPage) {
        failAnalysis();
        return;
    }
    const DeviceInfo &info = device->info();
    const ScannedDevice scanned{
        .historyIndex = device->historyIndex,
        .udid = info.get("Device UUID"),
        .deviceName = info.get("DeviceName"),
        .deviceFamily = info.get("DeviceFamily"),
        .productVersion = info.get("ProductVersion"),
        .endedAt = QDateTime::currentSecsSinceEpoch(),
    };
    const std::string folder = deviceHistoryPath(scanned.historyIndex, scanned.udid);
    if (folder.empty()) {
        failAnalysis();
        return;
    }
    // A large backup takes a while to measure: the window goes on answering meanwhile, and the user may leave.
    m_unmeasured.push_back(scanned);
    runInBackground<std::uint64_t>(
        this, [folder] { return folderSize(toQString(folder)); },
        [this, scan = m_scanNumber, scanned](const std::uint64_t &size) { backupMeasured(scan, scanned, size); },
        &scanDiskThreads());
}

void BrowseModels::backupMeasured(int scan, const ScannedDevice &scanned, std::uint64_t size)
{
    // The backup is complete and stays listed, even when the user left the page meanwhile.
    // One listed already, as the program ended, is not listed again.
    if (std::erase_if(m_unmeasured, [&scanned](const ScannedDevice &waiting) {
            return waiting.historyIndex == scanned.historyIndex;
        }) == 0)
        return;
    // A scan the user left takes nothing from what the user has chosen since.
    const bool analysed = scan == m_scanNumber && m_state == Analysing;
    m_historyPage->addRecordAndRefresh(scanned, static_cast<std::int64_t>(size), analysed);
    if (!analysed)
        return;
    const ScanHistoryStore &store = ScanHistoryStore::instance();
    if (store.currentIdx() < 0 || store.currentRecord().Id != scanned.historyIndex) {
        failAnalysis();
        return;
    }
    QApplication::alert(window(), 0);
    analyse();
}

void BrowseModels::failAnalysis()
{
    m_state = AnalysisFailed;
    showFailure();
}

void BrowseModels::setState(int state)
{
    m_state = state;
    if (state == AllLoaded)
        return;
    auto message = std::make_unique<WindowMessage>(WM_ANALYSIS_FAILED);
    message->value = m_scanNumber;
    postWindowMessage(std::move(message));
    failureReported = true;
    stopReaders();
}

void BrowseModels::showFailure()
{
    if (m_state == AnalysisFailed) {
        if (m_analysisPage)
            m_analysisPage->showError(Analysis::AnalysisFailed);
        CommnMsgBox::showMsg(T(analysisFailedText), {}, T("确定"));
        trackScanResult(Failed, "possible file corruption", true, m_backupMinutes + analysisMinutes, {});
    }
    // The views drop their readers next: the workers are told to stop first, and one that the disk still holds reads
    // only a reader of its own, which no view was given.
    stopAnalysis();
    m_session = nullptr;
    m_device = {};
    m_record.reset();
    withdrawKeepAwake();
    hide();
    m_ui->lstDepth->setBackupRunning(false);
    m_ui->lstDepth->showWaiting();
    m_state = Idle;
    setScanEventMode(0);
    if (backCallback)
        backCallback();
}

void BrowseModels::abandonDeviceScan()
{
    if (m_state == ScanningDevice)
        m_state = ScanFailed;
}

void BrowseModels::on_btnRet_clicked()
{
    if (confirmLeave())
        showFailure();
}

bool BrowseModels::askLeave(const char *question) const
{
    return CommnMsgBox::showMsg(T(question), {}, T("确定"), T("取消")) == 1;
}

bool BrowseModels::confirmLeave()
{
    switch (m_state) {
    case ScanningDevice:
        if (!askLeave(T_NOOP("正在扫描设备。退出后，需要重开始扫描该设备。\n\n确定要退出当前页面吗？")) ||
            m_state != ScanningDevice)
            return false;
        m_state = Idle;
        scanCancelDeviceSession(m_session);
        m_session = nullptr;
        if (m_analysisPage)
            m_analysisPage->reset();
        m_backupMinutes = elapsedMinutes(scanClock);
        trackScanResult(CancelledDuringBackup, {}, false, m_backupMinutes, utf8(m_storageText));
        return true;
    case Analysing: {
        if (!askLeave(T_NOOP("正在分析手机信息。退出后，需要重开始分析。\n\n确定要退出当前页面吗？")) ||
            m_state != Analysing)
            return false;
        m_state = Idle;
        stopReaders();
        if (m_analysisPage)
            m_analysisPage->reset();
        analysisMinutes = elapsedMinutes(scanClock);
        {
            const HintWaitModalWin wait(100, QColor("#666666"));
            stopAnalysis();
        }
        trackScanResult(CancelledDuringAnalysis, {}, true, analysisMinutes, {});
        return true;
    }
    case AllLoaded:
        return askLeave(T_NOOP("正在浏览手机信息。退出后，需要重开始分析。\n\n确定要退出当前页面吗？")) &&
               m_state == AllLoaded;
    default: return false;
    }
}

void BrowseModels::stopReaders()
{
    analysisStopFlag = true;
    for (const Worker &worker : m_workers)
        *worker.stop = true;
}

void BrowseModels::stopAnalysis()
{
    if (m_workers.empty() && !m_chatScanStarted) {
        m_catalogue.reset();
        return;
    }
    stopReaders();
    // Readers see the flag within moments. One that the disk holds inside a read is not waited for beyond that: the
    // window answers, and the worker frees what it read once the disk lets it go, delivering nothing to a scan left.
    const auto waitEnds = std::chrono::steady_clock::now() + workersStopWait;
    std::ranges::move(m_workers, std::back_inserter(m_leftWorkers));
    m_workers.clear();
    std::erase_if(m_leftWorkers, [waitEnds](Worker &worker) {
        if (worker.ended.wait_until(waitEnds) != std::future_status::ready)
            return false;
        worker.thread.join();
        return true;
    });
    if (std::exchange(m_chatScanStarted, false))
        scanStopAndWait();
    m_catalogue.reset();
}

void BrowseModels::letAnalysisGo()
{
    stopReaders();
    std::ranges::move(m_workers, std::back_inserter(m_leftWorkers));
    m_workers.clear();
    if (std::exchange(m_chatScanStarted, false))
        scanStopWaitingForNone();
    m_catalogue.reset();
}

void BrowseModels::requestKeepAwake()
{
    if (m_keepAwake)
        m_keepAwake->request();
}

void BrowseModels::withdrawKeepAwake()
{
    if (m_keepAwake)
        m_keepAwake->withdraw();
}

void BrowseModels::retranslate()
{
    m_ui->lstDepth->retranslate();
    m_ui->lblTitle->setText(T("Lumeno").remove('\n'));
}
