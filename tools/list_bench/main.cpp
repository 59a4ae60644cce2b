// Times the long lists and the pages left alone as the product shows them, on the offscreen platform.
//   bench-lists pages FOLDER [NAME]  each long list, or the one of that name, scrolled to its end a page at a time:
//                                    "NAME RATIO..." lines, a ratio a round: a row's cost in its last pages over a
//                                    row's in its first
//   bench-lists idle FOLDER          each page shown and then left alone, the home screen and the chat page too:
//                                    "NAME SHARE" lines, the processor's time it took over the wall clock's, in per
//                                    cent of a core
//   bench-lists search COUNT         the search results of one chat with COUNT matches, its width changed once:
//                                    "SECONDS"

#include "common/language_manager.h"
#include "common/texts.h"
#include "platform/folders.h"
#include "platform/ini_file.h"
#include "recovery/backup/category_reader_factory.h"
#include "recovery/backup/readers/address_book.h"
#include "recovery/backup/readers/qry_phone_photo_videos.h"
#include "recovery/history/scan_history_store.h"
#include "recovery/ui/chat/messages/chat_bubble_style.h"
#include "recovery/ui/chat/page/we_chat_dlg.h"
#include "recovery/ui/search/records/wx_text_msg.h"
#include "recovery/ui/search/results/q_search_list_view.h"
#include "recovery/ui/search/results/q_suspended_scroll_bar.h"
#include "recovery/ui/shell/history_pages/history.h"
#include "recovery/ui/shell/home/dev_linked.h"
#include "recovery/ui/shell/home/dev_un_link.h"
#include "recovery/ui/shell/navigation/main_func.h"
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
#include "recovery/wechat/records/wx_chat_msg.h"
#include "recovery/wechat/records/wx_session.h"
#include "tools/inspect_backup/chat_scan.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QListWidget>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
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

/// A long list shown at its first page, and its step to the next page down as the wheel brings it, which gives the
/// rows that the page brought: none at the end. The list lives as long as its step.
using Pager = std::function<int()>;
using NewPager = std::function<Pager()>;

/// The window thread's processor time of one page, a row: the load of other work on the machine disturbs it far less
/// than the wall clock. Negative when the page brought nothing.
double secondsARow(const Pager &pager)
{
    const double start = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const int rows = pager();
    const double spent = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start;
    return rows > 0 ? spent / rows : -1;
}

