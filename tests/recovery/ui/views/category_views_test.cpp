#include "common/export_name_counts.h"
#include "recovery/backup/readers/book_marks.h"
#include "recovery/backup/readers/calendar.h"
#include "recovery/backup/readers/call_history.h"
#include "recovery/backup/readers/notes.h"
#include "recovery/backup/readers/reminders.h"
#include "recovery/services/usage/usage_events.h"
#include "recovery/ui/views/calendar_dlg.h"
#include "recovery/ui/views/calls_dialog.h"
#include "recovery/ui/views/contacts.h"
#include "recovery/ui/views/export/export_runner.h"
#include "recovery/ui/views/memo_player.h"
#include "recovery/ui/views/note_dialog.h"
#include "recovery/ui/views/recovery_menu_label.h"
#include "recovery/ui/views/reminder_dlg.h"
#include "recovery/ui/views/safari_dlg.h"
#include "recovery/ui/views/voice_memo_dlg.h"
#include "recovery/ui/widgets/custom_header_view.h"
#include "recovery/ui/widgets/suspended_scroll_bar_list_widget.h"
#include "tests/recovery/ui/views/list_reader.h"
#include "tests/recovery/ui/views/view_test_support.h"
#include "tests/support/checked_build.h"
#include "tests/support/time_limit.h"
#include "tests/support/unprivileged.h"
#include "tests/support/widgets.h"
#include "uikit/file_dialog.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <mutex>

namespace {

CallRecord call(const char *type, const char *name, const char *duration, bool deleted = false)
{
    CallRecord record;
    record.callType = type;
    record.name = name;
    record.location = "0";
    record.number = "10086";
    record.duration = duration;
    record.callTime = "2021-03-04 05:06:07";
    record.deleted = deleted;
    return record;
}

template <class View>
void showWith(View &view, Sqlite3Base *reader)
{
    view.setReader(reader);
    view.resize(900, 668);
    view.showView();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QCoreApplication::processEvents();
}

} // namespace

TEST(FormViews, ConnectTheirButtonsByNameWithoutAWarning)
{
    const MessagesContaining warnings(QStringLiteral("connectSlotsByName"));
    {
        const NoteDialog notes;
        const ReminderDlg reminders;
        const SafariDlg bookmarks;
        const VoiceMemoDlg memos;
    }
    EXPECT_EQ(warnings.texts(), QStringList());
}

TEST(CallsView, ShowsEachKindAndExportsOneTableForAllTickedCalls)
{
    CallsDialog view;
    showWith(view, new ListReader<CallRecord>(
                       {call("0", "Ann", "00:01:02"), call("1", "-", "0"), call("2", "Bo", "1", true)}));
    auto *table = child<QTableWidget>(&view, "tbShow");
    ASSERT_EQ(table->rowCount(), 3);
    const QStringList expected[] = {
        {"Incoming", "Ann", "10086", "Unknown", "2021-03-04 05:06:07", "00:01:02"},
        {"Outgoing", "Unknown contact", "10086", "Unknown", "2021-03-04 05:06:07", "Missed"},
        {"FaceTime", "Bo", "10086", "Unknown", "2021-03-04 05:06:07", "Declined"},
    };
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 6; ++column)
            EXPECT_EQ(table->item(row, column)->text().trimmed(), expected[row][column]) << row << column;
    }
    EXPECT_EQ(table->item(0, 1)->foreground().color(), QColor(43, 43, 43));
    EXPECT_EQ(table->item(2, 1)->foreground().color(), QColor(247, 149, 35));
    view.resize(1000, 668);
    EXPECT_EQ(table->columnWidth(0), 200);
    EXPECT_EQ(table->columnWidth(2), 150);

    selectAll(view);
    auto *header = view.findChild<CustomHeaderView *>();
    EXPECT_EQ(header->headerTexts().first(), "Call (3/3)");
    click(table->cellWidget(1, 0)->findChild<QCheckBox *>());
    EXPECT_EQ(header->headerTexts().first(), "Call (2/3)");
    saveScreenshot(&view, "calls");

    TempFolder out;
    const ExportResultPage page = exportInto(view, out.qpath("chosen"));
    EXPECT_EQ(page.succeeded, "2 items recovered!");
    const auto files = filesBelow(out.qpath("chosen") + "/Lumeno_Recover/Calls");
    ASSERT_EQ(files.size(), 1u);
    const std::string rule(172, '-');
    EXPECT_EQ(files.at("Calls-2.txt"),
              "Type\t\t| Contact\t\t| Region\t\t| Number\t\t| Duration\t\t| Time\t\t|\n" + rule +
                  "\nIncoming\t\t| Ann\t\t| Unknown\t\t| 10086\t\t| 00:01:02\t\t| 2021-03-04 05:06:07\n"
                  "FaceTime\t\t| Bo\t\t| Unknown\t\t| 10086\t\t| Declined\t\t| 2021-03-04 05:06:07\n");
}

