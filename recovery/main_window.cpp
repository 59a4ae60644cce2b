#include "recovery/main_window.h"

#include "common/analysis_stop_flag.h"
#include "common/app_log.h"
#include "common/language_manager.h"
#include "common/texts.h"
#include "common/translate.h"
#include "platform/file_writer.h"
#include "recovery/backup/category_reader_factory.h"
#include "recovery/backup/readers/qry_phone_photo_videos.h"
#include "recovery/export_dialog_reporter.h"
#include "recovery/history/scan_history_store.h"
#include "recovery/scan/device/mobile_device.h"
#include "recovery/scan/scan_buffer.h"
#include "recovery/scan/scan_facade.h"
#include "recovery/scan/session/device_session.h"
#include "recovery/services/update/update_dlg.h"
#include "recovery/services/usage/usage_events.h"
#include "recovery/ui/chat/voice/player_audio.h"
#include "recovery/ui/shell/device/device_registry.h"
#include "recovery/ui/shell/device/sync_flag.h"
#include "recovery/ui/shell/messages/window_message.h"
#include "recovery/ui/shell/title_bar/main_menu.h"
#include "recovery/ui/shell/title_bar/title_bar.h"
#include "recovery/ui/views/export/export_runner.h"
#include "recovery/ui/views/memo_player.h"
#include "recovery/wechat/images/wx_img_loader.h"
#include "ui_main_window.h"
#include "uikit/commn_msg_box.h"
#include "uikit/shadow_window.h"
#include "uikit/windows.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QSystemTrayIcon>
#include <QWindow>

#include <unistd.h>

#include <cstdio>

namespace {

/// What the scan page shows for a category that has not answered yet, or has nothing.
struct CategoryTexts {
    const char *loadingTitle;
    const char *picture;
    const char *nothingFound;
};

/// In the order of the categories' values.
constexpr CategoryTexts categoryTexts[] = {
    {T_NOOP("照片"), "Photos", T_NOOP("未找到照片")},
    {T_NOOP("视频"), "Videos", T_NOOP("未找到视频")},
    {T_NOOP("语音备忘录"), "Voice-Memos", T_NOOP("未找到语音备忘录")},
    {T_NOOP("通讯录"), "Contacts", T_NOOP("未找到联系人数据")},
    {T_NOOP("通话记录"), "Calls", T_NOOP("未找到通话记录数据")},
    {T_NOOP("日历"), "Calendar", T_NOOP("未找到日历")},
    {T_NOOP("提醒事项"), "Reminders", T_NOOP("未找到提醒事项")},
    {T_NOOP("备忘录"), "Notes", T_NOOP("未找到备忘录")},
    {T_NOOP("Safari书签"), "Safari", T_NOOP("未找到Safari书签")},
    {T_NOOP("微信"), "WeChat", T_NOOP("未找到微信聊天记录")},
};

constexpr int categoryCount = 10;
constexpr int trustTimeoutTicks = 60;
constexpr int trustTickMs = 1000;
constexpr QSize startSize(1000, 730);
/// The call history moved out of the backup with iOS 13.
constexpr int firstIosWithoutCallHistory = 13;

/// Threads still running must not write into freed objects: the process ends at once, its logs and the settings it
/// saved written out, unless the disk does not answer within its limit; the log then names what was not saved.
void endProcess(int code)
{
    QCoreApplication::quit();
    for (const std::string &path : waitForFileWrites(fileWritesWaitLimit))
        logError("%s was not saved before the program ended: the disk did not answer within %lld s", path.c_str(),
                 static_cast<long long>(fileWritesWaitLimit.count()));
    std::fflush(nullptr);
    _exit(code);
}

std::function<void(int)> processEnd = endProcess;

int categoryIndex(Recovery category)
{
    return static_cast<int>(category);
}

bool isListedCategory(Recovery category)
{
    return categoryIndex(category) >= 0 && categoryIndex(category) < categoryCount;
}

/// The major iOS version of the current record, 0 when it has none.
int currentMajorIosVersion()
{
    const ScanHistoryStore &store = ScanHistoryStore::instance();
    if (store.currentIdx() < 0 || store.currentIdx() >= store.totalCount())
        return 0;
    return toQString(store.currentRecord().ProductVersion).left(2).toInt();
}

} // namespace

