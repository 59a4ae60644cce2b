// Times the long lists and the pages left alone as the product shows them, on the offscreen platform.
//   bench-lists pages FOLDER [NAME]  each long list of the main window, or the one of that name, scrolled to its end
//                                    a page at a time after the backup in FOLDER is analysed from the History page:
//                                    "NAME RATIO..." lines, a ratio a page: a row's cost in one of its last pages
//                                    over a row's in one of its first
//   bench-lists idle FOLDER          each page shown and then left alone, the home screen and the chat page too:
//                                    "NAME SHARE" lines, the processor's time it took over the wall clock's, in per
//                                    cent of a core
//   bench-lists search COUNT         the search results of one chat with COUNT matches, its width changed once:
//                                    "SECONDS"
//   bench-lists history COUNT WHAT   the History page with COUNT records, rebuilt ("rebuild"), given the record of
//                                    a finished backup ("listing") or built with every record to measure
//                                    ("measures"): "SECONDS" of the window's thread; or measured on a slow disk
//                                    ("slow"): "SHARE" of a core that the window takes while it measures

#include "common/language_manager.h"
#include "common/paths.h"
#include "common/texts.h"
#include "platform/file_writer.h"
#include "platform/folders.h"
#include "platform/ini_file.h"
#include "recovery/backup/category_reader_factory.h"
#include "recovery/backup/readers/address_book.h"
#include "recovery/backup/readers/qry_phone_photo_videos.h"
#include "recovery/history/scan_history_store.h"
#include "recovery/main_window.h"
#include "recovery/ui/chat/messages/chat_bubble_style.h"
#include "recovery/ui/chat/page/we_chat_dlg.h"
#include "recovery/ui/search/records/wx_text_msg.h"
#include "recovery/ui/search/results/q_search_list_view.h"
#include "recovery/ui/search/results/q_suspended_scroll_bar.h"
#include "recovery/ui/shell/analysis/category_list.h"
#include "recovery/ui/shell/history_pages/history.h"
#include "recovery/ui/shell/home/dev_linked.h"
#include "recovery/ui/shell/home/dev_un_link.h"
#include "recovery/ui/shell/navigation/main_func.h"
#include "recovery/ui/shell/scan_page/browse_models.h"
#include "recovery/ui/views/calendar_dlg.h"
#include "recovery/ui/views/calls_dialog.h"
#include "recovery/ui/views/contacts.h"
#include "recovery/ui/views/media/photos_dialog.h"
#include "recovery/ui/views/media/video_dialog.h"
#include "recovery/ui/views/media/waterfall_list.h"
#include "recovery/ui/views/memo_player.h"
#include "recovery/ui/views/note_dialog.h"
#include "recovery/ui/views/reminder_dlg.h"
#include "recovery/ui/views/safari_dlg.h"
#include "recovery/ui/views/voice_memo_dlg.h"
#include "recovery/ui/widgets/background_work.h"
#include "recovery/wechat/records/wx_chat_msg.h"
#include "recovery/wechat/records/wx_session.h"
#include "tools/inspect_backup/chat_scan.h"
#include "uikit/wait_box.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char *iosVersion = "15.4";
/// The size the main window gives a page.
constexpr QSize pageSize(900, 668);
/// The pages timed at either end of a list, one of each a round: the cost of one page differs much from the next one's.
constexpr int endPages = 31;
/// The pages left below the last pages timed, so that each of them brings a page of rows.
constexpr int endMargin = 3;
/// The angle of one notch of a mouse wheel, in eighths of a degree.
constexpr int wheelNotch = 120;
/// How long a page settles after it is shown, and how long it is then left alone.
constexpr int settleMilliseconds = 1000;
constexpr int idleMilliseconds = 5000;
/// The History page's records, as many as the large sample's contacts.
constexpr int historyRecords = 20000;
/// How long a slow disk takes to measure one backup's folder.
constexpr std::chrono::milliseconds slowDiskMeasure(10);
/// Longer than the History page gathers the sizes measured before it shows them.
constexpr int lastSizesWait = 300;
/// The main window's size as it opens.
constexpr QSize windowSize(1000, 730);
/// The longest that the analysis of the large sample may take.
constexpr int analysisLimitSeconds = 600;
/// The search results' width before and after the change.
constexpr QSize resultsSize(500, 600);
constexpr int changedWidth = 460;