TEST(CallsView, AFailedFileCountsTheTickedCallsAndTheUsageEventNamesEveryCall)
{
    CallsDialog view;
    showWith(view, new ListReader<CallRecord>({call("0", "Ann", "1"), call("1", "Bo", "1"), call("2", "Cy", "1")}));
    selectAll(view);
    click(child<QTableWidget>(&view, "tbShow")->cellWidget(0, 0)->findChild<QCheckBox *>());
    std::vector<std::string> exports;
    std::mutex eventsMutex;
    setUsageEventSink([&](const std::string &category, const std::string &action, const std::string &) {
        const std::lock_guard lock(eventsMutex);
        if (action.rfind("Export/", 0) == 0)
            exports.push_back(category);
    });
    TempFolder out;
    const ExportResultPage page = exportInto(view, QString::fromStdString(out.write("blocked", "not a folder")));
    ASSERT_TRUE(waitUntil([&] {
        const std::lock_guard lock(eventsMutex);
        return exports.size() == 1;
    }));
    setUsageEventSink({});
    EXPECT_EQ(page.succeeded, "0 items recovered!");
    EXPECT_EQ(page.failed, "2 items could not be recovered!");
    EXPECT_NE(exports.front().find("Export error: 3 files fail to save"), std::string::npos) << exports.front();
}

TEST(CallsView, ALanguageChangeRemakesTheRowsUnderTheFilterAndClearsTheTicks)
{
    CallsDialog view;
    showWith(view, new ListReader<CallRecord>({call("0", "-", "0"), call("1", "Bo", "1", true)}));
    auto *table = child<QTableWidget>(&view, "tbShow");
    child<QMenu>(&view, "filterMenu")->actions().at(RecoveryWdgBase::FilterDeleted)->trigger();
    selectAll(view);
    ASSERT_EQ(view.selectedRecordCount(), 1);

    useLanguage(LanguageType::ChineseSimplified);
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 0)->text().trimmed(), "呼出");
    EXPECT_EQ(table->item(0, 5)->text(), "拒接");
    EXPECT_EQ(child<QLabel>(&view, "lblTitle")->text(), "仅已删除");
    EXPECT_EQ(view.selectedRecordCount(), 0);
    EXPECT_FALSE(table->cellWidget(0, 0)->findChild<QCheckBox *>()->isChecked());

    useLanguage(LanguageType::English);
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 0)->text().trimmed(), "Outgoing");
}

TEST(CalendarView, ShowsAnEventAndExportsItsFile)
{
    CalendarEventRecord event;
    event.summary = "Trip <b>to</b> 北京 and a title longer than any row";
    event.description = "-";
    event.startDate = "2022-01-02 08:00:00";
    event.endDate = "2022-01-03 09:00:00";
    event.location = "Gate 5";
    CalendarEventRecord twin = event;
    twin.description = "Bring tickets";
    CalendarDlg view;
    showWith(view, new ListReader<CalendarEventRecord>({event, twin}));
    EXPECT_EQ(child<QLabel>(&view, "lblStart")->text(), "2022-01-02 08:00:00");
    EXPECT_EQ(child<QLabel>(&view, "lblNote")->text(), "");
    EXPECT_EQ(child<QLabel>(&view, "lblStartTime")->text(), "Starts");
    EXPECT_EQ(child<QLabel>(&view, "lblName")->textFormat(), Qt::PlainText);
    EXPECT_TRUE(child<QLabel>(&view, "lblLction")->wordWrap());
    saveScreenshot(&view, "calendar");

    selectAll(view);
    ASSERT_EQ(view.selectedRecordCount(), 2);
    TempFolder out;
    EXPECT_EQ(exportInto(view, out.qpath("chosen")).succeeded, "2 items recovered!");
    const auto files = filesBelow(out.qpath("chosen") + "/Lumeno_Recover/Calendar");
    const QString name = "Calendar-Trip _b_to__b_ 北京 and a title longer than any row";
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files.at(name + ".txt"), "Trip <b>to</b> 北京 and a title longer than any row\n\nStarts: 2022-01-02 "
                                       "08:00:00\nEnds: 2022-01-03 09:00:00\nLocation: Gate 5\nNotes: \n");
    EXPECT_NE(files.at(name + "(0).txt").find("Notes: Bring tickets\n"), std::string::npos);
}

TEST(RemindersView, ShowsPlaceholdersEmptyAndWritesThemAsStored)
{
    ReminderRecord reminder;
    reminder.title = "Call\nmum";
    reminder.completion = "未完成";
    reminder.notes = "-";
    reminder.url = "-";
    reminder.dueDate = "2023-02-03";
    reminder.dueTime = "08:15";
    reminder.location = "Home";
    reminder.priority = "高";
    reminder.list = "D";
    ReminderDlg view;
    showWith(view, new ListReader<ReminderRecord>({reminder, reminder, reminder}));
    EXPECT_EQ(child<QLabel>(&view, "lblName")->text(), "Call mum");
    EXPECT_EQ(child<QLabel>(&view, "lblUrl")->text(), "");
    EXPECT_EQ(child<QLabel>(&view, "lblListName")->text(), "Reminders");
    EXPECT_EQ(child<QLabel>(&view, "lblPriority")->text(), "Priority");
    saveScreenshot(&view, "reminders");

    selectAll(view);
    TempFolder out;
    EXPECT_EQ(exportInto(view, out.qpath("chosen")).succeeded, "3 items recovered!");
    const auto files = filesBelow(out.qpath("chosen") + "/Lumeno_Recover/Reminders");
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files.at("Reminders-Call_mum.txt"),
              "Call mum\n\nStatus: 未完成\nNotes: \nURL: -\nDate: 2023-02-03\nTime: "
              "08:15\nLocation: Home\nPriority: 高\nList: D\n");
    EXPECT_TRUE(files.count("Reminders-Call_mum(0).txt") && files.count("Reminders-Call_mum(1).txt"));
}