MainWindow::MainWindow(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::MainWindow>())
{
    m_answers.fill(-1);
    trustTimer.setObjectName(QStringLiteral("trustTimer"));
    ui->setupUi(this);
    init();
    startDeviceLibrary();
    QCoreApplication::processEvents();
    setGeometry(QRect(pos(), startSize));
}

MainWindow::~MainWindow()
{
    // The window waits for none of its threads: each sees its stop, ends by itself and reaches nothing of the window.
    ui->browse->letAnalysisGo();
    setWindowMessageTarget(nullptr);
    scanShutdown();
    // The sound card's output is a child of this window and goes with it.
    PlayerAudio::instance().setOutput(nullptr);
}

void MainWindow::setProcessEnd(std::function<void(int)> end)
{
    processEnd = std::move(end);
}

void MainWindow::init()
{
    QApplication::setQuitOnLastWindowClosed(false);
    registerMainWindow(this);
    PlayerAudio::instance().initAudioOutput(this);

    TitleBar::Hooks hooks;
    hooks.historyPage = ui->history;
    hooks.scanState = [this] { return ui->browse->state(); };
    hooks.checkForUpdate = [this] { UpdateDlg::checkOnRequest(this); };
    hooks.quit = [this] { on_MianClose(); };
    hooks.bringToFront = [this] { bringToFront(); };
    m_titleBar = new TitleBar(std::move(hooks), this);
    ui->horizontalLayout->addWidget(m_titleBar, 0, Qt::AlignTop);
    buildMainMenu();

    ShadowWindow::instance()->setParentWindow(this);
    ShadowWindow::instance()->addWatched({"NeedTrust", "ExportDlg"});

    setWindowIcon(QIcon(":/Res/UI/logo_tab.png"));
    setAttribute(Qt::WA_StyledBackground);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
    setProperty("canMove", true);
    setResizeBorder(this, border);
    setStyleSheet("QWidget#MainWindow{border:1px solid rgb(57, 125, 173);background-color:#FFFFFF;}"
                  "QToolTip{background-color:#FFFFFF;}");
    // The border is where the window is resized: the cursor must change there without a button held.
    setMouseTracking(true);

    for (QWidget *column : {static_cast<QWidget *>(ui->func), static_cast<QWidget *>(ui->browse)})
        column->setMinimumWidth(199);
    ui->browse->hide();
    ui->wdgWX->setExportReporter(std::make_unique<ExportDialogReporter>(this));
    connectPages();
    createTrayIcon();
    connect(&trustTimer, &QTimer::timeout, this, &MainWindow::on_TrustDevTimer);

    retranslate();
    LanguageManager::instance().addListener(this, [this] { retranslate(); });
}

void MainWindow::buildMainMenu()
{
    m_titleBar->buildMainMenu();
}

void MainWindow::createTrayIcon()
{
    m_titleBar->createTrayIcon();
}

void MainWindow::applyMenuStyle(QWidget *menu)
{
    ::applyMenuStyle(menu);
}

void MainWindow::startDeviceLibrary()
{
    setWindowMessageTarget(this);
    if (DeviceRegistry::instance().initDeviceLibrary()) {
        WxImgLoader &images = WxImgLoader::instance();
        images.init();
        // The chat scan fetches pictures through the loader, which lives on this thread.
        images.setUiThreadRunner([](const std::function<void()> &job, const std::atomic<bool> &cancel) {
            return SyncFlag::runOnUiThread([&job](int) { job(); }, 0, &cancel);
        });
        return;
    }
    // The device layer has said what is missing.
    postWindowMessage(std::make_unique<WindowMessage>(WM_APP_EXIT));
}

