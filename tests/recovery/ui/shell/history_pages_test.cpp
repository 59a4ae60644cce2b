#include "common/language_manager.h"
#include "common/paths.h"
#include "common/storage_layout.h"
#include "platform/file_writer.h"
#include "platform/folder_entries.h"
#include "platform/folders.h"
#include "platform/ini_file.h"
#include "recovery/history/scan_history_store.h"
#include "recovery/services/usage/usage_events.h"
#include "recovery/ui/shell/history_pages/config_dlg.h"
#include "recovery/ui/shell/history_pages/history.h"
#include "recovery/ui/shell/history_pages/null_history.h"
#include "recovery/ui/widgets/background_work.h"
#include "recovery/ui/widgets/custom_header_view.h"
#include "recovery/ui/widgets/my_label.h"
#include "tests/support/checked_build.h"
#include "tests/support/files.h"
#include "tests/support/time_limit.h"
#include "tests/support/unprivileged.h"
#include "tests/support/widgets.h"
#include "uikit/file_dialog.h"
#include "uikit/windows.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <thread>

namespace {

ScanHistoryStore &store()
{
    return ScanHistoryStore::instance();
}

/// While it lives, the disk holds the removal of a folder until `act` has run on the window's thread.
class RemovalHeld
{
public:
    explicit RemovalHeld(std::function<void()> act) : m_act(std::move(act))
    {
        setRemoveTreeHook([this, hang = m_disk.wait()](const std::string &) {
            m_removing = true;
            hang();
        });
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            if (!m_removing)
                return;
            m_poll.stop();
            m_act();
            m_disk.open();
        });
        m_poll.start(10);
    }
    ~RemovalHeld()
    {
        setRemoveTreeHook({});
        m_disk.open();
    }
    RemovalHeld(const RemovalHeld &) = delete;
    RemovalHeld &operator=(const RemovalHeld &) = delete;

private:
    std::function<void()> m_act;
    DiskGate m_disk;
    std::atomic<bool> m_removing = false;
    QTimer m_poll;
};

/// The result of `body` as the user runs it, not as root, who may delete anything: in a child that becomes a user
/// when the test runs as root.
int resultAsAUser(const std::function<int()> &body)
{
    if (!runsAsRoot())
        return body();
    const TempFolder folder;
    std::filesystem::permissions(folder.path(),
                                 std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
    return exitCodeAsUser(folder.path("home/"), body);
}

/// The rows of the History page's table that hold a phone picture.
std::vector<int> picturedRows(const QTableWidget *table)
{
    std::vector<int> rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->cellWidget(row, 0))
            rows.push_back(row);
    }
    return rows;
}

/// The main window's stand-in with a history of `scans` backups that lie on disk under `root`, oldest first.
struct HistoryHome {
    explicit HistoryHome(int scans, const std::string &namePrefix = "iPhone ", std::int64_t size = 4)
    {
        EXPECT_TRUE(store().load());
        store().setTopPath(root.path());
        for (int scan = 1; scan <= scans; ++scan) {
            const int id = store().takeNextId();
            writeFile(deviceHistoryPath(id, "00008030-00" + std::to_string(id)) + "Manifest.db", "1234");
            store().addRecord({.historyIndex = id,
                               .udid = "00008030-00" + std::to_string(id),
                               .deviceName = namePrefix + std::to_string(id),
                               .deviceFamily = "iPhone 12",
                               .productVersion = "15.4"},
                              size);
        }
        window.resize(1000, 700);
        new QVBoxLayout(&window);
        page = new History(&window);
        window.layout()->addWidget(page);
        registerMainWindow(&window);
        window.show();
        page->show();
        page->setCallbacks([this] { ++emptied; }, [this] { ++scansAsked; });
    }

    [[nodiscard]] QTableWidget *table() const { return child<QTableWidget>(page, "tbwdgtHistory"); }

    [[nodiscard]] QStringList deviceColumn() const
    {
        QStringList names;
        for (int row = 0; row < table()->rowCount(); ++row)
            names << table()->item(row, 0)->text().trimmed();
        return names;
    }

    void clickRow(int row) const
    {
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {},
                          table()->visualRect(table()->model()->index(row, 1)).center());
    }

    /// The analyse or delete button of the selected row, or null when no row carries them.
    [[nodiscard]] QPushButton *rowButton(const char *action) const
    {
        for (auto *button : table()->findChildren<QPushButton *>()) {
            if (button->property("action") == action && button->isVisibleTo(table()))
                return button;
        }
        return nullptr;
    }

    [[nodiscard]] int actionsRow() const
    {
        const QPushButton *button = rowButton("delete");
        return button ? button->objectName().toInt() : -1;
    }

    void deleteSelected(const char *answer = "btn1")
    {
        MessageBoxResponder responder(answer);
        click(rowButton("delete"));
        messages = responder.messages;
    }

    [[nodiscard]] bool folderExists(int id) const { return directoryExists(root.path("H_" + std::to_string(id))); }

    /// Lists a finished backup, "iPhone " and its id, as the end of its measure does while the user is elsewhere; it
    /// ended at `endedAt`, or as it is listed.
    int listNewBackup(std::int64_t endedAt = 0) const
    {
        const int id = store().takeNextId();
        const std::string udid = "00008030-00" + std::to_string(id);
        writeFile(deviceHistoryPath(id, udid) + "Manifest.db", "1234");
        page->addRecordAndRefresh({.historyIndex = id,
                                   .udid = udid,
                                   .deviceName = "iPhone " + std::to_string(id),
                                   .productVersion = "15.4",
                                   .endedAt = endedAt},
                                  4, false);
        return id;
    }

    TempFolder root;
    QWidget window;
    History *page = nullptr;
    int emptied = 0;
    int scansAsked = 0;
    QStringList messages;
};

} // namespace

TEST(HistoryPage, ListsNewestFirstAndSelectionPicksTheRecord)
{
    HistoryHome home(3);
    EXPECT_EQ(home.deviceColumn(), QStringList({"iPhone 3", "iPhone 2", "iPhone 1"}));
    EXPECT_EQ(home.table()->item(0, 1)->text(), "iPhone 12");
    EXPECT_EQ(home.table()->item(0, 2)->text(), "15.4");
    EXPECT_EQ(home.actionsRow(), 0);
    EXPECT_EQ(store().currentIdx(), 2);
    home.window.grab(); // the header places its labels while it paints
    saveScreenshot(&home.window, "history_page");

    home.clickRow(2);
    ASSERT_TRUE(waitUntil([&] { return home.actionsRow() == 2; }));
    EXPECT_EQ(store().currentIdx(), 0);
    click(home.rowButton("scan"));
    EXPECT_EQ(home.scansAsked, 1);
    EXPECT_EQ(store().currentRecord().DeviceName, "iPhone 1");
}