TEST(SafariView, ExportsEveryTickedBookmarkIntoOneFileAlsoFromPagesNotShown)
{
    std::vector<BookmarkRecord> bookmarks(120);
    for (size_t i = 0; i < bookmarks.size(); ++i) {
        bookmarks[i].title = i == 0 ? "" : "Site " + std::to_string(i);
        bookmarks[i].url = "https://example.org/" + std::to_string(i);
    }
    SafariDlg view;
    showWith(view, new ListReader<BookmarkRecord>(bookmarks));
    auto *table = child<QTableWidget>(&view, "tbShow");
    EXPECT_EQ(table->rowCount(), 50);
    EXPECT_EQ(table->item(1, 0)->text().trimmed(), "Site 1");
    saveScreenshot(&view, "safari");

    selectAll(view);
    EXPECT_EQ(view.findChild<CustomHeaderView *>()->headerTexts().first(), "Name (120/120)");
    TempFolder out;
    EXPECT_EQ(exportInto(view, out.qpath("chosen")).succeeded, "120 items recovered!");
    EXPECT_EQ(exportInto(view, out.qpath("chosen")).succeeded, "120 items recovered!");
    const auto files = filesBelow(out.qpath("chosen") + "/Lumeno_Recover/Safari Bookmarks");
    ASSERT_EQ(files.size(), 2u);
    const std::string &content = files.at("Safari Bookmarks-120.txt");
    EXPECT_EQ(content.rfind("  |  https://example.org/0\n\nSite 1  |  https://example.org/1\n\n", 0), 0u);
    EXPECT_NE(content.find("Site 119  |  https://example.org/119\n\n"), std::string::npos);
    EXPECT_EQ(files.at("Safari Bookmarks-120(0).txt"), content);
}

TEST(NotesView, ShowsMarkupLiterallyAndExportsTextWithDatedAttachments)
{
    TempFolder backup;
    const std::string picture = backup.write("ab/abc1", std::string("\xff\xd8 picture \0 bytes", 18));
    const std::string same = backup.write("cd/cde2", "second");
    NoteRecord note;
    note.title = "Milk";
    note.body = L"Milk\nMilk and <b>bread</b>\n\uFFFC\n\n[obj]\n\uFFFC\n\uFFFC\nend \uFFFC here";
    note.creationDate = "2020-04-01 09:30:00";
    note.modificationDate = "2020-05-01 10:00:00";
    note.attachmentNames = {"IMG_7.heic", "IMG_7.heic", "gone.HEIC"};
    note.attachmentPaths = {picture, same, ""};
    NoteDialog view;
    showWith(view, new ListReader<NoteRecord>({note}));

    const QString pane = child<QTextEdit>(&view, "edtShowInfo")->toPlainText();
    // The paper clip is an image, which plain text shows as an object character.
    EXPECT_EQ(pane,
              QString::fromWCharArray(L"\n2020-05-01 10:00:00\n\nMilk\n\nMilk and <b>bread</b>\n\uFFFC IMG_7.JPG\n\n"
                                      L"\uFFFC IMG_7.JPG\n\uFFFC gone.HEIC\n\uFFFC\nend \uFFFC here"))
        << pane.toStdString();
    saveScreenshot(&view, "notes");
    view.resize(view.minimumSize());
    QCoreApplication::processEvents();
    EXPECT_EQ(child<QWidget>(&view, "lstNotes")->width(), 198) << "the list keeps its width at the narrowest";

    selectAll(view);
    TempFolder out;
    EXPECT_EQ(exportInto(view, out.qpath("chosen")).succeeded, "1 items recovered!");
    const QString folder = out.qpath("chosen") + "/Lumeno_Recover/Notes";
    const auto files = filesBelow(folder);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files.at("Note-Milk.txt"), "2020-05-01 10:00:00\n\nMilk\nMilk and <b>bread</b>\nIMG_7.JPG\n\nIMG_7.JPG\n"
                                         "gone.HEIC\n\xef\xbf\xbc\nend \xef\xbf\xbc here\n");
    EXPECT_EQ(files.at("IMG_7.JPG"), std::string("\xff\xd8 picture \0 bytes", 18));
    EXPECT_EQ(files.at("IMG_7(0).JPG"), "second");
    EXPECT_EQ(QFileInfo(folder + "/IMG_7.JPG").lastModified(), QDateTime(QDate(2020, 4, 1), QTime(9, 30)));
}