void MainWindow::connectPages()
{
    ui->browse->setPages(ui->history, ui->analysis);
    ui->devLinked->setCallbacks([this] { onDeviceListEmpty(); }, [this] { return onScanDeviceRequested(); });
    ui->history->setCallbacks([this] { onHistoryEmptied(); }, [this] { onScanHistoryRequested(); });
    ui->func->setCallbacks([this] { onScanningTabChosen(); }, [this] { onHistoryTabChosen(); });
    ui->browse->setBackCallback([this] { onBackToHome(); });

    // Readers reach the views on the GUI thread, so that every answer is counted there in the order given.
    connect(ui->browse, &BrowseModels::AnalysisFinished, this, &MainWindow::on_Analysis_Finished);
    connect(ui->browse, &BrowseModels::lstDepthClick, this, &MainWindow::on_depth_clicked);
    const auto answered = [this](Recovery category, int count) {
        if (isListedCategory(category))
            m_answers[static_cast<size_t>(categoryIndex(category))] = count;
        ui->browse->onFinished(category, count);
    };
    for (MediaView *view : {static_cast<MediaView *>(ui->photos), static_cast<MediaView *>(ui->video)})
        connect(view, &MediaView::loadingFinished, this, answered);
    for (RecoveryWdgBase *view : listViews())
        connect(view, &RecoveryWdgBase::loadingFinished, this, answered);
    connect(ui->wdgWX, &WeChatDlg::loadingFinished, this, answered);
    // Queued: the export's view lets go of its records only once the export has returned to it.
    connect(&ExportActivity::instance(), &ExportActivity::allEnded, this, &MainWindow::onExportsEnded,
            Qt::QueuedConnection);
}

void MainWindow::retranslate()
{
    setWindowTitle(T("Lumeno"));
    // The scan page's placeholder holds texts of the language it was drawn in: draw it again, also while the user
    // browses a finished analysis.
    const int state = ui->browse->state();
    if (state == BrowseModels::ScanningDevice || state == BrowseModels::Analysing || state == BrowseModels::AllLoaded) {
        currentView = nullptr;
        on_depth_clicked(static_cast<Recovery>(lastCategory));
    }
    if (hasData(Recovery::WeChat))
        ui->wdgWX->refreshLists();
}

void MainWindow::on_MLMenu(QAction *entry)
{
    if (!entry)
        return;
    const QString name = entry->data().isValid() ? entry->data().toString() : entry->text();
    if (const LanguageType language = languageTypeFromName(name.toStdString()); language != LanguageType::Unknown)
        LanguageManager::instance().setLanguage(language);
    else
        refreshViews();
}

std::array<RecoveryWdgBase *, 7> MainWindow::listViews() const
{
    return {ui->wdgVM, ui->wdgAdbk, ui->wdgCH, ui->wdgCD, ui->wdgRD, ui->wdgNT, ui->wdgSF};
}

void MainWindow::refreshViews()
{
    for (RecoveryWdgBase *view : listViews())
        view->refresh();
}

void MainWindow::bringToFront()
{
    if (isMaximized())
        showMaximized();
    else
        showNormal();
    show();
    raise();
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    activateWindow();
}

Qt::Edges MainWindow::hitTest(QPoint globalPosition) const
{
    return resizeEdgesAt(mapFromGlobal(globalPosition), size(), border);
}

void MainWindow::mouseMoveEvent(QMouseEvent *event)
{
    const Qt::Edges edges = hitTest(event->globalPos());
    if ((edges & Qt::LeftEdge && edges & Qt::TopEdge) || (edges & Qt::RightEdge && edges & Qt::BottomEdge))
        setCursor(Qt::SizeFDiagCursor);
    else if ((edges & Qt::RightEdge && edges & Qt::TopEdge) || (edges & Qt::LeftEdge && edges & Qt::BottomEdge))
        setCursor(Qt::SizeBDiagCursor);
    else if (edges & (Qt::LeftEdge | Qt::RightEdge))
        setCursor(Qt::SizeHorCursor);
    else if (edges & (Qt::TopEdge | Qt::BottomEdge))
        setCursor(Qt::SizeVerCursor);
    else
        unsetCursor();
    QWidget::mouseMoveEvent(event);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    event->ignore();
    // Quitting closes the window itself, once the user has been asked.
    if (m_quitting) {
        event->accept();
        return;
    }
    // Without a tray a hidden window could never come back: a close is a quit request then.
    if (!TitleBar::closeHidesWindow()) {
        on_MianClose();
        return;
    }
    if (isVisible() && !m_titleBar->trayIcon()->isVisible())
        event->accept();
}

void MainWindow::customEvent(QEvent *event)
{
    if (event->type() == WindowMessage::eventType()) {
        handle(*static_cast<WindowMessage *>(event));
        return;
    }
    QWidget::customEvent(event);
}