/// Prints, for each round, the ratio of a row's cost in a list's last pages over a row's in its first pages. One list
/// stays near its top and another is scrolled to near its end beforehand; then a page of each is timed in every round,
/// the order swapped each round, so that a change of the machine's load weighs on both sides of a ratio alike, and a
/// row at a time, since pages differ in the rows they bring.
void printEnds(const char *name, const NewPager &newPager)
{
    int pages = 0;
    {
        const Pager counted = newPager();
        while (counted() > 0)
            ++pages;
    }
    const int rounds = std::min(endPages, (pages - endMargin) / 2);
    const Pager first = newPager();
    const Pager last = newPager();
    for (int page = 0; page < pages - rounds - endMargin; ++page)
        last();
    std::printf("%s", name);
    for (int round = 0; round < rounds; ++round) {
        double firstCost = 0, lastCost = 0;
        if (round % 2 == 0) {
            firstCost = secondsARow(first);
            lastCost = secondsARow(last);
        } else {
            lastCost = secondsARow(last);
            firstCost = secondsARow(first);
        }
        if (firstCost > 0 && lastCost >= 0)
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

/// A paged view, a page at a time as the wheel brings it.
template <class View>
NewPager viewPager(const std::string &folder, Recovery category)
{
    return [folder, category] {
        auto view = std::make_shared<View>();
        view->resize(pageSize);
        view->setReader(readerOf(category, folder));
        view->showView();
        runEvents(0);
        QAbstractItemView *rows = view->template findChild<QTableWidget *>();
        if (!rows)
            rows = view->template findChild<QListWidget *>();
        return Pager([view, rows] {
            // A wheel step at a time, as a person scrolls, until the list asks for its next page: the list asks for it
            // well before its end, deep in the list far below what shows.
            const int shown = view->shownRecordCount();
            QScrollBar *bar = rows->verticalScrollBar();
            const QPoint middle = rows->viewport()->rect().center();
            while (view->shownRecordCount() == shown && bar->value() < bar->maximum()) {
                QWheelEvent step(middle, rows->viewport()->mapToGlobal(middle), {}, {0, -wheelNotch}, Qt::NoButton,
                                 Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(rows->viewport(), &step);
                runEvents(0);
            }
            view->repaint();
            return view->shownRecordCount() - shown;
        });
    };
}

NewPager wallPager(const std::string &folder)
{
    return [folder] {
        auto view = std::make_shared<PhotosDialog>();
        view->resize(pageSize);
        view->setReader(cameraRoll(folder));
        view->showView();
        runEvents(0);
        auto *wall = view->findChild<WaterfallList *>();
        return Pager([view, wall] {
            const int last = wall->loadedBlocks().count() ? wall->loadedBlocks().blocks().back().blockNo : -1;
            wall->loadMore(false);
            wall->waitForLoaders();
            runEvents(0);
            wall->scrollToBottom();
            // The block that reaching the bottom asks for is this page's work, not the next list's in its turn.
            wall->waitForLoaders();
            runEvents(0);
            view->repaint();
            int rows = 0;
            for (const LoadedBlock &block : wall->loadedBlocks().blocks())
                rows += block.blockNo > last ? block.rowCount() : 0;
            return rows;
        });
    };
}

/// A history of that many scans, written as the store writes it, in a data folder of its own.
void writeHistory(int count)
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
        file.setValue(section, "Id", std::to_string(index + 1));
        file.setValue(section, "FullPath", userDataHome() + "H_" + std::to_string(index + 1) + "/device/");
        file.setValue(section, "CreateTime", std::to_string(1600000000 + index * 60));
        file.setValue(section, "DeviceName", "iPhone " + std::to_string(index + 1));
        file.setValue(section, "DeviceFamily", "iPhone 12");
        file.setValue(section, "ProductVersion", "15.4");
        file.setValue(section, "TotalFileSize", "1048576");
    }
    if (file.save(ScanHistoryStore::configPath()) || !ScanHistoryStore::instance().load())
        std::fputs("The history could not be written.\n", stderr);
}

/// The History page, a page of its table at a time; the rows it brings are counted in pixels.
Pager historyPager()
{
    auto page = std::make_shared<History>();
    page->resize(pageSize);
    page->show();
    runEvents(0);
    QScrollBar *bar = page->findChild<QTableWidget *>()->verticalScrollBar();
    return [page, bar] {
        const int before = bar->value();
        bar->setValue(bar->value() + bar->pageStep());
        runEvents(0);
        page->repaint();
        return bar->value() - before;
    };
}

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

int printPages(const std::string &folder, const std::string &only)
{
    const auto wanted = [&only](const char *name) { return only.empty() || only == name; };
    if (wanted("contacts"))
        printEnds("contacts", viewPager<Contacts>(folder, Recovery::Contacts));
    if (wanted("calls"))
        printEnds("calls", viewPager<CallsDialog>(folder, Recovery::Calls));
    if (wanted("photos"))
        printEnds("photos", wallPager(folder));
    if (wanted("history")) {
        writeHistory(historyRecords);
        printEnds("history", historyPager);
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

int printIdleShares(const std::string &folder)
{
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
    if (mode != "pages" && mode != "idle" && mode != "search") {
        std::fputs("usage: bench-lists pages FOLDER [NAME] | idle FOLDER | search COUNT\n", stderr);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The History page reads and writes a history of its own.
    const QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    QApplication application(argc, argv);
    if (!LanguageManager::instance().load(toQString(moduleDirectory() + "TXLang.ini")))
        return 1;
    if (mode == "search")
        return timeWidthChange(std::stoi(argv[2]));
    std::string folder = argv[2];
    if (folder.back() != '/')
        folder += '/';
    return mode == "pages" ? printPages(folder, argc == 4 ? argv[3] : "") : printIdleShares(folder);
}