TEST(ExportProcedure, FailuresAreCountedLoggedAndTheRestIsExported)
{
    TempFolder backup;
    NoteRecord good;
    good.title = "Good";
    good.modificationDate = "2020-05-01 10:00:00";
    NoteRecord tooBig = good;
    tooBig.title = "Too big";
    tooBig.body = L"\uFFFC";
    tooBig.attachmentNames = {"a.png"};
    tooBig.attachmentPaths = {backup.write("ef/large", std::string(4096, 'x'))};
    NoteDialog view;
    showWith(view, new ListReader<NoteRecord>({good, tooBig}));
    selectAll(view);

    // A file size limit fails the attachment's copy after it began, as a full disk does; the texts still fit.
    TempFolder out;
    ExportResultPage page;
    std::vector<std::string> events;
    std::mutex eventsMutex;
    setUsageEventSink([&](const std::string &category, const std::string &action, const std::string &) {
        const std::lock_guard lock(eventsMutex);
        events.push_back(category + " " + action);
    });
    {
        const FileSizeLimit limit(1024);
        page = exportInto(view, out.qpath("chosen"));
    }
    ASSERT_TRUE(waitUntil([&] {
        const std::lock_guard lock(eventsMutex);
        return events.size() == 2;
    }));
    setUsageEventSink({});
    std::ranges::sort(events);
    EXPECT_EQ(events, (std::vector<std::string>{"Linux/export-Notes click/2.0.0//QelvoSoft-Lumeno20",
                                                "Vesh/Linux/V2.0.0/Export error: 1 files fail to save//QelvoSoft-"
                                                "Lumeno20 Export/Deep-Notes/2/2"}));

    EXPECT_EQ(page.succeeded, "1 items recovered!");
    EXPECT_EQ(page.failed, "1 items could not be recovered!");
    const QStringList logs = QDir(page.logFolder).entryList({"*log.txt"}, QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    const std::string log = readFile((page.logFolder + logs.first()).toStdString());
    EXPECT_EQ(log.rfind("Notes：\nToo big：a.png ", 0), 0u) << log;
    EXPECT_EQ(log.find("Good"), std::string::npos) << log;
    const auto files = filesBelow(out.qpath("chosen") + "/Lumeno_Recover/Notes");
    EXPECT_TRUE(files.count("Note-Good.txt"));
    EXPECT_FALSE(files.count("a.png"));

    // A folder that cannot be made fails every record, and says so.
    const QString blocked = QString::fromStdString(out.write("blocked", "a file, not a folder"));
    const ExportResultPage refused = exportInto(view, blocked);
    EXPECT_EQ(refused.succeeded, "0 items recovered!");
    EXPECT_EQ(refused.failed, "2 items could not be recovered!");
    // The folder's own reason, once, and the page links the folder chosen rather than one that is not there.
    EXPECT_EQ(refused.savedFolder, blocked);
    const QStringList bothLogs = QDir(page.logFolder).entryList({"*log*.txt"}, QDir::Files);
    ASSERT_EQ(bothLogs.size(), 2);
    std::string folderLog;
    for (const QString &name : bothLogs) {
        if (const std::string text = readFile((page.logFolder + name).toStdString()); text != log)
            folderLog = text;
    }
    EXPECT_EQ(folderLog, "Notes：\n" + blocked.toStdString() + "/Lumeno_Recover/Notes：Not a directory\n");
}

TEST(ExportProcedure, AResetDuringTheExportFreesNothingInUseAndStartsEmpty)
{
    const TimeLimit limit(std::chrono::seconds(10));
    CalendarDlg view;
    CalendarEventRecord event;
    event.summary = "Kept";
    showWith(view, new ListReader<CalendarEventRecord>({event, event}));
    selectAll(view);
    TempFolder out;
    bool exportingMeanwhile = false;
    bool namesCountedMeanwhile = false;
    const ExportResultPage page = exportInto(view, out.qpath("chosen"), [&] {
        exportingMeanwhile = view.isExporting() && ExportRunner::anyRunning();
        // Files of one name are numbered from the last number given out.
        namesCountedMeanwhile = ExportNameCounts::current() != nullptr;
        view.reset();
        // A second export while the first runs starts nothing.
        view.on_btnExport_clicked();
    });
    EXPECT_TRUE(exportingMeanwhile);
    EXPECT_TRUE(namesCountedMeanwhile);
    EXPECT_FALSE(ExportNameCounts::current());
    EXPECT_EQ(page.succeeded, "2 items recovered!");
    EXPECT_FALSE(view.isExporting());
    EXPECT_FALSE(ExportRunner::anyRunning());
    EXPECT_EQ(view.shownRecordCount(), 0);
    EXPECT_EQ(view.selectedRecordCount(), 0);
    EXPECT_FALSE(view.hasReader());
}

TEST(FilterLabel, HoveringLightsTheArrowAndOnlyALeftPressOpensTheMenuWhereTheArrowDoes)
{
    CallsDialog view;
    showWith(view, new ListReader<CallRecord>({call("0", "Ann", "1")}));
    auto *label = child<QLabel>(&view, "lblTitle");
    auto *arrow = child<QPushButton>(&view, "btnVMenu");
    const QString threeStates = RecoveryMenuLabel::arrowStyleSheet();
    QEvent enter(QEvent::Enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(label, &enter);
    EXPECT_EQ(arrow->styleSheet(), "border-image: url(:/Res/UI/Dialog/icon_arrow_dropdown8_hover.png);");
    QApplication::sendEvent(label, &leave);
    EXPECT_EQ(arrow->styleSheet(), threeStates);

    // Each menu that opens is noted, left by the mouse as it is, and dismissed.
    std::vector<QPoint> opened;
    QStringList arrowWhileOpen;
    QTimer dismiss;
    QObject::connect(&dismiss, &QTimer::timeout, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            opened.push_back(menu->pos());
            QApplication::sendEvent(label, &leave);
            arrowWhileOpen << arrow->styleSheet();
            menu->close();
        }
    });
    dismiss.start(5);
    QTest::mouseClick(label, Qt::RightButton);
    QTest::mouseClick(label, Qt::MiddleButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(opened.empty());

    QTest::mouseClick(label, Qt::LeftButton);
    click(arrow);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], opened[1]);
    const QString pressed = "border-image: url(:/Res/UI/Dialog/icon_arrow_dropdown8_click.png);";
    EXPECT_EQ(arrowWhileOpen, QStringList({pressed, pressed}));
    EXPECT_EQ(arrow->styleSheet(), threeStates);
    QApplication::sendEvent(label, &leave);
    EXPECT_EQ(arrow->styleSheet(), threeStates);
}