void MainWindow::handle(WindowMessage &message)
{
    switch (message.id) {
    case WM_DEVICE_ADDED: onDeviceAdded(message.device); break;
    case WM_DEVICE_REMOVED: onDeviceRemoved(message.device); break;
    case WM_SESSION_ENDED: freeScanSession(message.session); break;
    case WM_BACKUP_PROGRESS:
        // A report queued before its scan was left belongs to no page: the next scan's bar, which never goes back,
        // would begin at it.
        if (ui->browse->state() != BrowseModels::ScanningDevice)
            break;
        ui->analysis->onProgress(message.percent);
        ui->photos->setScanProgress(message.percent);
        ui->video->setScanProgress(message.percent);
        break;
    case WM_BACKUP_RESULT: ui->browse->onBackupFinished(message.value, std::move(message.text)); break;
    case WM_SCAN_FINISHED: onScanFinished(message); break;
    case WM_APP_EXIT: quit(); break;
    case WM_RUN_ON_UI: answerSyncRequest(message.value, message.request); break;
    case WM_ANALYSIS_FAILED: onAnalysisFailed(message.value); break;
    case WM_SHOW_INSTANCE: bringToFront(); break;
    }
}

void MainWindow::onAnalysisFailed(int scanNumber)
{
    // A failure of a scan that was left meanwhile has ended with it.
    if (!ui->browse->isCurrentScan(scanNumber) || ui->browse->state() != BrowseModels::AnalysisFailed)
        return;
    // Going home takes the views' readers away: an export that writes from one is told first, once it has ended.
    if (ExportRunner::anyRunning()) {
        m_failureAfterExports = scanNumber;
        return;
    }
    ui->browse->showFailure();
}

void MainWindow::onExportsEnded()
{
    if (const std::optional<int> scanNumber = std::exchange(m_failureAfterExports, std::nullopt))
        onAnalysisFailed(*scanNumber);
}

void MainWindow::onDeviceAdded(AppleDevice *device)
{
    if (device && device->connectState() == NotTrusted) {
        // A phone that arrives while another one's wait runs leaves that wait alone and is not shown.
        if (trustDevice)
            return;
        trustDevice = RefPtr<AppleDevice>(device);
        trustSeconds = 0;
        trustTimer.start(trustTickMs);
        ui->devUnLink->waitForTrust();
        trustTimer.stop();
        const bool trusted = trustDevice.get() == device && device->connectState() == Connected;
        trustDevice = {};
        if (!trusted)
            return;
    }
    // A trusted phone that arrives during another one's wait leaves that wait's timer running.
    addDevice(device);
}

void MainWindow::on_TrustDevTimer()
{
    ++trustSeconds;
    // A person who answered "Don't Trust" is told at once what a wait that ran out tells.
    if (trustSeconds >= trustTimeoutTicks || (trustDevice && trustDevice->trustRefused()))
        ui->devUnLink->endTrustWait(true);
    else if (trustDevice && trustDevice->connectState() == Connected)
        ui->devUnLink->endTrustWait(false);
}

void MainWindow::addDevice(AppleDevice *device)
{
    if (DeviceRegistry::instance().deviceCount() < 1)
        return;
    ui->devLinked->addDevice(device);
    if (scanningTabSelected) {
        ui->devUnLink->hide();
        ui->devLinked->show();
    }
}

void MainWindow::onDeviceRemoved(AppleDevice *device)
{
    BrowseModels &browse = *ui->browse;
    if (browse.state() == BrowseModels::ScanningDevice && browse.device() == device) {
        // The session's own report of the interruption must not open a second box meanwhile.
        browse.abandonDeviceScan();
        ui->analysis->setMode(Analysis::DeviceUnplugged, false);
        DeviceSession::showUnplugged();
        browse.showFailure();
    }
    removeDevice(device);
    DeviceSession::closeForDevice(device);
    trackScanResult(BrowseModels::Failed, "device disconnected", false, browse.backupMinutes(),
                    browse.storageText().toStdString());
    if (trustDevice.get() == device)
        trustDevice = {};
    // The reference that the device layer handed over with the message.
    if (device)
        device->decRef();
    ui->devUnLink->endTrustWait(false);
}

void MainWindow::freeScanSession(DeviceSession *session)
{
    DeviceSession::destroy(session);
}

void MainWindow::removeDevice(AppleDevice *device)
{
    ui->devLinked->removeDevice(device);
    if (scanningTabSelected && DeviceRegistry::instance().deviceCount() == 0) {
        ui->devLinked->hide();
        ui->devUnLink->show();
    }
}