double seconds(const QElapsedTimer &clock)
{
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

double cpuSeconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double processSeconds()
{
    return cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

/// Runs the event loop as the window's does, so that widgets given up meanwhile are deleted as they would be there.
void runEvents(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

/// A long list's step to its next page down as the wheel brings it, which gives the rows that the page brought: none
/// at the end.
using Pager = std::function<int()>;

/// The window thread's processor time of one page, a row: the load of other work on the machine disturbs it far less
/// than the wall clock. Negative when the page brought nothing.
double secondsARow(const Pager &pager, bool &ended)
{
    const double start = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const int rows = pager();
    const double spent = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start;
    ended = rows <= 0;
    return rows > 0 ? spent / rows : -1;
}

/// Pages the list to its end and prints, for each of its first pages, the ratio of a row's cost in the page as far
/// from the end over a row's in it. The window has one list of each kind, so both ends are timed in one pass, a row
/// at a time, since pages differ in the rows they bring.
void printEnds(const char *name, const Pager &pager)
{
    std::vector<double> costs;
    for (bool ended = false; !ended;) {
        const double cost = secondsARow(pager, ended);
        if (!ended)
            costs.push_back(cost);
    }
    const int pages = static_cast<int>(costs.size());
    const int rounds = std::min(endPages, (pages - endMargin) / 2);
    std::printf("%s", name);
    for (int round = 0; round < rounds; ++round) {
        const double firstCost = costs[round];
        const double lastCost = costs[pages - endMargin - rounds + round];
        if (firstCost > 0)
            std::printf(" %.4f", lastCost / firstCost);
    }
    std::printf("\n");
}

std::shared_ptr<QryPhonePhotoVideos> cameraRoll(const std::string &folder)
{
    return {static_cast<QryPhonePhotoVideos *>(createCategoryReader(Recovery::Photos, folder.c_str(), false)),
            [](QryPhonePhotoVideos *reader) { deleteCategoryReader(Recovery::Photos, reader); }};
}

Sqlite3Base *readerOf(Recovery category, const std::string &folder)
{
    return createCategoryReader(category, folder.c_str(), newAddressBookSchema(iosVersion));
}

/// Turns the wheel a notch over the middle of the rows' view, and lets the window answer it.
void wheelStep(QAbstractItemView *rows)
{
    const QPoint middle = rows->viewport()->rect().center();
    QWheelEvent step(middle, rows->viewport()->mapToGlobal(middle), {}, {0, -wheelNotch}, Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(rows->viewport(), &step);
    runEvents(0);
}

/// The window's paged view of a category, a page at a time as the wheel brings it.
Pager viewPager(RecoveryWdgBase *view)
{
    QAbstractItemView *rows = view->findChild<QTableWidget *>();
    if (!rows)
        rows = view->findChild<QListWidget *>();
    return [view, rows] {
        // A wheel step at a time, as a person scrolls, until the list asks for its next page: the list asks for it
        // well before its end, deep in the list far below what shows.
        const int shown = view->shownRecordCount();
        QScrollBar *bar = rows->verticalScrollBar();
        while (view->shownRecordCount() == shown && bar->value() < bar->maximum())
            wheelStep(rows);
        view->window()->repaint();
        return view->shownRecordCount() - shown;
    };
}

/// The window's photo wall, a block at a time as reaching its bottom brings it.
Pager wallPager(WaterfallList *wall)
{
    return [wall] {
        const int last = wall->loadedBlocks().count() ? wall->loadedBlocks().blocks().back().blockNo : -1;
        wall->loadMore(false);
        wall->waitForLoaders();
        runEvents(0);
        wall->scrollToBottom();
        // The block that reaching the bottom asks for is this page's work, not the next page's.
        wall->waitForLoaders();
        runEvents(0);
        wall->window()->repaint();
        int rows = 0;
        for (const LoadedBlock &block : wall->loadedBlocks().blocks())
            rows += block.blockNo > last ? block.rowCount() : 0;
        return rows;
    };
}

/// A history of that many scans, written as the store writes it, in a data folder of its own; the newest, on the
/// History page's first row, is the backup in the folder.
void writeHistory(int count, const std::string &newest = {}, const std::string &size = "1048576")
{
    IniFile file;
    const std::pair<const char *, std::string> globals[] = {
        {"totalCount", std::to_string(count)}, {"totalSize", "0"},          {"currentIdx", std::to_string(count - 1)},
        {"nextId", std::to_string(count + 1)}, {"topPath", userDataHome()},
    };
    for (const auto &[key, value] : globals)
        file.setValue("Global", key, value);
    for (int index = 0; index < count; ++index) {
        const std::string section = "Recd" + std::to_string(index + 1);
        const bool sample = index == count - 1 && !newest.empty();
        file.setValue(section, "Id", std::to_string(index + 1));
        file.setValue(section, "FullPath",
                      sample ? newest : userDataHome() + "H_" + std::to_string(index + 1) + "/device/");
        file.setValue(section, "CreateTime", std::to_string(1600000000 + index * 60));
        file.setValue(section, "DeviceName", "iPhone " + std::to_string(index + 1));
        file.setValue(section, "DeviceFamily", "iPhone 12");
        file.setValue(section, "ProductVersion", iosVersion);
        file.setValue(section, "TotalFileSize", size);
    }
    if (file.save(ScanHistoryStore::configPath()) || !ScanHistoryStore::instance().load())
        std::fputs("The history could not be written.\n", stderr);
}

/// The History page, a screen of its table at a time as the wheel brings it; the rows it brings are counted in
/// pixels.
Pager historyPager(History *page)
{
    auto *rows = page->findChild<QTableWidget *>();
    return [rows] {
        QScrollBar *bar = rows->verticalScrollBar();
        const int before = bar->value();
        while (bar->value() < before + rows->viewport()->height() && bar->value() < bar->maximum())
            wheelStep(rows);
        rows->window()->repaint();
        return bar->value() - before;
    };
}

/// Runs the events until the condition holds, at most that many seconds; whether it holds.
bool waitFor(const std::function<bool()> &condition, int limitSeconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > limitSeconds * 1000)
            return false;
        runEvents(50);
    }
    return true;
}

/// The main window as the program shows it, with a history of many scans whose newest is the backup in the folder.
struct ShownWindow {
    explicit ShownWindow(const std::string &folder)
    {
        writeHistory(historyRecords, folder);
        window = std::make_unique<MainWindow>();
        window->resize(windowSize);
        window->show();
        runEvents(0);
    }

    [[nodiscard]] History *history() const { return window->findChild<History *>(QStringLiteral("history")); }
    [[nodiscard]] BrowseModels *browse() const { return window->findChild<BrowseModels *>(QStringLiteral("browse")); }

    /// The History page, from the tab of the navigation pane.
    History *showHistory()
    {
        window->findChild<MainFunc *>()->on_btnSecond_clicked();
        runEvents(0);
        return history()->isVisible() ? history() : nullptr;
    }

    /// Analyses the History page's first record, the sample, to its end.
    bool analyse()
    {
        History *page = history();
        auto *rows = page->findChild<QTableWidget *>();
        rows->verticalScrollBar()->setValue(0);
        rows->setCurrentCell(0, 0);
        emit rows->cellClicked(0, 0);
        for (auto *button : page->findChildren<QPushButton *>(QStringLiteral("0"))) {
            if (button->property("action") == QStringLiteral("scan"))
                button->click();
        }
        return waitFor([this] { return browse()->state() == BrowseModels::AllLoaded; }, analysisLimitSeconds);
    }

    /// The category's page, chosen from the scan page's list as its row is pressed.
    QWidget *showCategory(Recovery category, const char *name)
    {
        emit browse()->findChild<CategoryList *>(QStringLiteral("lstDepth"))->categoryPressed(category);
        runEvents(0);
        auto *view = window->findChild<QWidget *>(QString::fromLatin1(name));
        return view && view->isVisible() ? view : nullptr;
    }

    std::unique_ptr<MainWindow> window;
};

/// The share of a core that the shown page takes while nobody touches it.
void printIdle(const char *name, QWidget &page)
{
    page.resize(pageSize);
    page.show();
    runEvents(settleMilliseconds);
    QElapsedTimer clock;
    clock.start();
    const double before = processSeconds();
    runEvents(idleMilliseconds);
    std::printf("%s %.3f\n", name, (processSeconds() - before) / seconds(clock) * 100);
    page.hide();
}

template <class View>
void idleView(const char *name, const std::string &folder, Recovery category)
{
    View view;
    view.setReader(readerOf(category, folder));
    view.showView();
    printIdle(name, view);
}

/// Matched text messages of one chat, each its own line of text.
struct SearchedChat {
    explicit SearchedChat(int count)
    {
        style.init();
        style.setWidth(resultsSize.width());
        for (int index = 0; index < count; ++index) {
            WxChatMsg message;
            message.Message = "Message " + std::to_string(index) + (index % 3 ? " about the weekend" : "");
            message.CreateTime = 1600000000 + index * 60;
            message.MesLocalID = index + 1;
            message.Des = index % 2;
            message.Type = 1;
            records.push_back(std::make_unique<WxTextMsg>(message, &style, &session, index));
        }
    }

    void show(QSearchListView &list)
    {
        std::vector<IWxMsgRecord *> shown;
        for (const auto &record : records) {
            *record->hostWidgetSlot() = &list;
            shown.push_back(record.get());
        }
        list.setRecords(shown);
    }

    ChatBubbleStyle style;
    WxSession session;
    std::vector<std::unique_ptr<WxTextMsg>> records;
};

int timeWidthChange(int count)
{
    SearchedChat chat(count);
    QSearchListView list;
    list.resize(resultsSize);
    chat.show(list);
    list.show();
    runEvents(0);
    QElapsedTimer clock;
    clock.start();
    list.resize(changedWidth, resultsSize.height());
    runEvents(0);
    list.repaint();
    std::printf("%.6f\n", seconds(clock));
    // The records' widgets go before the records.
    list.setRecords({});
    return 0;
}

/// The window thread's processor time of one change of the History page with that many records: a rebuild of every
/// row, or a finished backup listed.
int timeHistory(int count, const std::string &what)
{
    if (what == "measures" || what == "slow") {
        // Every record listed with no size: the page measures them all as it is built. On a slow disk each measure
        // takes a while, and they end one after another: the window's share of a core while they do.
        writeHistory(count, {}, "0");
        const bool slow = what == "slow";
        if (slow)
            setFolderSizeHook([](const std::string &) { std::this_thread::sleep_for(slowDiskMeasure); });
        const double start = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        History page;
        const double measuring = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        QElapsedTimer clock;
        clock.start();
        // Looked at ten times a second: a closer look would cost the window's thread more than the page does.
        while (diskThreads().activeThreadCount() > 0)
            runEvents(100);
        // The last sizes, which the page may still be gathering.
        runEvents(lastSizesWait);
        const double end = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        setFolderSizeHook({});
        if (slow)
            std::printf("%.3f\n", (end - measuring) / seconds(clock) * 100);
        else
            std::printf("%.6f\n", end - start);
        return page.rowCount() == count ? 0 : 1;
    }
    writeHistory(count);
    History page;
    page.resize(pageSize);
    page.show();
    runEvents(0);
    ScanHistoryStore &store = ScanHistoryStore::instance();
    const int id = store.takeNextId();
    // The saves before are on the disk: the change is timed alone.
    waitForFileWrites();
    const double start = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    if (what == "rebuild")
        page.refill();
    else
        page.addRecordAndRefresh(
            {.historyIndex = id, .udid = "00008030-001", .deviceName = "iPhone", .productVersion = iosVersion},
            1048576);
    const double spent = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start;
    std::printf("%.6f\n", spent);
    return page.rowCount() == count + (what == "rebuild" ? 0 : 1) ? 0 : 1;
}

int printPages(const std::string &folder, const std::string &only)
{
    const auto wanted = [&only](const char *name) { return only.empty() || only == name; };
    ShownWindow shown(folder);
    if (wanted("history")) {
        History *page = shown.showHistory();
        if (!page) {
            std::fputs("The History page did not show.\n", stderr);
            return 1;
        }
        printEnds("history", historyPager(page));
    }
    if (!shown.analyse()) {
        std::fputs("The analysis of the sample did not end.\n", stderr);
        return 1;
    }
    const struct {
        const char *name;
        Recovery category;
        const char *view;
    } lists[] = {
        {"contacts", Recovery::Contacts, "wdgAdbk"},
        {"calls", Recovery::Calls, "wdgCH"},
        {"photos", Recovery::Photos, "photos"},
    };
    for (const auto &list : lists) {
        if (!wanted(list.name))
            continue;
        QWidget *view = shown.showCategory(list.category, list.view);
        if (!view) {
            std::fprintf(stderr, "The page of %s did not show.\n", list.name);
            return 1;
        }
        if (auto *paged = qobject_cast<RecoveryWdgBase *>(view))
            printEnds(list.name, viewPager(paged));
        else
            printEnds(list.name, wallPager(view->findChild<WaterfallList *>()));
    }
    return 0;
}

/// The home screen: the navigation pane beside the page of that kind.
template <class Page>
void idleHome(const char *name)
{
    QWidget home;
    auto *layout = new QHBoxLayout(&home);
    layout->addWidget(new MainFunc);
    layout->addWidget(new Page, 1);
    printIdle(name, home);
}

/// The chat page on the sample's chats, its first account's first chat open.
void idleChats(const std::string &folder)
{
    InspectOptions options;
    options.folder = folder;
    options.iosVersion = iosVersion;
    WeChatDlg page;
    page.resize(pageSize);
    if (!page.setRecoveryData(writeScanResultBuffer(scanChatResults(options)))) {
        std::fputs("The chat scan found nothing.\n", stderr);
        return;
    }
    page.loadAccounts();
    printIdle("chats", page);
}

/// The box that a wait for the disk shows, its busy bar moving, while the wait goes on.
void idleWaitBox()
{
    bool waited = false;
    double before = 0;
    QElapsedTimer clock;
    QTimer::singleShot(settleMilliseconds, [&] {
        clock.start();
        before = processSeconds();
        QTimer::singleShot(idleMilliseconds, [&] { waited = true; });
    });
    const WaitEnd end = waitInBox(
        "正在准备扫描，请稍候...", std::chrono::hours(1), std::chrono::milliseconds(0), [&] { return waited; },
        [] { return false; });
    if (end == WaitEnd::Answered)
        std::printf("waitBox %.3f\n", (processSeconds() - before) / seconds(clock) * 100);
}

int printIdleShares(const std::string &folder)
{
    idleWaitBox();
    idleHome<DevUnLink>("home");
    idleHome<DevLinked>("homeWithPhone");
    writeHistory(historyRecords);
    {
        History page;
        printIdle("history", page);
    }
    idleView<Contacts>("contacts", folder, Recovery::Contacts);
    idleView<CallsDialog>("calls", folder, Recovery::Calls);
    idleView<CalendarDlg>("calendar", folder, Recovery::Calendar);
    idleView<ReminderDlg>("reminders", folder, Recovery::Reminders);
    idleView<NoteDialog>("notes", folder, Recovery::Notes);
    idleView<SafariDlg>("bookmarks", folder, Recovery::Safari);
    idleView<VoiceMemoDlg>("voiceMemos", folder, Recovery::VoiceMemos);
    const auto media = cameraRoll(folder);
    {
        PhotosDialog page;
        page.setReader(media);
        page.showView();
        printIdle("photos", page);
    }
    {
        VideoDialog page;
        page.setReader(media);
        page.showView();
        printIdle("videos", page);
    }
    {
        SearchedChat chat(historyRecords);
        QSearchListView list;
        chat.show(list);
        printIdle("searchResults", list);
        list.setRecords({});
    }
    idleChats(folder);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // A line at a time, so that a caller sees each list as it ends.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string mode = argc == 3 || argc == 4 ? argv[1] : "";
    if (mode != "pages" && mode != "idle" && mode != "search" && (mode != "history" || argc != 4)) {
        std::fputs("usage: bench-lists pages FOLDER [NAME] | idle FOLDER | search COUNT | history COUNT WHAT\n",
                   stderr);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The History page reads and writes a history of its own.
    const QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    // The main window looks for phones: there is none.
    qputenv("USBMUXD_SOCKET_ADDRESS", "UNIX:" + data.filePath(QStringLiteral("no-phone")).toUtf8());
    QApplication application(argc, argv);
    if (!LanguageManager::instance().load(toQString(moduleDirectory() + "TXLang.ini")))
        return 1;
    if (mode == "search")
        return timeWidthChange(std::stoi(argv[2]));
    if (mode == "history")
        return timeHistory(std::stoi(argv[2]), argv[3]);
    std::string folder = argv[2];
    if (folder.back() != '/')
        folder += '/';
    return mode == "pages" ? printPages(folder, argc == 4 ? argv[3] : "") : printIdleShares(folder);
}