TEST(ExportProcedure, TheSystemNamesItsErrorsAndNothingForANumberItDoesNotKnow)
{
    EXPECT_EQ(RecoveryWdgBase::systemErrorText(ENOSPC), L"No space left on device");
    EXPECT_EQ(RecoveryWdgBase::systemErrorText(EACCES), L"Permission denied");
    EXPECT_EQ(RecoveryWdgBase::systemErrorText(99999), L"");
}

namespace {

/// Pages a shown view to its last row as the wheel would, and counts the row widgets on the way.
/// Notes titled "Note0", "Note1" and so on.
std::vector<NoteRecord> numberedNotes(int total)
{
    std::vector<NoteRecord> notes(total);
    for (int index = 0; index < total; ++index)
        notes[index].title = "Note" + std::to_string(index);
    return notes;
}

/// A view of that kind shown with the records.
template <class View, class Record>
std::unique_ptr<RecoveryWdgBase> shownView(const std::vector<Record> &records)
{
    auto view = std::make_unique<View>();
    showWith(*view, new ListReader<Record>(records));
    return view;
}

struct PagedToTheEnd {
    int mostRowWidgets = 0;
};

template <class Widgets>
PagedToTheEnd pageToTheEnd(RecoveryWdgBase &view, QAbstractItemView *rows, int total, const Widgets &rowWidgets)
{
    PagedToTheEnd paged;
    QScrollBar *bar = rows->verticalScrollBar();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            bar->setValue(bar->maximum());
            view.onScrollBarToBottom();
            QCoreApplication::processEvents();
            paged.mostRowWidgets = std::max(paged.mostRowWidgets, rowWidgets());
            return view.shownRecordCount() == total;
        },
        60'000));
    return paged;
}

/// Counts the widgets that the object it watches gains as children.
class WidgetsGained : public QObject
{
public:
    int widgets = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded && static_cast<QChildEvent *>(event)->child()->isWidgetType())
            ++widgets;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

TEST(PagedViews, HoldWidgetsOnlyNearTheRowsShownAndKeepTheirTicks)
{
    constexpr int total = 300;
    // A page holds 30 rows: the rows on screen and a page on either side are enough.
    constexpr int mostWidgets = 150;
    {
        std::vector<CallRecord> calls;
        for (int index = 0; index < total; ++index)
            calls.push_back(call("0", ("Caller" + std::to_string(index)).c_str(), "1", index % 2 == 0));
        CallsDialog view;
        showWith(view, new ListReader<CallRecord>(calls));
        auto *table = child<QTableWidget>(&view, "tbShow");
        const auto boxes = [&] {
            int count = 0;
            for (int row = 0; row < table->rowCount(); ++row)
                count += table->cellWidget(row, 0) ? 1 : 0;
            return count;
        };
        click(table->cellWidget(0, 0)->findChild<QCheckBox *>());
        const PagedToTheEnd paged = pageToTheEnd(view, table, total, boxes);
        EXPECT_EQ(table->rowCount(), total);
        EXPECT_LE(paged.mostRowWidgets, mostWidgets);
        EXPECT_EQ(table->item(total - 1, 1)->text().trimmed(), QString("Caller%1").arg(total - 1));
        ASSERT_NE(table->cellWidget(total - 1, 0), nullptr) << "the last row shown has its box";

        selectAll(view);
        EXPECT_TRUE(table->cellWidget(total - 1, 0)->findChild<QCheckBox *>()->isChecked());
        click(table->cellWidget(total - 1, 0)->findChild<QCheckBox *>());
        table->verticalScrollBar()->setValue(0);
        QCoreApplication::processEvents();
        ASSERT_NE(table->cellWidget(0, 0), nullptr) << "a row scrolled back to has its box again";
        EXPECT_TRUE(table->cellWidget(0, 0)->findChild<QCheckBox *>()->isChecked());
        EXPECT_EQ(view.findChild<CustomHeaderView *>()->headerTexts().first(),
                  QString("Call (%1/%2)").arg(total - 1).arg(total));
    }
    {
        NoteDialog view;
        showWith(view, new ListReader<NoteRecord>(numberedNotes(total)));
        auto *list = view.findChild<QListWidget *>();
        const auto rowWidgets = [&] {
            int count = 0;
            for (int row = 0; row < list->count(); ++row)
                count += list->itemWidget(list->item(row)) ? 1 : 0;
            return count;
        };
        const PagedToTheEnd paged = pageToTheEnd(view, list, total, rowWidgets);
        EXPECT_EQ(list->count(), total);
        EXPECT_LE(paged.mostRowWidgets, mostWidgets);
        QWidget *last = list->itemWidget(list->item(total - 1));
        ASSERT_NE(last, nullptr);
        click(last->findChild<QCheckBox *>());
        list->verticalScrollBar()->setValue(0);
        QCoreApplication::processEvents();
        list->scrollToBottom();
        QCoreApplication::processEvents();
        EXPECT_TRUE(list->itemWidget(list->item(total - 1))->findChild<QCheckBox *>()->isChecked())
            << "the tick lives in the record, not in the widget";
        EXPECT_EQ(view.selectedRecordCount(), 1);
    }
}