void MainWindow::onScanFinished(WindowMessage &message)
{
    // The chat scan of a scan that was left meanwhile is freed with its message.
    if (!ui->browse->isCurrentScan(message.value) || ui->browse->state() != BrowseModels::Analysing)
        return;
    std::vector<char> result;
    if (char *buffer = std::exchange(message.scanBuffer, nullptr)) {
        result.assign(buffer, buffer + scanBufferSize(buffer));
        scanFreeBuffer(buffer);
    }
    if (!ui->wdgWX->setRecoveryData(std::move(result)))
        ui->browse->setState(BrowseModels::AnalysisFailed);
}

void MainWindow::on_MianClose()
{
    const int state = ui->browse->state();
    if (state == BrowseModels::ScanningDevice &&
        CommnMsgBox::showMsg(T("正在扫描设备中的数据。退出后需要重新扫描。"), T("确定要退出扫描吗？"), T("确定"),
                             T("取消")) != 1)
        return;
    if (state == BrowseModels::Analysing && CommnMsgBox::showMsg(T("正在分析备份文件。退出后需要重新分析。"),
                                                                 T("确定要退出分析吗？"), T("确定"), T("取消")) != 1)
        return;
    if (anyViewExporting()) {
        CommnMsgBox::showMsg(T("正在恢复设备中的数据，暂时无法退出"), T("请在恢复过程结束后退出。"), T("关闭"));
        return;
    }
    postWindowMessage(std::make_unique<WindowMessage>(WM_APP_EXIT));
}

bool MainWindow::anyViewExporting() const
{
    if (ExportRunner::anyRunning())
        return true;
    for (int category = 0; category < categoryCount; ++category) {
        if (isExporting(viewOf(static_cast<Recovery>(category))))
            return true;
    }
    return false;
}

bool MainWindow::isExporting(QWidget *view) const
{
    if (auto *media = qobject_cast<MediaView *>(view))
        return media->isExporting();
    if (auto *list = qobject_cast<RecoveryWdgBase *>(view))
        return list->isExporting();
    if (auto *chat = qobject_cast<WeChatDlg *>(view))
        return chat->exporting();
    return false;
}

void MainWindow::quit()
{
    m_quitting = true;
    // The process ends at once: what no destructor will do is done here.
    ui->browse->listUnmeasured();
    hide();
    m_titleBar->trayIcon()->hide();
    close();
    processEnd(0);
}

int MainWindow::onScanDeviceRequested()
{
    AppleDevice *device = DeviceRegistry::instance().currentDevice();
    if (!device)
        return 0;
    setScanEventMode(0);
    m_answers.fill(-1);
    // The phone is checked while the window goes on: no other scan may start meanwhile, and its entries say so.
    ui->devLinked->setEnabled(false);
    ui->history->setEnabled(false);
    ui->browse->start(device, false);
    ui->devLinked->setEnabled(true);
    ui->history->setEnabled(true);
    if (ui->browse->state() == BrowseModels::Idle)
        return 2;
    ui->func->hide();
    ui->browse->show();
    ui->photos->hide();
    ui->analysis->setMode(Analysis::Scanning, DeviceRegistry::instance().modelText(device).contains("iPad"));
    ui->stack->setCurrentIndex(1);
    return 0;
}

void MainWindow::onScanHistoryRequested()
{
    if (!ui->browse->start(nullptr, true))
        return;
    m_answers.fill(-1);
    ui->func->hide();
    ui->browse->show();
    ui->analysis->setMode(Analysis::Analysing, false);
    ui->photos->hide();
    ui->stack->setCurrentIndex(1);
    ui->browse->analyse();
    ui->photos->setScanTipVisible(false);
}

void MainWindow::onDeviceListEmpty()
{
    if (!scanningTabSelected)
        return;
    ui->devLinked->hide();
    ui->devUnLink->show();
}

void MainWindow::onHistoryEmptied()
{
    if (scanningTabSelected)
        return;
    ui->history->hide();
    ui->nullHistory->show();
}

void MainWindow::onScanningTabChosen()
{
    // A phone's scan is started from this entry's own page: choosing the entry again while the start waits asks for
    // no other page, and the start goes on.
    ui->nullHistory->hide();
    ui->history->hide();
    const bool linked = ui->devLinked->hasDevices();
    ui->devLinked->setVisible(linked);
    ui->devUnLink->setVisible(!linked);
}