TEST(HistoryPage, ABackupListedWithNoSizeAsTheProgramEndedIsMeasuredWhenTheListShows)
{
    // The program may end while a finished backup is measured: the backup is listed with no size then, and the user
    // sees its size, and the history's total, the next time the list shows.
    const TimeLimit limit(std::chrono::seconds(30 * checkedBuildSlowdown));
    HistoryHome home(2, "iPhone ", 0);
    ASSERT_TRUE(waitUntil([&] { return store().totalSize() == 8; })) << store().totalSize();
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(store().record(row).TotalFileSize, "4");
        EXPECT_EQ(home.table()->item(row, 4)->text().trimmed().toStdString(),
                  ScanHistoryStore::recordSizeText(store().record(0)));
    }
    EXPECT_NE(ScanHistoryStore::recordSizeText(store().record(0)), ScanHistoryStore::recordSizeText({}));
}

TEST(HistoryPage, AMeasureThatTheDiskHoldsHoldsBackNoOtherWorkOfTheWindow)
{
    const TimeLimit limit(std::chrono::seconds(60 * checkedBuildSlowdown));
    DiskGate disk;
    std::atomic<bool> measuring = false;
    setFolderSizeHook([&measuring, hang = disk.wait()](const std::string &) {
        measuring = true;
        hang();
    });
    HistoryHome home(1, "iPhone ", 0);
    ASSERT_TRUE(waitUntil([&] { return measuring.load(); }));
    EXPECT_TRUE(sharedThreadsRunWork());
    disk.open();
    EXPECT_TRUE(waitUntil([&] { return store().totalSize() == 4; }));
    setFolderSizeHook({});
}