TEST(PagedViews, AListLaysItsRowsOutOnceAPageNotOnceARow)
{
    // A list holding row widgets lays every row out again for each row it gains: the pages grow dearer with the list.
    constexpr int total = 300;
    NoteDialog view;
    showWith(view, new ListReader<NoteRecord>(numberedNotes(total)));
    auto *list = view.findChild<QListWidget *>();
    list->scrollToBottom();
    QCoreApplication::processEvents();
    const int before = view.shownRecordCount();
    ASSERT_LT(before, total);
    int layouts = 0;
    QObject::connect(list->verticalScrollBar(), &QScrollBar::rangeChanged, [&layouts] { ++layouts; });
    view.onScrollBarToBottom();
    QCoreApplication::processEvents();
    ASSERT_EQ(view.shownRecordCount(), before + 30);
    EXPECT_LE(layouts, 2);
    list->scrollToBottom();
    QCoreApplication::processEvents();
    QWidget *last = list->itemWidget(list->item(before + 29));
    ASSERT_NE(last, nullptr);
    const QList<QLabel *> labels = last->findChildren<QLabel *>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                            [&](QLabel *label) { return label->text() == QString("Note%1").arg(before + 29); }));
}

namespace {

/// The widgets that three pages added while the view stays at its top give its rows, and the rows that the pages
/// brought.
std::pair<int, int> widgetsOfPagesFarBelow(RecoveryWdgBase &view, QAbstractItemView *rows)
{
    // The rows near the top are there already.
    for (int page = 0; page < 3; ++page)
        view.onScrollBarToBottom();
    QCoreApplication::processEvents();
    WidgetsGained gained;
    rows->installEventFilter(&gained);
    const int before = view.shownRecordCount();
    for (int page = 0; page < 3; ++page)
        view.onScrollBarToBottom();
    QCoreApplication::processEvents();
    rows->removeEventFilter(&gained);
    return {gained.widgets, view.shownRecordCount() - before};
}

} // namespace

// The rows' view goes with the paged view's children: what its scroll bar does meanwhile reaches nothing of the
// paged view, which is gone by then.
TEST(PagedViews, APagedViewDestroyedScrolledDownGoesCleanly)
{
    std::vector<CallRecord> calls;
    for (int index = 0; index < 500; ++index)
        calls.push_back(call("0", ("Caller" + std::to_string(index)).c_str(), "1"));
    auto view = std::make_unique<CallsDialog>();
    showWith(*view, new ListReader<CallRecord>(calls));
    auto *table = child<QTableWidget>(view.get(), "tbShow");
    for (int page = 0; page < 3; ++page)
        view->onScrollBarToBottom();
    table->scrollToBottom();
    QCoreApplication::processEvents();
    ASSERT_GT(table->verticalScrollBar()->value(), 0);
    view.reset();
}

TEST(PagedViews, APageAddedFarBelowTheScreenBuildsNoRowWidgets)
{
    // Deep in a list the next page is asked for long before the user reaches it: widgets built for its rows would
    // only be thrown away, and would wait among the list's children meanwhile.
    constexpr int total = 500;
    {
        NoteDialog view;
        showWith(view, new ListReader<NoteRecord>(numberedNotes(total)));
        auto *list = view.findChild<QListWidget *>();
        EXPECT_EQ(widgetsOfPagesFarBelow(view, list), std::make_pair(0, 90));
        list->scrollToBottom();
        QCoreApplication::processEvents();
        ASSERT_NE(list->itemWidget(list->item(view.shownRecordCount() - 1)), nullptr)
            << "the rows get their widgets once near";
    }
    {
        std::vector<CallRecord> calls;
        for (int index = 0; index < total; ++index)
            calls.push_back(call("0", ("Caller" + std::to_string(index)).c_str(), "1"));
        CallsDialog view;
        showWith(view, new ListReader<CallRecord>(calls));
        auto *table = child<QTableWidget>(&view, "tbShow");
        EXPECT_EQ(widgetsOfPagesFarBelow(view, table), std::make_pair(0, 150));
        const int last = view.shownRecordCount() - 1;
        EXPECT_EQ(table->item(last, 1)->text(), QString("Caller%1").arg(last)) << "a row far below has its texts";
        table->scrollToBottom();
        QCoreApplication::processEvents();
        ASSERT_NE(table->cellWidget(last, 0), nullptr) << "and its box once near";
    }
}