void MainWindow::onHistoryTabChosen()
{
    // A choice of the other page while a phone's scan is being opened goes where it was asked: the start is given up.
    ui->browse->leaveStart();
    ui->devLinked->hide();
    ui->devUnLink->hide();
    const bool listed = ui->history->rowCount() != 0;
    ui->history->setVisible(listed);
    ui->nullHistory->setVisible(!listed);
}

void MainWindow::onBackToHome()
{
    ui->browse->hide();
    ui->func->show();
    ui->analysis->reset();
    ui->photos->reset();
    ui->video->reset();
    for (RecoveryWdgBase *view : listViews())
        view->reset();
    ui->wdgWX->reset();
    if (currentView)
        currentView->hide();
    ui->stack->setCurrentIndex(0);
    currentView = nullptr;
    m_answers.fill(-1);
}

void MainWindow::on_Analysis_Finished(Recovery category, void *reader)
{
    auto *categoryReader = static_cast<Sqlite3Base *>(reader);
    if (category == Recovery::Photos) {
        // The photo and the video view share the one reader.
        std::shared_ptr<QryPhonePhotoVideos> shared(
            static_cast<QryPhonePhotoVideos *>(categoryReader),
            [](QryPhonePhotoVideos *freed) { deleteCategoryReader(Recovery::Photos, freed); });
        ui->photos->setReader(shared);
        ui->video->setReader(shared);
    } else if (auto *view = qobject_cast<RecoveryWdgBase *>(viewOf(category))) {
        view->setReader(categoryReader);
    } else {
        deleteCategoryReader(category, categoryReader);
    }
}

QWidget *MainWindow::viewOf(Recovery category) const
{
    const std::array<QWidget *, categoryCount> views = {
        ui->photos, ui->video, ui->wdgVM, ui->wdgAdbk, ui->wdgCH, ui->wdgCD, ui->wdgRD, ui->wdgNT, ui->wdgSF, ui->wdgWX,
    };
    return isListedCategory(category) ? views[static_cast<size_t>(categoryIndex(category))] : nullptr;
}

bool MainWindow::hasData(Recovery category) const
{
    return m_answers[static_cast<size_t>(categoryIndex(category))] >= 0;
}

void MainWindow::on_depth_clicked(Recovery category)
{
    const int state = ui->browse->state();
    if (state != BrowseModels::Analysing && state != BrowseModels::AllLoaded)
        return;
    ui->analysis->hide();
    if (!isListedCategory(category)) {
        lastCategory = categoryIndex(category);
        return;
    }
    QWidget *view = viewOf(category);
    if (currentView == view)
        return;
    if (currentView)
        currentView->hide();
    const bool media = category == Recovery::Photos || category == Recovery::Videos;
    if (media)
        currentView = view;

    if (hasData(category)) {
        if (m_answers[static_cast<size_t>(categoryIndex(category))] > 0)
            showCategoryView(category);
        else
            showPlaceholder(category, true);
    } else if (currentView == ui->analysis && lastCategory == categoryIndex(category)) {
        // Its loading animation runs already.
        ui->analysis->show();
        return;
    } else {
        showPlaceholder(category, false);
    }
    lastCategory = categoryIndex(category);
}

void MainWindow::showCategoryView(Recovery category)
{
    QWidget *view = viewOf(category);
    if (auto *media = qobject_cast<MediaView *>(view))
        media->showView();
    else if (auto *list = qobject_cast<RecoveryWdgBase *>(view))
        list->showView();
    else
        ui->wdgWX->loadAccounts();
    currentView = view;
}

void MainWindow::showPlaceholder(Recovery category, bool empty)
{
    const CategoryTexts &texts = categoryTexts[categoryIndex(category)];
    if (currentView && currentView != ui->analysis)
        currentView->hide();
    if (empty) {
        const bool callsNote = category == Recovery::Calls && currentMajorIosVersion() >= firstIosWithoutCallHistory;
        ui->analysis->setMode(Analysis::CategoryPlaceholder, true, T(texts.nothingFound), {}, callsNote);
    } else {
        ui->analysis->setMode(Analysis::CategoryPlaceholder, false, T(texts.loadingTitle),
                              QStringLiteral(":/Res/UI/Analysis/img_analyse_%1.gif").arg(texts.picture));
    }
    ui->analysis->show();
    currentView = ui->analysis;
}