TEST(HistoryPage, APageThatGoesWhileTheDiskHoldsItsMeasureIsToldNothingOnceTheDiskAnswers)
{
    // The measure's thread outlives the page: what it measures once the disk answers goes nowhere.
    const TimeLimit limit(std::chrono::seconds(60 * checkedBuildSlowdown));
    DiskGate disk;
    std::atomic<bool> measuring = false;
    std::atomic<bool> measured = false;
    setFolderSizeHook([&measuring, &measured, hang = disk.wait()](const std::string &) {
        measuring = true;
        hang();
        measured = true;
    });
    {
        HistoryHome home(1, "iPhone ", 0);
        ASSERT_TRUE(waitUntil([&] { return measuring.load(); }));
    }
    disk.open();
    EXPECT_TRUE(waitUntil([&] { return measured && diskThreads().activeThreadCount() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(store().totalSize(), 0);
    setFolderSizeHook({});
}

TEST(HistoryPage, TheScanTimeShowsWholeAtTheMainWindowsDefaultSize)
{
    HistoryHome home(1);
    // The page's width beside the left column of a main window of its default width.
    home.window.layout()->setContentsMargins(0, 0, 0, 0);
    home.window.resize(1000 - 199 - 2, 700);
    QCoreApplication::processEvents();
    QTableWidget *table = home.table();
    const QString time = table->item(0, 3)->text();
    ASSERT_TRUE(time.contains(':')) << time.toStdString();
    const int itemPadding = 10;
    const int frameMargins = 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1);
    EXPECT_GE(table->columnWidth(3), table->fontMetrics().horizontalAdvance(time) + itemPadding + frameMargins);
    int total = 0;
    for (int column = 0; column < table->columnCount(); ++column)
        total += table->columnWidth(column);
    EXPECT_LE(total, table->viewport()->width()) << "the columns still fit the table";
    home.window.grab();
    saveScreenshot(&home.window, "history_page_default_width");
}

TEST(HistoryPage, DeletingARowDeletesExactlyItsScanFolder)
{
    HistoryHome home(3);
    home.deleteSelected();
    EXPECT_EQ(home.messages, QStringList({"Delete this backup from the history?"}));
    EXPECT_EQ(home.deviceColumn(), QStringList({"iPhone 2", "iPhone 1"}));
    EXPECT_FALSE(home.folderExists(3));
    EXPECT_TRUE(home.folderExists(2));
    EXPECT_TRUE(home.folderExists(1));
    EXPECT_EQ(home.actionsRow(), 0);
    EXPECT_EQ(store().currentIdx(), 1);
    EXPECT_EQ(store().totalCount(), 2);

    // The bottom row leaves no selection behind.
    home.clickRow(1);
    ASSERT_TRUE(waitUntil([&] { return home.actionsRow() == 1; }));
    home.deleteSelected();
    EXPECT_EQ(home.deviceColumn(), QStringList({"iPhone 2"}));
    EXPECT_FALSE(home.folderExists(1));
    EXPECT_EQ(home.actionsRow(), -1);
    EXPECT_EQ(store().currentIdx(), -1);
    EXPECT_EQ(home.emptied, 0);

    home.clickRow(0);
    ASSERT_TRUE(waitUntil([&] { return home.actionsRow() == 0; }));
    home.deleteSelected();
    EXPECT_EQ(home.page->rowCount(), 0);
    EXPECT_EQ(home.emptied, 1);
    EXPECT_EQ(store().totalCount(), 0);
}

TEST(HistoryPage, ABackupListedWhileTheQuestionShowsDeletesStillThePressedRecord)
{
    HistoryHome home(2);
    const ModalResponder answer("CommnMsgBox", [&](QWidget *box) {
        // The refill frees the pressed button and moves the pressed record down a row.
        (void)home.listNewBackup();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        child<QAbstractButton>(box, "btn1")->click();
    });
    click(home.rowButton("delete"));
    EXPECT_EQ(home.deviceColumn(), QStringList({"iPhone 3", "iPhone 1"}));
    EXPECT_FALSE(home.folderExists(2));
    EXPECT_TRUE(home.folderExists(3));
    EXPECT_TRUE(home.folderExists(1));
    EXPECT_EQ(store().totalCount(), 2);
}

TEST(HistoryPage, ABackupListedWhileThePressedRecordsFolderIsDeletedKeepsItsRowAndLosesThatOne)
{
    const TimeLimit limit(std::chrono::seconds(30 * checkedBuildSlowdown));
    HistoryHome home(2);
    const RemovalHeld held([&home] { (void)home.listNewBackup(); });
    home.deleteSelected();
    EXPECT_EQ(home.deviceColumn(), QStringList({"iPhone 3", "iPhone 1"}));
    EXPECT_FALSE(home.folderExists(2));
    EXPECT_TRUE(home.folderExists(3));
    ASSERT_EQ(store().totalCount(), 2);
    EXPECT_EQ(store().record(1).Id, 3);
}

namespace {

/// The next load of the history is a first run's, for each case of a test.
void forgetTheHistory()
{
    waitForFileWrites();
    std::filesystem::remove(ScanHistoryStore::configPath());
}

/// Damages the history file as a broken disk or an edit by hand may: the older record of two gets the newer one's id,
/// its folder still the one of its own id unless `olderPath` names another. `size` is each record's size. The store
/// loads the damaged file.
void repeatTheNewerRecordsId(int size = 4, const std::string &olderPath = {})
{
    waitForFileWrites();
    std::optional<IniFile> file = IniFile::load(ScanHistoryStore::configPath());
    ASSERT_TRUE(file);
    file->setValue("Recd1", "Id", file->value("Recd2", "Id").value_or(""));
    for (const char *section : {"Recd1", "Recd2"})
        file->setValue(section, "TotalFileSize", std::to_string(size));
    file->setValue("Global", "totalSize", std::to_string(2 * size));
    if (!olderPath.empty())
        file->setValue("Recd1", "FullPath", olderPath);
    ASSERT_FALSE(file->save(ScanHistoryStore::configPath()));
    ASSERT_TRUE(store().load());
}

} // namespace

TEST(HistoryPage, ARecordWhoseIdTheFileRepeatsIsChosenAndDeletedAsItself)
{
    HistoryHome home(2);
    repeatTheNewerRecordsId();
    home.page->refill();
    home.clickRow(1);
    ASSERT_TRUE(waitUntil([&] { return home.actionsRow() == 1; }));
    // A backup listed meanwhile keeps the user's choice.
    (void)home.listNewBackup();
    EXPECT_EQ(home.actionsRow(), 2);
    EXPECT_EQ(store().currentRecord().DeviceName, "iPhone 1");

    home.deleteSelected();
    EXPECT_EQ(home.deviceColumn(), QStringList({"iPhone 3", "iPhone 2"}));
    EXPECT_TRUE(home.folderExists(2));
    ASSERT_EQ(store().totalCount(), 2);
    EXPECT_EQ(store().record(0).DeviceName, "iPhone 2");
}

TEST(HistoryPage, RecordsOfOneIdListedWithNoSizeAreEachMeasuredAtTheirOwnFolder)
{
    const TimeLimit limit(std::chrono::seconds(30 * checkedBuildSlowdown));
    HistoryHome home(2);
    // Both lie in the newer one's history folder, each in the folder of its own phone.
    const std::string olderPath = parentPathOf(normalizePath(store().record(1).FullPath)) + "/another-phone/";
    writeFile(olderPath + "Manifest.db", "1234");
    writeFile(store().record(1).FullPath + "more", "123456");
    repeatTheNewerRecordsId(0, olderPath);
    History page;
    int measured = 0;
    QObject::connect(&page, &History::sizesChanged, [&measured] { ++measured; });
    ASSERT_TRUE(waitUntil([&] {
        return measured > 0 && store().record(0).TotalFileSize != "0" && store().record(1).TotalFileSize != "0";
    }));
    EXPECT_EQ(store().totalSize(), 14);
    EXPECT_EQ(store().record(0).TotalFileSize, "4");
    EXPECT_EQ(store().record(1).TotalFileSize, "10");
    const auto *table = child<QTableWidget>(&page, "tbwdgtHistory");
    for (int row = 0; row < 2; ++row)
        EXPECT_EQ(table->item(row, 4)->text().toStdString(), ScanHistoryStore::recordSizeText(store().record(1 - row)));
}

TEST(HistoryPage, RecordsOfOneIdAndOneFolderListedWithNoSizeAreEachMeasured)
{
    const TimeLimit limit(std::chrono::seconds(30 * checkedBuildSlowdown));
    HistoryHome home(2);
    const std::string newerPath = store().record(1).FullPath;
    writeFile(newerPath + "more", "123456");
    repeatTheNewerRecordsId(0, newerPath);
    History page;
    EXPECT_TRUE(waitUntil([&] {
        return store().record(0).TotalFileSize != "0" && store().record(1).TotalFileSize != "0";
    })) << store().record(0).TotalFileSize
        << " " << store().record(1).TotalFileSize;
    EXPECT_EQ(store().record(0).TotalFileSize, store().record(1).TotalFileSize);
    EXPECT_EQ(store().totalSize(), 2 * std::stoll(store().record(1).TotalFileSize));
}

TEST(HistoryPage, SizesMeasuredOneAfterAnotherAreShownAndSavedTogether)
{
    // Each showing of sizes costs the window, and the disk a save, in proportion to the whole history: on a slow disk
    // whose measures end one by one, a long history would otherwise keep the window busy, and the disk writing, for
    // as long as the measures last.
    const TimeLimit limit(std::chrono::seconds(60 * checkedBuildSlowdown));
    constexpr int scans = 60;
    std::counting_semaphore<scans> measures(0);
    setFolderSizeHook([&measures](const std::string &) { measures.acquire(); });
    HistoryHome home(scans, "iPhone ", 0);
    int shown = 0;
    QObject::connect(home.page, &History::sizesChanged, [&shown] { ++shown; });
    // The disk ends a measure every 10 ms, whatever keeps the window busy.
    std::thread slowDisk([&measures] {
        for (int measure = 0; measure < scans; ++measure) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            measures.release();
        }
    });
    EXPECT_TRUE(waitUntil([&] { return store().totalSize() == 4 * scans; })) << store().totalSize();
    slowDisk.join();
    setFolderSizeHook({});
    EXPECT_LE(shown, scans / 3) << "sizes shown and saved one at a time";
    for (int row = 0; row < scans; ++row)
        EXPECT_EQ(home.table()->item(row, 4)->text().toStdString(),
                  ScanHistoryStore::recordSizeText(store().record(scans - 1 - row)));
}

TEST(HistoryPage, ARecordListedWithNoSizeOutsideItsHistoryFolderIsNotMeasured)
{
    HistoryHome home(1);
    waitForFileWrites();
    std::optional<IniFile> file = IniFile::load(ScanHistoryStore::configPath());
    ASSERT_TRUE(file);
    // A damaged path may name any folder, the whole disk among them.
    file->setValue("Recd1", "FullPath", home.root.path());
    file->setValue("Recd1", "TotalFileSize", "0");
    ASSERT_FALSE(file->save(ScanHistoryStore::configPath()));
    ASSERT_TRUE(store().load());
    std::mutex mutex;
    std::vector<std::string> measured;
    setFolderSizeHook([&](const std::string &folder) {
        const std::lock_guard lock(mutex);
        measured.push_back(folder);
    });
    {
        const History page;
        EXPECT_TRUE(diskThreads().waitForDone(60'000));
    }
    setFolderSizeHook({});
    EXPECT_TRUE(measured.empty());
}

TEST(HistoryPage, DeletingARecordThatADamagedFileListsInAnotherScansFolderLeavesThatScansBackup)
{
    // The older record, given the newer one's id, lies in the newer one's history folder, in a phone folder of its own.
    // Deleting either takes only its own phone folder.
    for (const bool deleteOlder : {true, false}) {
        SCOPED_TRACE(deleteOlder ? "the older deleted" : "the newer deleted");
        forgetTheHistory();
        HistoryHome home(2);
        const std::string newerPath = store().record(1).FullPath;
        const std::string olderPath = parentPathOf(normalizePath(newerPath)) + "/another-phone/";
        writeFile(olderPath + "Manifest.db", "1234");
        repeatTheNewerRecordsId(4, olderPath);
        home.page->refill();
        home.clickRow(deleteOlder ? 1 : 0);
        ASSERT_TRUE(waitUntil([&] { return home.actionsRow() == (deleteOlder ? 1 : 0); }));
        home.deleteSelected();
        EXPECT_EQ(home.deviceColumn(), QStringList({deleteOlder ? "iPhone 2" : "iPhone 1"}));
        EXPECT_EQ(fileExists(newerPath + "Manifest.db"), deleteOlder);
        EXPECT_EQ(fileExists(olderPath + "Manifest.db"), !deleteOlder);
    }
}

TEST(HistoryPage, DeletingAScanLeavesTheBackupOfARecordThatADamagedFileListsInItsFolderUnderAnyOtherId)
{
    // A record whose id is lost, negative, at the top of its range or another scan's still names a backup that lies
    // in the history folder of the scan deleted: only that scan's own phone folder goes.
    for (const char *id : {"", "-1", "0", "2147483647", "7"}) {
        SCOPED_TRACE(std::string("id ") + id);
        forgetTheHistory();
        HistoryHome home(2);
        const std::string newerPath = store().record(1).FullPath;
        const std::string olderPath = parentPathOf(normalizePath(newerPath)) + "/another-phone/";
        writeFile(olderPath + "Manifest.db", "1234");
        waitForFileWrites();
        std::optional<IniFile> file = IniFile::load(ScanHistoryStore::configPath());
        ASSERT_TRUE(file);
        file->setValue("Recd1", "Id", id);
        file->setValue("Recd1", "FullPath", olderPath);
        ASSERT_FALSE(file->save(ScanHistoryStore::configPath()));
        ASSERT_TRUE(store().load());
        home.page->refill();
        ASSERT_TRUE(waitUntil([&] { return home.actionsRow() == 0; }));
        home.deleteSelected();
        EXPECT_EQ(home.deviceColumn(), QStringList({"iPhone 1"}));
        EXPECT_FALSE(fileExists(newerPath + "Manifest.db"));
        EXPECT_TRUE(fileExists(olderPath + "Manifest.db")) << "the backup of a record still listed went";
    }
}

// A damaged file may list two records under one id and one folder, also alike in all but their sizes: the row pressed
// is the record forgotten, the other stays listed.
TEST(HistoryPage, OfTwoRecordsThatADamagedFileListsUnderOneIdAndFolderTheRowPressedIsDeleted)
{
    for (const bool onlyTheSizeDiffers : {false, true}) {
        for (const int pressed : {0, 1}) {
            SCOPED_TRACE(std::string(pressed == 0 ? "the newer pressed" : "the older pressed") +
                         (onlyTheSizeDiffers ? ", alike but for the size" : ""));
            forgetTheHistory();
            HistoryHome home(2);
            waitForFileWrites();
            std::optional<IniFile> file = IniFile::load(ScanHistoryStore::configPath());
            ASSERT_TRUE(file);
            file->setValue("Recd1", "Id", std::to_string(store().record(1).Id));
            file->setValue("Recd1", "FullPath", store().record(1).FullPath);
            if (onlyTheSizeDiffers) {
                for (const char *key : {"CreateTime", "DeviceName"})
                    file->setValue("Recd1", key, file->value("Recd2", key).value_or(""));
                file->setValue("Recd1", "TotalFileSize", "5");
            }
            ASSERT_FALSE(file->save(ScanHistoryStore::configPath()));
            ASSERT_TRUE(store().load());
            home.page->refill();
            home.clickRow(pressed);
            ASSERT_TRUE(waitUntil([&] { return home.actionsRow() == pressed; }));
            home.deleteSelected();
            ASSERT_EQ(store().totalCount(), 1);
            if (onlyTheSizeDiffers) {
                EXPECT_EQ(store().record(0).TotalFileSize, pressed == 0 ? "5" : "4");
                continue;
            }
            EXPECT_EQ(home.deviceColumn(), QStringList({pressed == 0 ? "iPhone 1" : "iPhone 2"}));
            EXPECT_EQ(store().record(0).DeviceName, pressed == 0 ? "iPhone 1" : "iPhone 2");
        }
    }
}

// The sizes of the two may come while the question shows, or the other may be alike in all but its size and measured
// already: the row pressed is still the record forgotten.
TEST(HistoryPage, OfTwoRecordsOfOneIdAndFolderTheRowPressedIsDeletedWhenItsSizeCameWhileTheQuestionShowed)
{
    const TimeLimit limit(std::chrono::seconds(60 * checkedBuildSlowdown));
    for (const bool alikeButTheSize : {false, true}) {
        SCOPED_TRACE(alikeButTheSize ? "the other alike but for its size, measured" : "both measured meanwhile");
        forgetTheHistory();
        HistoryHome home(2);
        repeatTheNewerRecordsId(0, store().record(1).FullPath);
        if (alikeButTheSize) {
            std::optional<IniFile> file = IniFile::load(ScanHistoryStore::configPath());
            ASSERT_TRUE(file);
            for (const char *key : {"CreateTime", "DeviceName"})
                file->setValue("Recd1", key, file->value("Recd2", key).value_or(""));
            file->setValue("Recd1", "TotalFileSize", "5");
            ASSERT_FALSE(file->save(ScanHistoryStore::configPath()));
            ASSERT_TRUE(store().load());
        }
        DiskGate disk;
        setFolderSizeHook([hang = disk.wait()](const std::string &) { hang(); });
        delete home.page;
        home.page = new History(&home.window);
        home.window.layout()->addWidget(home.page);
        home.page->show();
        ASSERT_EQ(home.actionsRow(), 0);
        const ModalResponder answer("CommnMsgBox", [&](QWidget *box) {
            disk.open();
            EXPECT_TRUE(waitUntil(
                [&] { return store().record(0).TotalFileSize != "0" && store().record(1).TotalFileSize != "0"; }));
            child<QAbstractButton>(box, "btn1")->click();
        });
        click(home.rowButton("delete"));
        setFolderSizeHook({});
        ASSERT_EQ(store().totalCount(), 1);
        if (alikeButTheSize) {
            EXPECT_EQ(store().record(0).TotalFileSize, "5");
            continue;
        }
        EXPECT_EQ(home.deviceColumn(), QStringList({"iPhone 1"}));
        EXPECT_EQ(store().record(0).DeviceName, "iPhone 1");
    }
}

TEST(HistoryPage, RefusingTheConfirmationChangesNothing)
{
    HistoryHome home(2);
    home.deleteSelected("btn2");
    EXPECT_EQ(home.deviceColumn(), QStringList({"iPhone 2", "iPhone 1"}));
    EXPECT_TRUE(home.folderExists(2));
    EXPECT_EQ(store().totalCount(), 2);
    EXPECT_EQ(home.actionsRow(), 0);
}

TEST(HistoryPage, AFolderThatCannotGoKeepsItsRow)
{
    // Each bit of the result is one thing that went wrong.
    const auto deletionKeepsTheRow = [] {
        HistoryHome home(1);
        std::mutex mutex;
        std::vector<std::string> reported;
        setUsageEventSink([&](const std::string &category, const std::string &, const std::string &) {
            const std::lock_guard lock(mutex);
            reported.push_back(category);
        });
        std::filesystem::permissions(home.root.path("H_1"),
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        home.deleteSelected();
        // The confirmed deletion was reported before it was tried.
        const bool reportedFirst = waitUntil([&] {
            const std::lock_guard lock(mutex);
            return reported.size() == 1 && reported[0].find("/Delete One success/") != std::string::npos;
        });
        setUsageEventSink({});
        const bool told =
            home.messages.size() == 2 && home.messages[1].startsWith("The scan's folder could not be deleted");
        const bool kept = home.page->rowCount() == 1 && store().totalCount() == 1 && home.emptied == 0;
        std::filesystem::permissions(home.root.path("H_1"), std::filesystem::perms::owner_all);
        return (reportedFirst ? 0 : 1) | (told ? 0 : 2) | (kept ? 0 : 4);
    };
    EXPECT_EQ(resultAsAUser(deletionKeepsTheRow), 0)
        << "1: not reported first, 2: the user was not told, 4: the row went, -1: no user or no end";
}

TEST(EmptyHistoryPage, ShowsItsTwoLinesAndPicture)
{
    QWidget window;
    window.resize(800, 668);
    new QVBoxLayout(&window);
    auto *page = new NullHistory(&window);
    window.layout()->addWidget(page);
    EXPECT_TRUE(page->isHidden());
    page->show();
    window.show();
    EXPECT_EQ(child<QLabel>(page, "lblTxt1")->text(), "No scan history yet");
    EXPECT_FALSE(child<QLabel>(page, "lblTxt2")->text().isEmpty());
    saveScreenshot(&window, "empty_history_page");
}

namespace {

/// The settings dialog over a history of `scans` backups, run until `act` has done its part and closed it.
struct SettingsRun {
    SettingsRun(HistoryHome &home, int scanState, const std::function<void(QWidget *)> &act)
    {
        const ModalResponder responder("ConfigDlg", [&](QWidget *dialog) {
            act(dialog);
            path = child<QLineEdit>(dialog, "edtPath")->text().toStdString();
            size = child<QLabel>(dialog, "lblSize")->text();
            cleanEnabled = child<QPushButton>(dialog, "btnClean")->isEnabled();
            click(child<QPushButton>(dialog, "btnClose"));
        });
        ConfigDlg dialog(home.page, &home.window);
        dialog.setScanState(scanState);
        dialog.exec();
    }

    std::string path;
    QString size;
    bool cleanEnabled = false;
};

void chooseFolder(QWidget *dialog, const QString &folder)
{
    FileDialog::setNextAnswer(folder);
    click(child<QPushButton>(dialog, "btnOpenPath"));
}

} // namespace

TEST(SettingsDialog, ANewRootGetsAFolderOfItsOwnAndMovesNothing)
{
    HistoryHome home(1);
    const TempFolder chosen;
    const std::string oldRoot = store().topPath();
    const std::string existing = chosen.write("_test_/mine.txt", "keep");
    MessageBoxResponder boxes;
    const SettingsRun run(home, ConfigDlg::Browsing, [&](QWidget *dialog) {
        EXPECT_EQ(child<QLineEdit>(dialog, "edtPath")->text().toStdString(), oldRoot);
        saveScreenshot(dialog, "settings_dialog");
        chooseFolder(dialog, chosen.qpath());
    });
    const std::string newRoot = chosen.path() + "QELVO KTZ for iOS/";
    EXPECT_EQ(run.path, newRoot);
    EXPECT_EQ(store().topPath(), newRoot);
    EXPECT_TRUE(directoryExists(newRoot));
    EXPECT_EQ(folderContents(newRoot).size(), 0u) << "the write probe is gone";
    EXPECT_EQ(readFile(existing), "keep");
    EXPECT_TRUE(home.folderExists(1));
    EXPECT_TRUE(boxes.messages.isEmpty());

    // A path that names the root folder already is taken as it stands.
    const SettingsRun again(home, ConfigDlg::Idle,
                            [&](QWidget *dialog) { chooseFolder(dialog, QString::fromStdString(newRoot)); });
    EXPECT_EQ(again.path, newRoot);
}

TEST(SettingsDialog, TheRootShowsInItsToolTipAsItIs)
{
    const TimeLimit limit(std::chrono::seconds(10));
    HistoryHome home(1);
    const TempFolder chosen;
    const QString folder = chosen.qpath("<img src=x>&amp;<b>mine");
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto shownRoot = [](QWidget *dialog) { return shownToolTip(child<QLineEdit>(dialog, "edtPath")->toolTip()); };
    QString afterTheChoice;
    const SettingsRun run(home, ConfigDlg::Idle, [&](QWidget *dialog) {
        chooseFolder(dialog, folder);
        afterTheChoice = shownRoot(dialog);
    });
    ASSERT_TRUE(run.path.starts_with(folder.toStdString()));
    QString onOpening;
    const SettingsRun again(home, ConfigDlg::Idle, [&](QWidget *dialog) { onOpening = shownRoot(dialog); });
    EXPECT_EQ(afterTheChoice.toStdString(), run.path);
    EXPECT_EQ(onOpening.toStdString(), run.path);
}

TEST(SettingsDialog, TheBoxesThatSendTheUserHereNameItAsTheDialogDoes)
{
    const LanguageManager &language = LanguageManager::instance();
    const char *boxes[] = {
        "存储路径不存在或者无写入权限。请重新选择存储路径：设置 - 扫描历史的存储位置。",
        "当前磁盘空间不足，建议您清理空间或重新选择空间较大的磁盘目录：设置->扫描历史的存储位置。",
    };
    for (int id = 1; id < static_cast<int>(LanguageType::Count); ++id) {
        const auto type = static_cast<LanguageType>(id);
        // The dialog's title, which the main menu's entry shares, and its label.
        const QString title = language.translateTo("设置", type);
        const QString label = language.translateTo("扫描历史的存储位置", type);
        for (const char *box : boxes) {
            const QString text = language.translateTo(box, type);
            EXPECT_TRUE(text.contains(title) && text.contains(label))
                << languageNameFromType(type) << ": " << text.toStdString() << " does not name " << label.toStdString();
        }
    }
}

TEST(SettingsDialog, RefusesARootThatCannotServe)
{
    HistoryHome home(1);
    const std::string oldRoot = store().topPath();
    const TempFolder chosen;
    const std::string blocker = chosen.write("file", "x");
    std::filesystem::create_directory_symlink(oldRoot + "H_1", chosen.path("link"));
    // A root of the user's that every user may write in, where another could swap the scans.
    const std::string open = chosen.path("open/QELVO KTZ for iOS");
    std::filesystem::create_directories(open);
    std::filesystem::permissions(open, std::filesystem::perms::all);
    const struct {
        QString folder;
        int scanState;
        QString message;
    } cases[] = {
        {QString(140, 'a').prepend('/'), ConfigDlg::Idle, "The path of the chosen location is too long"},
        {QString::fromStdString(oldRoot + "H_1/00008030-001"), ConfigDlg::Idle, "The chosen folder cannot be created"},
        {QString::fromStdString(blocker), ConfigDlg::Idle, "The chosen folder cannot be created"},
        {chosen.qpath("link"), ConfigDlg::Idle, "The chosen folder cannot be created"},
        {chosen.qpath("open"), ConfigDlg::Idle, "The chosen folder cannot be created"},
        {chosen.qpath(), ConfigDlg::Scanning, "The location of the scan history cannot be changed"},
    };
    for (const auto &each : cases) {
        MessageBoxResponder boxes;
        const SettingsRun run(home, each.scanState, [&](QWidget *dialog) { chooseFolder(dialog, each.folder); });
        ASSERT_EQ(boxes.messages.size(), 1) << each.folder.toStdString();
        EXPECT_TRUE(boxes.messages[0].startsWith(each.message)) << boxes.messages[0].toStdString();
        EXPECT_EQ(store().topPath(), oldRoot);
    }
    EXPECT_FALSE(directoryExists(oldRoot + "H_1/00008030-001/QELVO KTZ for iOS/"));
    EXPECT_FALSE(directoryExists(oldRoot + "H_1/QELVO KTZ for iOS/"));
}

TEST(SettingsDialog, ARootThatAnotherUserMadeInASharedFolderIsRefused)
{
    SKIP_UNLESS_ROOT();
    HistoryHome home(1);
    const std::string oldRoot = store().topPath();
    const TempFolder chosen;
    ASSERT_EQ(chmod(chosen.path().c_str(), 01777), 0);
    const std::string root = chosen.path("QELVO KTZ for iOS");
    ASSERT_TRUE(succeedsAsOtherUser([&] { return mkdir(root.c_str(), 0777) == 0 && chmod(root.c_str(), 0777) == 0; }));
    // Their link, in the root's place, to a folder of the user's own.
    const std::string linked = chosen.path("linked");
    ASSERT_EQ(mkdir(linked.c_str(), 01777), 0);
    ASSERT_EQ(chmod(linked.c_str(), 01777), 0);
    const std::string ours = chosen.path("ours");
    ASSERT_EQ(mkdir(ours.c_str(), 0700), 0);
    ASSERT_TRUE(
        succeedsAsOtherUser([&] { return symlink(ours.c_str(), (linked + "/QELVO KTZ for iOS").c_str()) == 0; }));
    // Their link on the way to a folder of the user's, which they may point at one of theirs once it is taken.
    const std::string through = chosen.path("through");
    ASSERT_TRUE(succeedsAsOtherUser([&] { return symlink(ours.c_str(), through.c_str()) == 0; }));
    // A root of the user's own in a folder where the other user may rename it away, and put one of theirs in its place
    // while a backup goes in: one that every user may write, and one of theirs.
    const std::string open = chosen.path("open");
    const std::string theirs = chosen.path("theirs");
    for (const std::string &folder : {open, theirs}) {
        ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
        ASSERT_EQ(chmod(folder.c_str(), folder == open ? 0777 : 01777), 0);
    }
    ASSERT_EQ(chown(theirs.c_str(), otherUser, otherUser), 0);
    for (const std::string &folder : {open, theirs}) {
        const std::string own = folder + "/QELVO KTZ for iOS";
        ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
        ASSERT_TRUE(succeedsAsOtherUser([&] { return rename(own.c_str(), (own + ".away").c_str()) == 0; })) << folder;
        ASSERT_EQ(rename((own + ".away").c_str(), own.c_str()), 0);
    }
    for (const std::string &folder : {chosen.path(), linked, through, open, theirs}) {
        MessageBoxResponder boxes;
        const SettingsRun run(home, ConfigDlg::Idle,
                              [&](QWidget *dialog) { chooseFolder(dialog, QString::fromStdString(folder)); });
        ASSERT_EQ(boxes.messages.size(), 1) << folder;
        EXPECT_TRUE(boxes.messages[0].startsWith("The chosen folder cannot be created"))
            << boxes.messages[0].toStdString();
        EXPECT_EQ(store().topPath(), oldRoot);
    }
}

TEST(SettingsDialog, ClearingDeletesEveryScanAcrossRootsAndIdsKeepCounting)
{
    HistoryHome home(1);
    const TempFolder secondRoot;
    store().setTopPath(secondRoot.path());
    const int id = store().takeNextId();
    writeFile(deviceHistoryPath(id, "udid-b") + "Manifest.db", "x");
    store().addRecord({.historyIndex = id, .udid = "udid-b"}, 1);
    home.page->refill();
    const std::string bystander = secondRoot.write("notes.txt", "mine");

    {
        MessageBoxResponder refusal("btn1");
        const SettingsRun run(home, ConfigDlg::Browsing,
                              [&](QWidget *dialog) { click(child<QPushButton>(dialog, "btnClean")); });
        EXPECT_EQ(store().totalCount(), 2);
        EXPECT_TRUE(run.cleanEnabled);
    }
    MessageBoxResponder confirm("btn1");
    const SettingsRun run(home, ConfigDlg::Idle,
                          [&](QWidget *dialog) { click(child<QPushButton>(dialog, "btnClean")); });
    ASSERT_EQ(confirm.messages.size(), 1);
    EXPECT_TRUE(confirm.messages[0].startsWith("Once the scan history is cleared"));
    EXPECT_EQ(store().totalCount(), 0);
    EXPECT_EQ(home.page->rowCount(), 0);
    EXPECT_FALSE(home.folderExists(1));
    EXPECT_FALSE(directoryExists(secondRoot.path("H_2")));
    EXPECT_EQ(readFile(bystander), "mine");
    EXPECT_EQ(run.size, "0 Byte");
    EXPECT_FALSE(run.cleanEnabled);
    EXPECT_EQ(store().takeNextId(), 3);
}

TEST(SettingsDialog, ABackupListedWhileTheHistoryIsClearedStaysWithItsFolder)
{
    // The user agreed to delete the scans listed when asked: a backup whose measure ends while the question shows, or
    // while the folders go, is none of them.
    const TimeLimit limit(std::chrono::seconds(30 * checkedBuildSlowdown));
    HistoryHome home(1);
    for (const bool whileAsked : {true, false}) {
        const int before = store().record(0).Id;
        int listed = 0;
        std::optional<ModalResponder> answer;
        std::optional<RemovalHeld> held;
        std::optional<MessageBoxResponder> boxes;
        if (whileAsked) {
            answer.emplace("CommnMsgBox", [&](QWidget *box) {
                listed = home.listNewBackup();
                child<QAbstractButton>(box, "btn1")->click();
            });
        } else {
            held.emplace([&] { listed = home.listNewBackup(); });
            boxes.emplace("btn1");
        }
        const SettingsRun run(home, ConfigDlg::Idle,
                              [&](QWidget *dialog) { click(child<QPushButton>(dialog, "btnClean")); });
        if (boxes) {
            EXPECT_EQ(boxes->messages.size(), 1) << boxes->messages.join('\n').toStdString();
        }
        EXPECT_FALSE(home.folderExists(before)) << whileAsked;
        EXPECT_TRUE(home.folderExists(listed)) << whileAsked;
        ASSERT_EQ(store().totalCount(), 1) << whileAsked;
        EXPECT_EQ(store().record(0).Id, listed);
        EXPECT_EQ(home.deviceColumn(), QStringList({"iPhone " + QString::number(listed)}));
        EXPECT_EQ(run.size.toStdString(), store().totalSizeText());
        EXPECT_TRUE(run.cleanEnabled);
    }
}

TEST(SettingsDialog, TheHistorysSizeFollowsABackupListedOrMeasuredWhileItShows)
{
    // A backup is listed once measured, and one listed with no size is measured when the list shows: either may end
    // while the dialog is open.
    const TimeLimit limit(std::chrono::seconds(30 * checkedBuildSlowdown));
    DiskGate disk;
    setFolderSizeHook([hang = disk.wait()](const std::string &) { hang(); });
    HistoryHome home(1, "iPhone ", 0);
    QStringList shown;
    const SettingsRun run(home, ConfigDlg::Idle, [&](QWidget *dialog) {
        const auto *size = child<QLabel>(dialog, "lblSize");
        shown << size->text();
        (void)home.listNewBackup();
        shown << size->text();
        disk.open();
        (void)waitUntil([&] { return store().totalSize() == 8; });
        QCoreApplication::processEvents();
        shown << size->text();
    });
    setFolderSizeHook({});
    EXPECT_EQ(shown, QStringList({"0 Byte", "4 Byte", "8 Byte"}));
}

TEST(SettingsDialog, ClearingTheHistoryLeavesTheDiskToAThreadOfItsOwn)
{
    // A slow disk slows the clearing, under the wait spinner, never the window.
    HistoryHome home(2);
    std::atomic<int> removalsOnTheWindowsThread = 0;
    setRemoveTreeHook([&](const std::string &) {
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            ++removalsOnTheWindowsThread;
    });
    MessageBoxResponder confirm("btn1");
    const SettingsRun run(home, ConfigDlg::Idle,
                          [&](QWidget *dialog) { click(child<QPushButton>(dialog, "btnClean")); });
    setRemoveTreeHook({});
    EXPECT_EQ(removalsOnTheWindowsThread, 0);
    EXPECT_FALSE(home.folderExists(1));
    EXPECT_FALSE(home.folderExists(2));
    EXPECT_EQ(store().totalCount(), 0);
}

TEST(SettingsDialog, ANewRootIsCheckedAndMadeOffTheWindowsThread)
{
    // A disk that hangs while the chosen root is made and tried holds the wait spinner, never the window.
    HistoryHome home(2);
    const TempFolder chosen;
    std::atomic<int> onTheWindowsThread = 0;
    std::atomic<int> elsewhere = 0;
    const auto count = [&](const std::string &path) {
        if (!path.starts_with(chosen.path()))
            return;
        ++(QThread::currentThread() == QCoreApplication::instance()->thread() ? onTheWindowsThread : elsewhere);
    };
    setCreateFolderHook(count);
    setFolderCheckHook(count);
    MessageBoxResponder boxes;
    const SettingsRun run(home, ConfigDlg::Idle, [&](QWidget *dialog) { chooseFolder(dialog, chosen.qpath()); });
    setCreateFolderHook({});
    setFolderCheckHook({});
    EXPECT_EQ(boxes.messages, QStringList());
    EXPECT_EQ(store().topPath(), chosen.path() + "QELVO KTZ for iOS/");
    EXPECT_EQ(onTheWindowsThread, 0);
    EXPECT_GT(elsewhere, 0);
}

TEST(SettingsDialog, AFolderThatCannotGoKeepsItsScanAndTheUserIsTold)
{
    // Each bit of the result is one thing that went wrong.
    const auto clearingKeepsTheScan = [] {
        HistoryHome home(2);
        // A damaged file may give two scans one id: the one whose folder goes goes with it.
        const TempFolder otherRoot;
        store().setTopPath(otherRoot.path());
        writeFile(deviceHistoryPath(1, "00008030-01") + "Manifest.db", "1234");
        store().addRecord({.historyIndex = 1, .udid = "00008030-01", .deviceName = "iPhone 1b"}, 4);
        store().setTopPath(home.root.path());
        home.page->refill();
        std::filesystem::permissions(home.root.path("H_1"),
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        MessageBoxResponder boxes("btn1");
        const SettingsRun run(home, ConfigDlg::Idle,
                              [&](QWidget *dialog) { click(child<QPushButton>(dialog, "btnClean")); });
        std::filesystem::permissions(home.root.path("H_1"), std::filesystem::perms::owner_all);
        const bool told =
            boxes.messages.size() == 2 && boxes.messages[1].startsWith("The scan's folder could not be deleted");
        const bool kept = store().totalCount() == 1 && store().record(0).Id == 1 &&
                          store().record(0).FullPath.starts_with(home.root.path("H_1")) &&
                          home.deviceColumn() == QStringList({"iPhone 1"}) && !home.folderExists(2) &&
                          !directoryExists(otherRoot.path("H_1"));
        const bool shown =
            run.size.toStdString() == store().totalSizeText() && store().totalSize() == 4 && run.cleanEnabled;
        return (told ? 0 : 1) | (kept ? 0 : 2) | (shown ? 0 : 4);
    };
    EXPECT_EQ(resultAsAUser(clearingKeepsTheScan), 0)
        << "1: the user was not told, 2: the wrong scans went, 4: the size or the button is wrong, -1: no user or no "
           "end";
}

TEST(HistoryPage, ALanguageSwitchRewritesTitleHeaderAndToolTips)
{
    HistoryHome home(1);
    useLanguage(LanguageType::ChineseSimplified);
    EXPECT_EQ(child<QLabel>(home.page, "lblTitle")->text(), "历史扫描");
    auto *header = static_cast<CustomHeaderView *>(home.table()->horizontalHeader());
    EXPECT_EQ(header->headerTexts(), QStringList({"设备", "型号", "IOS版本", "扫描时间", "文件大小"}));
    EXPECT_EQ(home.rowButton("scan")->toolTip(), "查看备份信息");
    EXPECT_EQ(home.rowButton("delete")->toolTip(), "删除备份");
    EXPECT_EQ(home.deviceColumn(), QStringList({"iPhone 1"}));
}

TEST(HistoryPage, OnlyTheRowsNearTheScreenCarryAPhonePictureAsItScrolls)
{
    HistoryHome home(200);
    QTableWidget *table = home.table();
    ASSERT_EQ(table->rowCount(), 200);
    const auto pictured = [table] { return picturedRows(table); };
    ASSERT_FALSE(pictured().empty());
    EXPECT_EQ(pictured().front(), 0);
    EXPECT_LT(pictured().size(), 60u);
    table->scrollToBottom();
    QCoreApplication::processEvents();
    ASSERT_FALSE(pictured().empty());
    EXPECT_EQ(pictured().back(), 199) << "the rows scrolled to have their pictures";
    EXPECT_LT(pictured().size(), 60u);
    EXPECT_EQ(child<QLabel>(table, "lblPhone")->objectName(), "lblPhone");

    // Wheel steps that queued up are handled in one go, before anything posted meanwhile: pictures left to go later
    // would pile up.
    table->scrollToTop();
    QCoreApplication::processEvents();
    const QPoint middle = table->viewport()->rect().center();
    for (int step = 0; step < 60; ++step) {
        QWheelEvent wheel(middle, table->viewport()->mapToGlobal(middle), {}, {0, -120}, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(table->viewport(), &wheel);
    }
    const auto pictures = [table] { return table->viewport()->findChildren<QLabel *>("lblPhone").size(); };
    const auto afterSteps = pictures();
    QCoreApplication::processEvents();
    EXPECT_LE(afterSteps, pictures());
}

TEST(HistoryPage, BackupsListedWhileTheListIsScrolledKeepItsPlaceItsPicturesAndTheChosenRow)
{
    HistoryHome home(200);
    QTableWidget *table = home.table();
    QScrollBar *bar = table->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    QCoreApplication::processEvents();
    const int top = table->rowAt(0);
    home.clickRow(top + 1);
    ASSERT_TRUE(waitUntil([&] { return home.actionsRow() == top + 1; }));
    const int chosen = store().currentRecord().Id;
    const QStringList before = home.deviceColumn();
    const int scrolled = bar->value();

    // The newest above the screen, one that ended before all the others at the bottom.
    const int newest = home.listNewBackup();
    const int oldest = home.listNewBackup(1);
    EXPECT_EQ(home.deviceColumn(),
              QStringList() << "iPhone " + QString::number(newest) << before << "iPhone " + QString::number(oldest));
    EXPECT_EQ(bar->value(), scrolled) << "the list stays where the user scrolled it";
    EXPECT_EQ(home.actionsRow(), top + 2);
    EXPECT_EQ(store().currentRecord().Id, chosen);

    const int bottom = table->rowAt(table->viewport()->height() - 1);
    const std::vector<int> pictured = picturedRows(table);
    for (int row = table->rowAt(0); row <= bottom; ++row)
        EXPECT_TRUE(table->cellWidget(row, 0)) << "row " << row << " on the screen has its picture";
    ASSERT_FALSE(pictured.empty());
    EXPECT_GE(pictured.front(), table->rowAt(0) - 20);
    EXPECT_LE(pictured.back(), bottom + 20) << "no picture is left far below the screen";
    table->scrollToTop();
    QCoreApplication::processEvents();
    EXPECT_LT(picturedRows(table).back(), 30) << "pictures moved down with their rows go as they leave the screen";
}

TEST(HistoryPage, PhoneNamesOfAnyLengthShowCutAndKeepEveryClickAnswered)
{
    // A phone names itself: 500,000 characters laid out whole at every paint of their cells took seconds a click.
    std::string name;
    for (int part = 0; name.size() < 500000; ++part)
        name += "Phone" + std::to_string(part) + " 很长的名字 ";
    HistoryHome home(12, name);
    Responsiveness loop;
    for (int row = 0; row < 4; ++row) {
        home.clickRow(row);
        home.table()->viewport()->repaint();
    }
    const Span longest = loop.takeLongest();
    std::printf("longest wait %s\n", longest.text().c_str());
    EXPECT_LT(longest.ownMs(), 1000 * checkedBuildSlowdown);
    EXPECT_EQ(home.actionsRow(), 3);
    EXPECT_EQ(home.deviceColumn().first().toStdString(), name + "12") << "the cell keeps the whole name";
}

TEST(HistoryPage, TheScanTimeHeaderShowsWholeInEveryLanguage)
{
    HistoryHome home(1);
    home.window.layout()->setContentsMargins(0, 0, 0, 0);
    home.window.resize(1000 - 199 - 2, 700);
    for (const LanguageType language : {LanguageType::Russian, LanguageType::German, LanguageType::English}) {
        useLanguage(language);
        QCoreApplication::processEvents();
        auto *header = static_cast<CustomHeaderView *>(home.table()->horizontalHeader());
        const QLabel *label = header->findChildren<myLabel *>().at(3);
        EXPECT_EQ(label->text(), header->headerTexts().at(3)) << static_cast<int>(language);
    }
    useLanguage(LanguageType::English);
}