TEST(PagedViews, ARowComingNearTheScreenLaysNoOtherRowOutAgain)
{
    // Laying out a list's rows costs as much as the list is long: a wheel step that laid out every row again for the
    // row widgets it built cost more the deeper the list was.
    constexpr int total = 900;
    constexpr int steps = 6;
    const std::function<std::unique_ptr<RecoveryWdgBase>()> views[] = {
        [] { return shownView<NoteDialog>(numberedNotes(total)); },
        [] {
            std::vector<ContactRecord> contacts(total);
            for (int index = 0; index < total; ++index)
                contacts[index].name = "Contact" + std::to_string(index);
            return shownView<Contacts>(contacts);
        },
    };
    for (const auto &newView : views) {
        const std::unique_ptr<RecoveryWdgBase> view = newView();
        auto *list = view->findChild<SuspendedScrollBar_ListWidget *>();
        ASSERT_TRUE(list);
        SCOPED_TRACE(list->objectName().toStdString());
        for (int page = 0; page < 20; ++page)
            view->onScrollBarToBottom();
        QScrollBar *bar = list->verticalScrollBar();
        QCoreApplication::processEvents();
        // Well above the point where the next page is asked for, so that the steps add no row.
        bar->setValue(bar->maximum() / 3);
        QCoreApplication::processEvents();
        const int shown = view->shownRecordCount();
        const int layouts = list->fullLayouts();
        const QPoint middle = list->viewport()->rect().center();
        for (int step = 0; step < steps; ++step) {
            QWheelEvent wheel(middle, list->viewport()->mapToGlobal(middle), {}, {0, -120}, Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(list->viewport(), &wheel);
            QCoreApplication::processEvents();
            list->viewport()->repaint();
        }
        ASSERT_GT(bar->value(), bar->maximum() / 3) << "the wheel moved the list";
        ASSERT_EQ(view->shownRecordCount(), shown);
        EXPECT_EQ(list->fullLayouts() - layouts, 0);
        // The rows that came near hold their widgets where the rows are.
        QListWidgetItem *lowest = list->itemAt(middle.x(), list->viewport()->height() - 1);
        ASSERT_TRUE(lowest);
        for (int row = list->row(lowest); row < list->row(lowest) + 3; ++row) {
            QWidget *widget = list->itemWidget(list->item(row));
            ASSERT_NE(widget, nullptr) << row;
            EXPECT_EQ(widget->geometry(), list->visualItemRect(list->item(row))) << row;
            EXPECT_TRUE(widget->isVisibleTo(list)) << row;
        }
    }
}

TEST(PagedViews, RowWidgetsLeftBehindByABurstOfWheelStepsGoAtOnce)
{
    // A window handles the wheel steps that queued up in one go before anything posted meanwhile: row widgets left to
    // be deleted later piled up by thousands, and the memory that they took stayed with the process.
    constexpr int total = 1200;
    constexpr int steps = 150;
    std::vector<CallRecord> calls;
    for (int index = 0; index < total; ++index)
        calls.push_back(call("0", ("Caller" + std::to_string(index)).c_str(), "1"));
    const std::function<std::unique_ptr<RecoveryWdgBase>()> views[] = {
        [] { return shownView<NoteDialog>(numberedNotes(total)); },
        [&calls] { return shownView<CallsDialog>(calls); },
    };
    for (const auto &newView : views) {
        const std::unique_ptr<RecoveryWdgBase> view = newView();
        QAbstractItemView *rows = view->findChild<QTableWidget *>();
        if (!rows)
            rows = view->findChild<QListWidget *>();
        SCOPED_TRACE(rows->objectName().toStdString());
        const auto widgets = [rows] { return rows->viewport()->findChildren<QWidget *>().size(); };
        const QPoint middle = rows->viewport()->rect().center();
        for (int step = 0; step < steps; ++step) {
            QWheelEvent wheel(middle, rows->viewport()->mapToGlobal(middle), {}, {0, -120}, Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(rows->viewport(), &wheel);
        }
        ASSERT_GT(view->shownRecordCount(), 300) << "the steps went deep";
        const auto afterSteps = widgets();
        QCoreApplication::processEvents();
        // No more than the rows near the screen hold once everything posted meanwhile has run.
        EXPECT_LE(afterSteps, widgets());
    }
}

TEST(PagedViews, TitlesOfAnyLengthShowAndTheirRowsAnswerClicksAsShortOnesDo)
{
    // A page of records whose titles from the phone run to 500,000 characters: laid out whole, 200,000 of them took a
    // tenth of a second a row, at every paint of a table and at every row a list gained.
    std::string title;
    for (int part = 0; title.size() < 500000; ++part)
        title += "Title" + std::to_string(part) + " 很长的标题 ";
    const auto titled = []<class Record>(const std::string &text, std::string Record::*field) {
        std::vector<Record> records(40);
        for (Record &record : records)
            record.*field = text;
        return new ListReader<Record>(records);
    };
    const std::function<Sqlite3Base *(const std::string &)> readers[] = {
        [&](const std::string &text) { return titled(text, &NoteRecord::title); },
        [&](const std::string &text) { return titled(text, &ContactRecord::name); },
        [&](const std::string &text) { return titled(text, &BookmarkRecord::title); },
    };
    const std::function<std::unique_ptr<RecoveryWdgBase>()> views[] = {
        [] { return std::make_unique<NoteDialog>(); },
        [] { return std::make_unique<Contacts>(); },
        [] { return std::make_unique<SafariDlg>(); },
    };
    for (size_t kind = 0; kind < std::size(views); ++kind) {
        SCOPED_TRACE(kind);
        // What a row shows of the long title and of its first thousand characters is the same.
        QImage shown[2];
        for (const bool whole : {true, false}) {
            const std::unique_ptr<RecoveryWdgBase> view = views[kind]();
            Responsiveness loop;
            showWith(*view, readers[kind](whole ? title : title.substr(0, 1000)));
            auto *rows = view->findChild<QAbstractItemView *>();
            ASSERT_TRUE(rows);
            for (int row = 0; row < 3; ++row) {
                click(rows->findChildren<QCheckBox *>().at(row));
                rows->viewport()->repaint();
            }
            const Span longest = loop.takeLongest();
            std::printf("longest wait %s\n", longest.text().c_str());
            if (whole) {
                EXPECT_LT(longest.ownMs(), 1000 * checkedBuildSlowdown);
            }
            shown[whole] = rows->viewport()->grab().toImage();
        }
        EXPECT_EQ(shown[true], shown[false]);
    }
}

TEST(PagedViews, ARefreshShowsEveryRecordAgainUnfilteredAndUntickedAndSelectAllTicksOnlyTheFiltered)
{
    std::vector<NoteRecord> notes(40);
    for (int index = 0; index < 40; ++index) {
        notes[index].title = "Note" + std::to_string(index);
        notes[index].deleted = index % 2 == 1;
    }
    NoteDialog view;
    view.refresh();
    EXPECT_FALSE(view.hasReader());
    auto *reader = new ListReader<NoteRecord>(notes);
    showWith(view, reader);
    auto *list = view.findChild<QListWidget *>();
    view.menu()->actions().at(RecoveryWdgBase::FilterDeleted)->trigger();
    ASSERT_EQ(view.currentFilterText(), view.menu()->actions().at(RecoveryWdgBase::FilterDeleted)->text());
    selectAll(view);
    EXPECT_EQ(view.selectedRecordCount(), 20);
    int tickedExisting = 0;
    for (int index = 0; index < reader->recordCount(); ++index)
        tickedExisting += reader->record(index)->selected && !reader->record(index)->deleted ? 1 : 0;
    EXPECT_EQ(tickedExisting, 0) << "select all under a filter ticks only the records the filter shows";

    view.refresh();
    EXPECT_EQ(view.currentFilterText(), view.menu()->actions().at(RecoveryWdgBase::FilterAll)->text());
    EXPECT_EQ(view.selectedRecordCount(), 0);
    for (int index = 0; index < reader->recordCount(); ++index)
        EXPECT_FALSE(reader->record(index)->selected) << index;
    ASSERT_GE(list->count(), 2);
    const QList<QLabel *> labels = list->itemWidget(list->item(1))->findChildren<QLabel *>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel *label) { return label->text() == "Note1"; }))
        << "the second row is the second record again";
    EXPECT_EQ(child<QCheckBox>(&view, "ckSeleAll")->text(), "Select all (0/40)");
}

TEST(ExportProcedure, AReaderTakenWhileTheFolderIsChosenLendsNoneOfItsRecordsToTheExport)
{
    const TimeLimit limit(std::chrono::seconds(10));
    CalendarDlg view;
    CalendarEventRecord event;
    event.summary = "Before";
    showWith(view, new ListReader<CalendarEventRecord>({event}));
    selectAll(view);
    CalendarEventRecord later;
    later.summary = "After";
    later.selected = true;
    TempFolder out;
    QString succeeded;
    ModalResponder responder("ExportDlg", [&](QWidget *dialog) {
        succeeded = child<QLabel>(dialog, "lblTxt_2")->text();
        click(child<QPushButton>(dialog, "btnOk"));
    });
    // Back home and a new analysis while the folder dialog is open: the new reader's records were never chosen.
    FileDialog::setNextAnswer([&] {
        view.reset();
        view.setReader(new ListReader<CalendarEventRecord>({later, later}));
        return out.qpath("chosen");
    });
    click(child<QPushButton>(&view, "btnExport"));
    for (const auto &[name, content] : filesBelow(out.qpath("chosen")))
        EXPECT_EQ(content.find("After"), std::string::npos) << name.toStdString();
    EXPECT_FALSE(succeeded.startsWith("2")) << succeeded.toStdString();
}

TEST(ExportProcedure, AFolderBelowTheChosenOneThatIsALinkOrAnotherUsersIsRefusedAndNothingLandsElsewhere)
{
    SKIP_UNLESS_ROOT();
    CalendarEventRecord event;
    event.summary = "Trip";
    CalendarDlg view;
    showWith(view, new ListReader<CalendarEventRecord>({event}));
    selectAll(view);
    // A folder that every user may write in, as /tmp; beside it one of the other user's, where the files must not go.
    TempFolder out;
    const std::string shared = out.path("shared");
    const std::string theirs = shared + "/theirs";
    ASSERT_EQ(chmod(out.path().c_str(), 0755), 0);
    const struct {
        const char *what;
        std::function<bool()> plant;
    } cases[] = {
        {"the product's folder is a link to theirs",
         [&] { return symlink(theirs.c_str(), (shared + "/Lumeno_Recover").c_str()) == 0; }},
        {"the product's folder is theirs", [&] { return mkdir((shared + "/Lumeno_Recover").c_str(), 0777) == 0; }},
        {"the category's folder is a link to theirs, in a product folder that they may write",
         [&] { return symlink(theirs.c_str(), (shared + "/Lumeno_Recover/Calendar").c_str()) == 0; }},
    };
    for (const auto &planted : cases) {
        std::filesystem::remove_all(shared);
        ASSERT_EQ(mkdir(shared.c_str(), 01777), 0);
        ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
        // A product folder of the user's that an earlier export left open to all.
        if (std::string_view(planted.what).find("category") != std::string_view::npos) {
            ASSERT_EQ(mkdir((shared + "/Lumeno_Recover").c_str(), 0777), 0);
            ASSERT_EQ(chmod((shared + "/Lumeno_Recover").c_str(), 0777), 0);
        }
        ASSERT_TRUE(succeedsAsOtherUser([&] { return mkdir(theirs.c_str(), 0777) == 0 && planted.plant(); }))
            << planted.what;
        MessageBoxResponder boxes;
        const ExportResultPage page = exportInto(view, QString::fromStdString(shared));
        EXPECT_TRUE(filesBelow(QString::fromStdString(theirs)).empty()) << planted.what;
        EXPECT_FALSE(page.shown) << planted.what << ": the export went on";
        EXPECT_EQ(boxes.messages.size(), 1) << planted.what;
        if (!boxes.messages.isEmpty()) {
            EXPECT_TRUE(boxes.messages.first().startsWith("The chosen folder cannot be written to."))
                << boxes.messages.first().toStdString();
        }
    }
    // The chosen folder itself may be anything, a link included.
    std::filesystem::remove_all(shared);
    ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
    const std::string linked = out.path("linked");
    ASSERT_EQ(symlink(shared.c_str(), linked.c_str()), 0);
    EXPECT_EQ(exportInto(view, QString::fromStdString(linked)).succeeded, "1 items recovered!");
    EXPECT_EQ(filesBelow(QString::fromStdString(shared + "/Lumeno_Recover/Calendar")).size(), 1u);
}
