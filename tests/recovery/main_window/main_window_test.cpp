#include "common/analysis_stop_flag.h"
#include "common/language_manager.h"
#include "common/paths.h"
#include "common/storage_layout.h"
#include "common/translate.h"
#include "ios_device/kestra.h"
#include "platform/device_transport.h"
#include "platform/file_writer.h"
#include "platform/folder_entries.h"
#include "platform/folders.h"
#include "platform/ini_file.h"
#include "platform/whole_file.h"
#include "recovery/backup/reader_database.h"
#include "recovery/backup/readers/reader_files.h"
#include "recovery/backup/stored_file.h"
#include "recovery/history/scan_history_store.h"
#include "recovery/main_window.h"
#include "recovery/scan/device/mobile_device.h"
#include "recovery/scan/scanner/scanner_manager.h"
#include "recovery/scan/session/device_session.h"
#include "recovery/services/usage/usage_events.h"
#include "recovery/ui/shell/analysis/category_list.h"
#include "recovery/ui/shell/device/device_registry.h"
#include "recovery/ui/shell/history_pages/history.h"
#include "recovery/ui/shell/messages/window_message.h"
#include "recovery/ui/shell/scan_page/browse_models.h"
#include "recovery/ui/shell/scan_page/keep_awake.h"
#include "recovery/ui/shell/title_bar/main_menu.h"
#include "recovery/ui/shell/title_bar/title_bar.h"
#include "recovery/ui/views/recovery_wdg_base.h"
#include "recovery/ui/widgets/background_work.h"
#include "recovery/ui/widgets/custom_header_view.h"
#include "tests/recovery/main_window/main_window_fixture.h"
#include "tests/recovery/ui/views/view_test_support.h"
#include "tests/support/checked_build.h"
#include "tests/support/files.h"
#include "tests/support/sqlite_files.h"
#include "tests/support/time_limit.h"
#include "tests/support/widgets.h"
#include "tools/fake_phone/usbmux_daemon.h"
#include "tools/sample_backup/sample_backup.h"
#include "tools/sample_chats/sample_chats.h"
#include "uikit/file_dialog.h"
#include "uikit/shadow_window.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <thread>

namespace {

/// A disk that hangs at the paths that its hook picks until the test lets it go, or, should the window's thread itself
/// wait for it, after 20 s, which `forced` then tells.
class HangingDisk
{
public:
    HangingDisk()
        : m_unjam([this, wait = m_done.get_future()] {
              if (wait.wait_for(std::chrono::seconds(20) * checkedBuildSlowdown) != std::future_status::ready)
                  m_forced = true;
              m_disk.open();
          })
    {
    }
    ~HangingDisk() { release(); }
    HangingDisk(const HangingDisk &) = delete;
    HangingDisk &operator=(const HangingDisk &) = delete;

    /// The hook to set: it hangs at the paths that `picked` takes.
    [[nodiscard]] std::function<void(const std::string &)> hook(std::function<bool(const std::string &)> picked)
    {
        return [this, picked = std::move(picked), hang = m_disk.wait()](const std::string &path) {
            if (!picked(path))
                return;
            m_hanging = true;
            hang();
        };
    }

    [[nodiscard]] bool hanging() const { return m_hanging; }
    [[nodiscard]] bool forced() const { return m_forced; }

    void release()
    {
        if (!m_unjam.joinable())
            return;
        m_done.set_value();
        m_unjam.join();
    }

private:
    DiskGate m_disk;
    std::atomic<bool> m_hanging = false;
    std::atomic<bool> m_forced = false;
    std::promise<void> m_done;
    std::thread m_unjam;
};

/// Makes the disk hang at every database that a reader opens in one backup while this lives, and counts the readers
/// that opened one there: all of them, those not told to stop as they came, those the disk let go, and of those the
/// ones that saw their stop then.
class ReadersOfAHangingBackup
{
public:
    ReadersOfAHangingBackup(HangingDisk &disk, const std::string &backup)
    {
        setDatabaseOpenHook([this, backup, hang = disk.hook([backup](const std::string &path) {
            return path.starts_with(backup);
        })](const std::string &path) {
            if (!path.starts_with(backup))
                return;
            ++entered;
            unstopped += analysisStop() ? 0 : 1;
            hang(path);
            stoppedWhenReleased += analysisStop() ? 1 : 0;
            ++released;
        });
    }
    ~ReadersOfAHangingBackup() { setDatabaseOpenHook({}); }
    ReadersOfAHangingBackup(const ReadersOfAHangingBackup &) = delete;
    ReadersOfAHangingBackup &operator=(const ReadersOfAHangingBackup &) = delete;

    std::atomic<int> entered = 0;
    std::atomic<int> unstopped = 0;
    std::atomic<int> released = 0;
    std::atomic<int> stoppedWhenReleased = 0;
};

/// Counts the ticks of a 50 ms timer of the GUI thread that come while some work runs: a frozen window gets none.
class TickCounter
{
public:
    explicit TickCounter(std::function<bool()> working) : m_working(std::move(working))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_working())
                ++ticks;
        });
        m_timer.start(tickMs);
    }

    int ticks = 0;

private:
    static constexpr int tickMs = 50;
    std::function<bool()> m_working;
    QTimer m_timer;
};

/// How a window went: how long its end took, and whether the window's end handled events meanwhile, which a window
/// half taken apart must not do.
struct WindowEnd {
    Span span;
    bool handledEvents = false;
};

WindowEnd closeWindow(std::unique_ptr<MainWindow> &window)
{
    WindowEnd end;
    bool ending = true;
    QMetaObject::invokeMethod(
        qApp, [&] { end.handledEvents = end.handledEvents || ending; }, Qt::QueuedConnection);
    Stopwatch closing;
    window.reset();
    end.span = closing.elapsed();
    ending = false;
    std::printf("[ close ] the window went in %s\n", end.span.text().c_str());
    QCoreApplication::processEvents();
    return end;
}

} // namespace

TEST_F(MainWindowTest, APluggedInPhoneIsBackedUpAnalysedAndKeptInTheHistory)
{
    const std::string served = m_folder.path("served");
    writeSampleBackup(served);
    saveScreenshot(m_window.get(), "main_window_home");
    plugIn(served);
    auto *devLinked = child<QWidget>(m_window.get(), "devLinked");
    ASSERT_TRUE(waitUntil([&] { return devLinked->isVisible(); }));
    saveScreenshot(m_window.get(), "main_window_device_page");

    click(child<QPushButton>(devLinked, "btnScan"));
    EXPECT_EQ(pageIndex(), 1);
    EXPECT_EQ(browse()->state(), BrowseModels::ScanningDevice);
    saveScreenshot(m_window.get(), "main_window_backup");
    ASSERT_TRUE(waitUntil([&] { return browse()->state() == BrowseModels::AllLoaded; }));
    saveScreenshot(m_window.get(), "main_window_analysis");

    for (const QString &count : counts())
        EXPECT_FALSE(count.isEmpty());
    EXPECT_NE(countOf(Recovery::Photos), "0");
    EXPECT_NE(countOf(Recovery::Contacts), "0");
    EXPECT_GT(m_keepAwakeRequests, 0);
    EXPECT_FALSE(m_keepAwakeRequested);
    ScanHistoryStore &store = ScanHistoryStore::instance();
    ASSERT_EQ(store.totalCount(), 1);
    EXPECT_EQ(store.record(0).Id, 1);
    EXPECT_EQ(store.record(0).FullPath, deviceHistoryPath(1, sampleUdid));

    // A category's view shows once its row is pressed.
    auto *row = child<CategoryList>(browse(), "lstDepth");
    emit row->categoryPressed(Recovery::Contacts);
    auto *contacts = child<QWidget>(m_window.get(), "wdgAdbk");
    EXPECT_TRUE(contacts->isVisible());
    saveScreenshot(m_window.get(), "main_window_contacts");

    // The record survives a restart of the store.
    ASSERT_TRUE(store.load());
    EXPECT_EQ(store.totalCount(), 1);
}

TEST_F(MainWindowTest, OneNoticeNamesEachCategoryWhoseDatabaseWasDamagedInThatAnalysis)
{
    struct Wreck {
        std::string file;
        /// Null for the first page, past the file's header.
        const char *table;
    };
    constexpr std::int64_t databaseHeaderSize = 100;
    constexpr std::int64_t schemaPageSize = 4096;
    // Each case: the first leaf of each table wrecked, and the categories told of; the last backup is intact, and the
    // damage of the ones before is not told again.
    const struct {
        std::vector<Wreck> wrecks;
        QStringList told;
    } cases[] = {
        // The photo library holds the videos too.
        {{{std::string(readerFiles::callHistory), "ZCALLRECORD"}, {std::string(readerFiles::photoLibrary), "ZASSET"}},
         {T("照片"), T("视频"), T("通话记录")}},
        // The readers that look their files up in the catalogue, and the chat scan, which finds its accounts there.
        {{{"Manifest.db", "Files"}}, {T("语音备忘录"), T("提醒事项"), T("备忘录"), T("微信")}},
        // The catalogue's schema: the readers that need no catalogue read without it.
        {{{"Manifest.db", nullptr}}, {T("语音备忘录"), T("提醒事项"), T("备忘录"), T("微信")}},
        {{}, {}},
    };
    int id = 0;
    for (const auto &[wrecks, told] : cases) {
        const std::string folder = seedHistory(++id, "15.4");
        for (const auto &[file, table] : wrecks) {
            const std::string path = file == "Manifest.db" ? folder + file : storedFilePath(folder, file);
            if (!table) {
                patchFile(path, databaseHeaderSize, std::string(schemaPageSize - databaseHeaderSize, '\xa5'));
                continue;
            }
            const std::vector<std::int64_t> leaves = pagesOf(path, table, "leaf");
            ASSERT_FALSE(leaves.empty()) << table;
            wreckPage(path, leaves.front());
        }
        EXPECT_EQ(boxesOfAnalysis(id), told.isEmpty() ? QStringList() : QStringList{damageNotice(told)}) << id;
    }
}

TEST_F(MainWindowTest, TheDamageNoticeComesOnceEveryCategoryShowsItsCount)
{
    const std::string folder = seedHistory(1, "15.4");
    const std::string calls = storedFilePath(folder, std::string(readerFiles::callHistory));
    wreckPage(calls, pagesOf(calls, "ZCALLRECORD", "leaf").front());
    QStringList shownUnderTheNotice;
    ModalResponder notice("CommnMsgBox", [&](QWidget *box) {
        shownUnderTheNotice = counts();
        child<QAbstractButton>(box, "btn1")->click();
    });
    analyseFromHistory(1);
    ASSERT_TRUE(waitUntil([&] { return browse()->state() == BrowseModels::AllLoaded; }));
    ASSERT_TRUE(waitUntil([&] { return !shownUnderTheNotice.isEmpty(); }));
    EXPECT_EQ(shownUnderTheNotice, counts());
    EXPECT_FALSE(shownUnderTheNotice.contains(QString()));
}

TEST_F(MainWindowTest, AnAbsentCategoryFileCountsZeroAndLeavesTheBackupAlone)
{
    const std::string folder = seedHistory(4, "13.5");
    for (const std::string_view id : {readerFiles::callHistory, readerFiles::bookmarks})
        std::filesystem::remove(storedFilePath(folder, id));
    const auto before = folderContents(folder);

    analyseFromHistory(4);
    ASSERT_TRUE(waitUntil([&] { return browse()->state() == BrowseModels::AllLoaded; }));
    EXPECT_EQ(countOf(Recovery::Calls), "0");
    EXPECT_EQ(countOf(Recovery::Safari), "0");
    EXPECT_NE(countOf(Recovery::Notes), "0");
    EXPECT_EQ(folderContents(folder), before);

    emit child<CategoryList>(browse(), "lstDepth")->categoryPressed(Recovery::Calls);
    auto *analysis = child<QWidget>(m_window.get(), "analysis");
    EXPECT_TRUE(analysis->isVisible());
    EXPECT_EQ(child<QLabel>(analysis, "lblTxt2_1")->text(), T("未找到通话记录数据"));
    EXPECT_TRUE(child<QLabel>(analysis, "lblTxt2_2")->isVisible());
}

TEST_F(MainWindowTest, AMissingBackupFailsOnceAndGoesHome)
{
    seedHistory(2, "15.4");
    std::filesystem::remove(deviceHistoryPath(2, sampleUdid) + "Manifest.db");
    MessageBoxResponder boxes;
    analyseFromHistory(2);
    ASSERT_TRUE(waitUntil([&] { return browse()->state() == BrowseModels::Idle && pageIndex() == 0; }));
    EXPECT_EQ(boxes.messages,
              QStringList{T("扫描分析手机数据失败，可能是数据文件不完整所致。\n请按 【确定】 返回首页。")});
}

// A scan's folders that someone else may have swapped or written in are not shown as the user's phone.
TEST_F(MainWindowTest, AScanFolderThatOthersMayWriteOrOwnIsNotAnalysed)
{
    const struct {
        const char *what;
        std::function<void(const std::string &scan, const std::string &device)> spoil;
    } cases[] = {
        {"the scan's folder is open to all",
         [](const std::string &scan, const std::string &) {
             std::filesystem::permissions(scan, std::filesystem::perms::all);
         }},
        {"the backup's folder is writable by its group",
         [](const std::string &, const std::string &device) {
             std::filesystem::permissions(device, std::filesystem::perms::group_write,
                                          std::filesystem::perm_options::add);
         }},
        {"the backup's folder is another user's",
         [](const std::string &, const std::string &device) {
             if (geteuid() == 0)
                 ASSERT_EQ(chown(device.c_str(), 4242, 4242), 0);
             else
                 std::filesystem::permissions(device, std::filesystem::perms::others_write,
                                              std::filesystem::perm_options::add);
         }},
    };
    int id = 1;
    for (const auto &each : cases) {
        seedHistory(++id, "15.4");
        each.spoil(historyFolderPath(id), deviceHistoryPath(id, sampleUdid));
        MessageBoxResponder boxes;
        analyseFromHistory(id);
        ASSERT_TRUE(waitUntil([&] { return browse()->state() == BrowseModels::Idle && pageIndex() == 0; }))
            << each.what;
        EXPECT_EQ(boxes.messages,
                  QStringList{T("扫描分析手机数据失败，可能是数据文件不完整所致。\n请按 【确定】 返回首页。")})
            << each.what;
    }
}

TEST_F(MainWindowTest, TheNewestChangesThatCannotBeReadAreToldOnceWithTheRestShown)
{
    // A log beside the bookmarks, read by a category reader, or beside the chat messages, read by the chat scan.
    const auto chatMessagesId = [](const std::string &folder) {
        sqlite3 *db = nullptr;
        sqlite3_open_v2((folder + "Manifest.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *query = nullptr;
        sqlite3_prepare_v2(db, "SELECT fileID FROM Files WHERE relativePath LIKE '%/DB/MM.sqlite'", -1, &query,
                           nullptr);
        std::string id;
        if (sqlite3_step(query) == SQLITE_ROW)
            id = reinterpret_cast<const char *>(sqlite3_column_text(query, 0));
        sqlite3_finalize(query);
        sqlite3_close(db);
        return id;
    };
    for (const bool chat : {false, true}) {
        const int id = chat ? 5 : 4;
        const std::string folder = seedHistory(id, "15.4");
        if (chat)
            writeDemoChats(folder);
        const std::string stored =
            storedFilePath(folder, chat ? chatMessagesId(folder) : std::string(readerFiles::bookmarks));
        ASSERT_FALSE(stored.empty());
        writeFile(stored + "-wal", std::string(4096, 'w'));
        // No folder can take a copy of that log.
        const TempFolder elsewhere;
        const std::string file = elsewhere.write("file", "");
        const ScopedVariable cache("XDG_CACHE_HOME", file + "/cache");
        const ScopedVariable temporary("TMPDIR", file + "/tmp");

        MessageBoxResponder boxes;
        analyseFromHistory(id);
        // The box comes as the analysis completes.
        ASSERT_TRUE(waitUntil([&] { return browse()->state() == BrowseModels::AllLoaded; })) << chat;
        EXPECT_EQ(boxes.messages, QStringList{T("部分数据库的最新更改未能读取：没有可存放其副本的临时文件夹。\n"
                                                "请释放磁盘空间后重新分析。")})
            << chat;
        EXPECT_NE(countOf(Recovery::Safari), "0") << chat;
        {
            MessageBoxResponder consent;
            click(child<QPushButton>(browse(), "btnRet"));
        }
        ASSERT_TRUE(waitUntil([&] { return browse()->state() == BrowseModels::Idle; }));
    }
}

TEST_F(MainWindowTest, LeavingAnAnalysisForAnotherShowsOnlyTheSecond)
{
    // A holds call history, B does not: a count of A's that reached B's scan would show.
    seedHistory(1, "15.4");
    const std::string second = seedHistory(2, "15.4");
    std::filesystem::remove(storedFilePath(second, readerFiles::callHistory));

    analyseFromHistory(1);
    {
        MessageBoxResponder consent;
        click(child<QPushButton>(browse(), "btnRet"));
    }
    EXPECT_EQ(browse()->state(), BrowseModels::Idle);
    EXPECT_FALSE(browse()->isVisible());
    analyseFromHistory(2);
    ASSERT_TRUE(waitUntil([&] { return browse()->state() == BrowseModels::AllLoaded; }));
    EXPECT_EQ(countOf(Recovery::Calls), "0");
    EXPECT_FALSE(m_keepAwakeRequested);
}

TEST_F(MainWindowTest, WithoutATrayClosingQuitsAndAsksDuringAScan)
{
    ASSERT_FALSE(TitleBar::closeHidesWindow());
    seedHistory(3, "15.4");
    analyseFromHistory(3);
    {
        MessageBoxResponder refuse("btn2");
        m_window->close();
        QCoreApplication::processEvents();
        ASSERT_EQ(refuse.messages.size(), 1);
    }
    EXPECT_FALSE(m_exitCode);
    EXPECT_TRUE(m_window->isVisible());

    ASSERT_TRUE(waitUntil([&] { return browse()->state() == BrowseModels::AllLoaded; }));
    click(child<QPushButton>(m_window.get(), "btnClose"));
    ASSERT_TRUE(waitUntil([&] { return m_exitCode.has_value(); }));
    EXPECT_EQ(*m_exitCode, 0);
}

TEST_F(MainWindowTest, WithoutATrayAConsentedQuitDuringAScanAsksOnce)
{
    ASSERT_FALSE(TitleBar::closeHidesWindow());
    seedHistory(3, "15.4");
    analyseFromHistory(3);
    const MessageBoxResponder consent;
    m_window->close();
    ASSERT_TRUE(waitUntil([&] { return m_exitCode.has_value(); }));
    EXPECT_EQ(consent.messages.size(), 1);
    EXPECT_EQ(*m_exitCode, 0);
}

TEST_F(MainWindowTest, AnUntrustedPhoneDimsTheWindowAndTimesOutAfterSixtySeconds)
{
    fake_phone::PhoneSettings settings;
    settings.trusted = false;
    // A phone of its own: the device library remembers the pairing it asked for.
    settings.udid = "00008030-0000000000000009";
    int prompts = 0;
    bool dimmed = false;
    const ModalResponder responder("NeedTrust", [&](QWidget *) {
        ++prompts;
        dimmed = ShadowWindow::instance()->isVisible();
        for (int tick = 0; tick < 60; ++tick)
            m_window->on_TrustDevTimer();
    });
    plugIn(m_folder.path("served"), settings);
    auto *failureLine = child<QLabel>(child(m_window.get(), "devUnLink"), "lblTxt4");
    ASSERT_TRUE(waitUntil([&] { return prompts == 1 && failureLine->isVisible(); }));
    EXPECT_TRUE(dimmed);
    EXPECT_FALSE(ShadowWindow::instance()->isVisible());
    EXPECT_FALSE(child<QWidget>(m_window.get(), "devLinked")->isVisible());
    saveScreenshot(m_window.get(), "main_window_trust_failed");
}

// "Don't Trust" on the phone ends the wait at its next tick, with the line that tells how to try again, instead of
// after the wait's whole minute.
TEST_F(MainWindowTest, ARefusalOnThePhoneEndsTheTrustWaitAtOnceWithTheFailureLine)
{
    fake_phone::PhoneSettings settings;
    settings.trusted = false;
    settings.trustAnswer = fake_phone::TrustAnswer::Refuse;
    settings.udid = "00008030-0000000000000013";
    auto *failureLine = child<QLabel>(child(m_window.get(), "devUnLink"), "lblTxt4");
    bool prompted = false;
    std::optional<std::chrono::steady_clock::duration> shownFor;
    const ModalResponder responder("NeedTrust", [&](QWidget *prompt) {
        if (std::exchange(prompted, true))
            return;
        const auto since = std::chrono::steady_clock::now();
        // The prompt closes by itself; one still open after most of the wait's minute has not been told.
        if (QTest::qWaitFor([&] { return !prompt->isVisible(); }, std::min(15000 * checkedBuildSlowdown, 45000)))
            shownFor = std::chrono::steady_clock::now() - since;
    });
    plugIn(m_folder.path("served"), settings);
    ASSERT_TRUE(waitUntil([&] { return prompted && !QApplication::activeModalWidget(); }));
    ASSERT_TRUE(shownFor.has_value()) << "the prompt stayed after the refusal";
    EXPECT_TRUE(failureLine->isVisible());
    EXPECT_FALSE(child<QWidget>(m_window.get(), "devLinked")->isVisible());
}

// A phone whose lockdown did not answer at its plug-in shows with no name; once it answers, the scan that connects it
// shows its name and model on the card, without a replug.
TEST_F(MainWindowTest, APhoneConnectedOnlyByTheScanShowsItsNameAndModelOnTheCard)
{
    const TimeLimit limit(std::chrono::seconds(150));
    QWidget *devLinked = plugInUnreadAtFirst();
    const MessageBoxResponder boxes;
    click(child<QPushButton>(devLinked, "btnScan"));
    EXPECT_TRUE(waitUntil([&] { return cardText("lblDevName") == "iPhone"; })) << cardText("lblDevName").toStdString();
    EXPECT_TRUE(cardText("lblDevInfo").contains("15.4.1")) << cardText("lblDevInfo").toStdString();
    ASSERT_TRUE(waitUntil([&] { return browse()->state() == BrowseModels::AllLoaded; }));
    EXPECT_TRUE(boxes.messages.isEmpty()) << boxes.messages.join('|').toStdString();
}

// The same phone slow to answer once the scan connects it: reading its card and asking its state ran past the
// checks' limit, which then said the state unknown with the card left blank.
TEST_F(MainWindowTest, APhoneSlowToAnswerAfterALateConnectionEndsItsChecksWithinTheirLimitAndShowsWhatItTold)
{
    const TimeLimit limit(std::chrono::seconds(150));
    QWidget *devLinked = plugInUnreadAtFirst();
    m_phone->setWaits({.drip = std::chrono::milliseconds(2)});
    const auto usualChecks = DeviceSession::checksLimit;
    DeviceSession::checksLimit = std::chrono::seconds(8) * checkedBuildSlowdown;
    m_phone->setFault(fake_phone::lockdownService, fake_phone::ServiceFault::Drip);
    const MessageBoxResponder boxes;
    Stopwatch clock;
    click(child<QPushButton>(devLinked, "btnScan"));
    const Span took = clock.elapsed();
    const auto limitMs = std::chrono::duration_cast<std::chrono::milliseconds>(DeviceSession::checksLimit).count();
    DeviceSession::checksLimit = usualChecks;
    m_phone->setFault(fake_phone::lockdownService, std::nullopt);
    std::printf("checks ended after %s; card \"%s\"; told %s\n", took.text().c_str(),
                cardText("lblDevName").toStdString().c_str(), boxes.messages.join('|').toStdString().c_str());
    EXPECT_LT(took.ownMs(), limitMs + 1000);
    // What the phone told in time shows, though its state could not be asked within the limit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return cardText("lblDevName") == "iPhone"; }, 5000 * checkedBuildSlowdown))
        << cardText("lblDevName").toStdString();
}

// The same phone silent once the scan connects it is told as one that did not answer, whether its connection gives
// up on it after its tries or the checks' limit comes first; not as one that cannot be connected.
TEST_F(MainWindowTest, APhoneSilentAtALateConnectionIsToldAsOneThatDidNotAnswer)
{
    const TimeLimit limit(std::chrono::seconds(150));
    struct Case {
        const char *name;
        std::chrono::milliseconds reply;
        std::chrono::milliseconds checks;
    };
    const Case cases[] = {
        {"the checks' limit comes first", transport::lockdownReplyLimit,
         std::chrono::seconds(4) * checkedBuildSlowdown},
        {"the connection gives up", std::chrono::seconds(1) * std::min(checkedBuildSlowdown, 3),
         std::chrono::seconds(20) * checkedBuildSlowdown},
    };
    QWidget *devLinked = plugInUnreadAtFirst();
    const auto usualReply = transport::lockdownReplyLimit;
    const auto usualChecks = DeviceSession::checksLimit;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        transport::lockdownReplyLimit = c.reply;
        DeviceSession::checksLimit = c.checks;
        m_phone->setFault(fake_phone::lockdownService, fake_phone::ServiceFault::SilentBeforeMessage);
        const MessageBoxResponder boxes;
        click(child<QPushButton>(devLinked, "btnScan"));
        transport::lockdownReplyLimit = usualReply;
        DeviceSession::checksLimit = usualChecks;
        m_phone->setFault(fake_phone::lockdownService, std::nullopt);
        EXPECT_EQ(boxes.messages, QStringList(T("无法获取设备状态，建议关闭程序并重新连接设备，稍后再试。")));
    }
}

TEST_F(MainWindowTest, ATrustedPhoneArrivingDuringATrustWaitLeavesItsTimerRunning)
{
    fake_phone::PhoneSettings untrusted;
    untrusted.trusted = false;
    untrusted.udid = "00008030-0000000000000010";
    fake_phone::PhoneSettings trusted;
    trusted.udid = "00008030-0000000000000012";
    auto *trustTimer = m_window->findChild<QTimer *>("trustTimer");
    ASSERT_TRUE(trustTimer);
    bool tickingAfterTheArrival = false;
    bool answered = false;
    const ModalResponder responder("NeedTrust", [&](QWidget *) {
        plugIn(m_folder.path("served"), trusted);
        ASSERT_TRUE(waitUntil([] { return DeviceRegistry::instance().deviceCount() == 2; }));
        QCoreApplication::processEvents();
        tickingAfterTheArrival = trustTimer->isActive();
        for (int tick = 0; tick < 60; ++tick)
            m_window->on_TrustDevTimer();
        answered = true;
    });
    plugIn(m_folder.path("served"), untrusted);
    ASSERT_TRUE(waitUntil([&] { return answered && !QApplication::activeModalWidget(); }));
    EXPECT_TRUE(tickingAfterTheArrival);
    // The trusted phone shows; the one that never trusted does not.
    EXPECT_TRUE(child<QWidget>(m_window.get(), "devLinked")->isVisible());
}

/// A phone whose backup stalls until it is cancelled or unplugged.
class StalledBackup : public MainWindowTest
{
protected:
    /// Starts a backup that is to go into the folder of scan `id`; `beforeScan` runs once the phone shows.
    void startBackup(const std::string &udid, int id = 1, const std::function<void()> &beforeScan = {})
    {
        fake_phone::PhoneSettings settings;
        settings.udid = udid;
        plugIn(m_folder.path("served"), settings);
        // The second file comes with real progress, so that the backup counts as running.
        const auto upload = [&](const std::string &name) {
            return fake_phone::step::Upload{{{name, udid + "/" + name, {}, std::string("bytes"), {}, {}}}};
        };
        m_phone->setBackupScript({upload("first"), upload("second"), fake_phone::step::Stall{}});
        auto *devLinked = child<QWidget>(m_window.get(), "devLinked");
        ASSERT_TRUE(waitUntil([&] { return devLinked->isVisible(); }));
        if (beforeScan)
            beforeScan();
        click(child<QPushButton>(devLinked, "btnScan"));
        ASSERT_EQ(browse()->state(), BrowseModels::ScanningDevice);
        ASSERT_TRUE(m_keepAwakeRequested);
        ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(historyFolderPath(id) + udid + "/second"); }));
    }

    /// Starts a backup while the disk is slow, holding the window's longest wait meanwhile to a second, makes the disk
    /// quick again, and ends the scan with an unplug.
    void expectAnsweredStartOnASlowDisk(const std::string &udid, const std::function<void()> &quickAgain)
    {
        std::optional<Responsiveness> window;
        startBackup(udid, 1, [&] { window.emplace(); });
        quickAgain();
        ASSERT_TRUE(window.has_value());
        const Span longestWait = window->takeLongest();
        EXPECT_LT(longestWait.ownMs(), 1000 * checkedBuildSlowdown) << longestWait.text();
        // The scan's id reached the file once the disk had it.
        waitForFileWrites();
        EXPECT_EQ(IniFile::load(ScanHistoryStore::configPath())->value("Global", "nextId"), "2");
        m_daemon.detach(m_phoneId);
        MessageBoxResponder boxes;
        expectNothingLeft();
    }

    /// Home, nothing recorded, and, unless `folderGone` is false, the scan's folder gone.
    void expectNothingLeft(bool folderGone = true, const std::string &folder = historyFolderPath(1))
    {
        ASSERT_TRUE(waitUntil([&] {
            return pageIndex() == 0 && browse()->state() == BrowseModels::Idle &&
                   (!folderGone || !std::filesystem::exists(folder));
        }));
        EXPECT_EQ(ScanHistoryStore::instance().totalCount(), 0);
        EXPECT_FALSE(m_keepAwakeRequested);
    }
};

TEST_F(StalledBackup, UnpluggingThePhoneSaysSoAndLeavesNoRecord)
{
    startBackup("00008030-0000000000000011");
    MessageBoxResponder boxes;
    m_daemon.detach(m_phoneId);
    expectNothingLeft();
    EXPECT_EQ(boxes.messages, QStringList{T("发现正在扫描的设备已断开，当前扫描已终止。") + "\n" +
                                          T("请重新插拔设备，或尝试更换数据线后再进行扫描。")});
}

TEST_F(StalledBackup, LeavingThePageCancelsTheBackupOnlyWithConsent)
{
    startBackup("00008030-0000000000000012");
    {
        MessageBoxResponder refuse("btn2");
        click(child<QPushButton>(browse(), "btnRet"));
    }
    EXPECT_EQ(browse()->state(), BrowseModels::ScanningDevice);
    MessageBoxResponder consent;
    click(child<QPushButton>(browse(), "btnRet"));
    // The phone stalls: the backup layer's clean-up of its folder waits for the phone's answer to the cancel.
    expectNothingLeft(false);
    EXPECT_EQ(consent.messages,
              QStringList{T("正在扫描设备。退出后，需要重开始扫描该设备。\n\n确定要退出当前页面吗？")});
}

TEST_F(StalledBackup, WithoutItsHistoryFileAnOlderFolderOfTheSameNumberOutlivesTheUnpluggedBackup)
{
    ASSERT_TRUE(createParentDirectories(historyFolderPath(1)));
    writeFile(historyFolderPath(1) + "kept", "an earlier scan");
    std::filesystem::remove(ScanHistoryStore::configPath());
    ASSERT_TRUE(ScanHistoryStore::instance().load());

    startBackup("00008030-0000000000000013", 2);
    MessageBoxResponder boxes;
    m_daemon.detach(m_phoneId);
    expectNothingLeft(true, historyFolderPath(2));
    EXPECT_EQ(boxes.messages.size(), 1);
    EXPECT_EQ(readFile(historyFolderPath(1) + "kept"), "an earlier scan");
}

TEST_F(MainWindowTest, ASecondStartRaisesTheFirstAndEndsWithZero)
{
    // The instances' own leak reports are not what this test is about, and reading their stacks takes long.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":detect_leaks=0");
    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(QCoreApplication::applicationDirPath() + "/Recovery", QStringList());
    ASSERT_TRUE(first.waitForStarted());
    // The fixture's own store has written the history file already; the first instance is ready once it listens for
    // later starts.
    const auto listening = [] {
        std::error_code error;
        for (const auto &entry : std::filesystem::directory_iterator(userRuntimeFolder(), error))
            if (entry.is_socket(error))
                return true;
        return false;
    };
    ASSERT_TRUE(waitUntil(listening));
    const std::string config = ScanHistoryStore::configPath();
    ASSERT_TRUE(waitUntil([&] { return readFileIfAny(config).find("nextId") != std::string::npos; }));
    const std::string saved = readFile(config);
    EXPECT_TRUE(std::regex_search(saved, std::regex("nextId *= *1\r?\n"))) << saved;
    EXPECT_TRUE(std::regex_search(saved, std::regex("currentIdx *= *-1\r?\n"))) << saved;

    // The second instance reports each window it shows.
    QProcessEnvironment reporting = environment;
    reporting.insert("QT_PLUGIN_PATH", QCoreApplication::applicationDirPath() + "/test_plugins");
    reporting.insert("QT_QPA_GENERIC_PLUGINS", "box_answerer");
    QProcess second;
    second.setProcessEnvironment(reporting);
    second.start(QCoreApplication::applicationDirPath() + "/Recovery", QStringList());
    ASSERT_TRUE(second.waitForFinished(180'000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    const QString shown = QString::fromUtf8(second.readAllStandardError());
    EXPECT_FALSE(shown.contains("window: ") || shown.contains("box: ")) << shown.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
    first.kill();
    first.waitForFinished();
}

TEST_F(MainWindowTest, ALanguageChangeDrawsTheShownPlaceholderAgain)
{
    const std::string folder = seedHistory(5, "13.5");
    std::filesystem::remove(storedFilePath(folder, readerFiles::callHistory));
    analyseFromHistory(5);
    ASSERT_TRUE(waitUntil([&] { return browse()->state() == BrowseModels::AllLoaded; }));
    emit child<CategoryList>(browse(), "lstDepth")->categoryPressed(Recovery::Calls);
    auto *text = child<QLabel>(child(m_window.get(), "analysis"), "lblTxt2_1");
    ASSERT_EQ(text->text(), T("未找到通话记录数据"));

    useLanguage(LanguageType::ChineseSimplified);
    EXPECT_EQ(text->text(), "未找到通话记录数据");
    EXPECT_TRUE(text->isVisible());
    useLanguage(LanguageType::English);
    EXPECT_EQ(text->text(), T("未找到通话记录数据"));
}

TEST_F(MainWindowTest, TheLanguageMenuSwitchesTheLanguageOrShowsEveryViewFromItsFirstPage)
{
    seedHistory(1, "15.4");
    analyseFromHistory(1);
    ASSERT_TRUE(waitUntil([&] { return browse()->state() == BrowseModels::AllLoaded; }));
    emit child<CategoryList>(browse(), "lstDepth")->categoryPressed(Recovery::Calls);
    auto *calls = child<RecoveryWdgBase>(m_window.get(), "wdgCH");
    ASSERT_TRUE(waitUntil([&] { return calls->shownRecordCount() > 0; }));
    // A language's entry switches the language.
    QAction chinese(QStringLiteral("ChineseSimplified"));
    m_window->on_MLMenu(&chinese);
    EXPECT_EQ(LanguageManager::instance().language(), LanguageType::ChineseSimplified);

    // Any other entry shows the views from their first page, with nothing ticked, in the language they had.
    selectAll(*calls);
    ASSERT_GT(calls->selectedRecordCount(), 0);
    QAction other(QStringLiteral("刷新"));
    m_window->on_MLMenu(&other);
    EXPECT_EQ(LanguageManager::instance().language(), LanguageType::ChineseSimplified);
    EXPECT_EQ(calls->selectedRecordCount(), 0);
    EXPECT_GT(calls->shownRecordCount(), 0);
    useLanguage(LanguageType::English);
}

TEST_F(MainWindowTest, EveryLanguageGivesEveryPageItsTextsAndItsAddresses)
{
    useServiceIni("[ChineseURL]\nUrlBuy=http://127.0.0.1/zh\n[EnglishURL]\nUrlBuy=http://127.0.0.1/en\n");
    // The texts that the Chinese source gives each label and button; every language must give them too.
    useLanguage(LanguageType::ChineseSimplified);
    std::vector<QWidget *> texted;
    for (QWidget *widget : m_window->findChildren<QWidget *>()) {
        if (auto *label = qobject_cast<QLabel *>(widget); label && !label->text().isEmpty())
            texted.push_back(label);
        if (auto *button = qobject_cast<QAbstractButton *>(widget); button && !button->text().isEmpty())
            texted.push_back(button);
    }
    ASSERT_GT(texted.size(), 20u);
    for (int language = static_cast<int>(LanguageType::ChineseSimplified);
         language < static_cast<int>(LanguageType::Count); ++language) {
        const auto type = static_cast<LanguageType>(language);
        useLanguage(type);
        EXPECT_FALSE(m_window->windowTitle().isEmpty());
        for (QWidget *widget : texted) {
            const auto *label = qobject_cast<QLabel *>(widget);
            const QString shown = label ? label->text() : qobject_cast<QAbstractButton *>(widget)->text();
            EXPECT_FALSE(shown.isEmpty()) << widget->objectName().toStdString() << " in language " << language;
        }
        EXPECT_EQ(LanguageManager::instance().url("UrlBuy"),
                  type == LanguageType::ChineseSimplified ? "http://127.0.0.1/zh" : "http://127.0.0.1/en");
    }
    useLanguage(LanguageType::English);
}

TEST_F(MainWindowTest, QuittingIsRefusedWhileTheShownViewExports)
{
    seedHistory(6, "15.4");
    analyseFromHistory(6);
    ASSERT_TRUE(waitUntil([&] { return browse()->state() == BrowseModels::AllLoaded; }));
    emit child<CategoryList>(browse(), "lstDepth")->categoryPressed(Recovery::Contacts);
    auto *contacts = child<QWidget>(m_window.get(), "wdgAdbk");
    if (auto *header = contacts->findChild<CustomHeaderView *>())
        header->checkBox()->click();
    else
        child<QCheckBox>(contacts, "ckSeleAll")->click();

    QStringList refusal;
    bool exporting = false;
    // The export's result page shows while the export still counts as running.
    const ModalResponder result("ExportDlg", [&](QWidget *dialog) {
        exporting = static_cast<RecoveryWdgBase *>(contacts)->isExporting();
        MessageBoxResponder boxes;
        m_window->on_MianClose();
        QCoreApplication::processEvents();
        refusal = boxes.messages;
        click(child<QPushButton>(dialog, "btnOk"));
    });
    FileDialog::setNextAnswer(m_folder.qpath("exported"));
    click(child<QPushButton>(contacts, "btnExport"));
    EXPECT_TRUE(exporting);
    EXPECT_EQ(refusal, QStringList{T("正在恢复设备中的数据，暂时无法退出") + "\n" + T("请在恢复过程结束后退出。")});
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_exitCode);
}

TEST_F(MainWindowTest, WithATrayClosingHidesAndTheTrayRestoresAndQuits)
{
    TitleBar::setTrayCheck([] { return true; });
    auto *titleBar = m_window->findChild<TitleBar *>();
    m_window->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_window->isVisible()) << "a close request from the system is ignored while the tray shows";

    click(child<QPushButton>(m_window.get(), "btnClose"));
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_FALSE(m_exitCode);
    emit titleBar->trayIcon()->activated(QSystemTrayIcon::Context);
    EXPECT_FALSE(m_window->isVisible());
    emit titleBar->trayIcon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(m_window->isVisible());

    for (QAction *action : titleBar->trayMenu()->actions()) {
        if (action->objectName() == "actQuit")
            action->trigger();
    }
    TitleBar::setTrayCheck({});
    ASSERT_TRUE(waitUntil([&] { return m_exitCode.has_value(); }));
    EXPECT_EQ(*m_exitCode, 0);
}

TEST_F(StalledBackup, TheWindowKeepsTurningDuringABackup)
{
    startBackup("00008030-0000000000000015");
    const TickCounter backup([&] { return browse()->state() == BrowseModels::ScanningDevice; });
    ASSERT_TRUE(waitUntil([&] { return backup.ticks >= 5; }));
    EXPECT_EQ(browse()->state(), BrowseModels::ScanningDevice);
    m_daemon.detach(m_phoneId);
    MessageBoxResponder boxes;
    expectNothingLeft();
}

TEST_F(StalledBackup, AScanStartsAndAnswersClicksWhileTheDiskTakesSecondsToSaveTheHistory)
{
    // Each save of the history takes seconds to reach the disk, as it does while a backup writes gigabytes to it.
    setReplaceFileHook([](const std::string &path) {
        if (path.ends_with("BackupCfg.ini"))
            std::this_thread::sleep_for(std::chrono::seconds(3));
    });
    expectAnsweredStartOnASlowDisk("00008030-0000000000000017", [] { setReplaceFileHook({}); });
}

namespace {

/// The last name of a folder's path, which may end with "/".
std::string folderName(std::string path)
{
    while (path.ends_with('/'))
        path.pop_back();
    return std::filesystem::path(path).filename().string();
}

} // namespace

TEST_F(StalledBackup, AScanStartsAndAnswersClicksWhileTheDiskTakesSecondsToMakeItsFolders)
{
    // Making the scan's folder, and the phone's folder in it, takes seconds each while a backup keeps the disk busy.
    const std::string udid = "00008030-0000000000000018";
    setCreateFolderHook([udid](const std::string &path) {
        const std::string name = folderName(path);
        if (name == "H_1" || name == udid)
            std::this_thread::sleep_for(std::chrono::seconds(3));
    });
    expectAnsweredStartOnASlowDisk(udid, [] { setCreateFolderHook({}); });
}

TEST_F(MainWindowTest, AScanWhoseFolderTheDiskNeverMakesEndsAtItsLimitWhileTheWindowAnswers)
{
    // The disk holds the folder's making until the test ends; the thread left waiting for it ends after the test.
    const DiskGate disk;
    setCreateFolderHook([hang = disk.wait()](const std::string &path) {
        if (folderName(path).starts_with("H_"))
            hang();
    });
    BrowseModels::historyFolderLimit = std::chrono::milliseconds(1500);
    plugIn(m_folder.path("served"));
    auto *devLinked = child<QWidget>(m_window.get(), "devLinked");
    ASSERT_TRUE(waitUntil([&] { return devLinked->isVisible(); }));
    Responsiveness window;
    MessageBoxResponder boxes;
    click(child<QPushButton>(devLinked, "btnScan"));
    const Span longestWait = window.takeLongest();
    BrowseModels::historyFolderLimit = std::chrono::seconds(20);
    EXPECT_LT(longestWait.ownMs(), 1000 * checkedBuildSlowdown) << longestWait.text();
    EXPECT_EQ(boxes.messages, QStringList{T("您选择的存储目录无法写入，请重新选择位置。")});
    EXPECT_EQ(browse()->state(), BrowseModels::Idle);
    EXPECT_EQ(pageIndex(), 0);
    setCreateFolderHook({});
}

TEST_F(MainWindowTest, AScanGivenUpWhileTheDiskMakesItsFolderGoesHomeAtOnceAndNeverStarts)
{
    // The user cancels the box of a slow folder, or chooses History in the home pane before the box shows: the start
    // waited for the disk up to its limit and then failed, or started the scan over the page the user had chosen.
    plugIn(m_folder.path("served"));
    auto *devLinked = child<QWidget>(m_window.get(), "devLinked");
    ASSERT_TRUE(waitUntil([&] { return devLinked->isVisible(); }));
    auto *pane = child<QListWidget>(m_window.get(), "lstFunc");
    BrowseModels::historyFolderLimit = std::chrono::seconds(5);
    int folders = 0;
    for (const bool cancel : {true, false}) {
        const std::string way = cancel ? "the box cancelled" : "History chosen";
        DiskGate disk;
        setCreateFolderHook([hang = disk.wait()](const std::string &path) {
            if (folderName(path).starts_with("H_"))
                hang();
        });
        click(pane->itemWidget(pane->item(0)));
        MessageBoxResponder boxes;
        std::optional<ModalResponder> leave;
        if (cancel)
            leave.emplace("QProgressDialog", [](QWidget *box) { static_cast<QDialog *>(box)->reject(); });
        else
            QTimer::singleShot(100, [pane] { click(pane->itemWidget(pane->item(1))); });
        Stopwatch clock;
        click(child<QPushButton>(devLinked, "btnScan"));
        const Span took = clock.elapsed();
        EXPECT_LT(took.ownMs(), 2000 * checkedBuildSlowdown) << way << ": " << took.text();
        EXPECT_TRUE(boxes.messages.isEmpty()) << way << ": " << boxes.messages.join('|').toStdString();
        EXPECT_EQ(pageIndex(), 0) << way;
        EXPECT_EQ(browse()->state(), BrowseModels::Idle) << way;
        if (!cancel) {
            EXPECT_TRUE(child<QWidget>(m_window.get(), "nullHistory")->isVisible()) << way;
        }
        // The folder comes after all: no scan starts in it.
        disk.open();
        const std::string folder = historyFolderPath(++folders);
        ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(folder); })) << way;
        QCoreApplication::processEvents();
        EXPECT_EQ(pageIndex(), 0) << way;
        EXPECT_EQ(browse()->state(), BrowseModels::Idle) << way;
        EXPECT_EQ(ScanHistoryStore::instance().totalCount(), 0) << way;
        setCreateFolderHook({});
    }
    BrowseModels::historyFolderLimit = std::chrono::seconds(20);
}

TEST_F(MainWindowTest, ScansStartedAgainWhileTheDiskHoldsTheirFolderAskItForOneFolderInAll)
{
    // Each start given up while the disk held the making of its folder left one more thread waiting for the disk.
    // Once it answers, the next scan starts.
    plugIn(m_folder.path("served"));
    auto *devLinked = child<QWidget>(m_window.get(), "devLinked");
    ASSERT_TRUE(waitUntil([&] { return devLinked->isVisible(); }));
    DiskGate disk;
    std::atomic<int> asked = 0;
    setCreateFolderHook([&asked, hang = disk.wait()](const std::string &path) {
        if (!folderName(path).starts_with("H_"))
            return;
        ++asked;
        hang();
    });
    for (int start = 0; start < 3; ++start) {
        const ModalResponder leave("QProgressDialog", [](QWidget *box) { static_cast<QDialog *>(box)->reject(); });
        click(child<QPushButton>(devLinked, "btnScan"));
        EXPECT_EQ(browse()->state(), BrowseModels::Idle);
        ASSERT_TRUE(waitUntil([&] { return asked > 0; }));
    }
    EXPECT_EQ(asked.load(), 1) << "each start asked the disk for a folder of its own";
    disk.open();
    MessageBoxResponder boxes;
    click(child<QPushButton>(devLinked, "btnScan"));
    EXPECT_TRUE(boxes.messages.isEmpty()) << boxes.messages.join('|').toStdString();
    EXPECT_EQ(browse()->state(), BrowseModels::ScanningDevice);
    setCreateFolderHook({});
    MessageBoxResponder consent;
    click(child<QPushButton>(browse(), "btnRet"));
    EXPECT_TRUE(waitUntil([&] { return pageIndex() == 0 && browse()->state() == BrowseModels::Idle; }));
}

TEST_F(MainWindowTest, TheScanEntryChosenAgainWhileAStartWaitsForItsFolderLeavesTheStartGoingOn)
{
    // The user is on the scan entry's page when Scan is pressed: choosing that entry again asks for no other page,
    // and the scan starts once the disk has made its folder, as it would have without the click.
    plugIn(m_folder.path("served"));
    auto *devLinked = child<QWidget>(m_window.get(), "devLinked");
    ASSERT_TRUE(waitUntil([&] { return devLinked->isVisible(); }));
    auto *pane = child<QListWidget>(m_window.get(), "lstFunc");
    DiskGate disk;
    setCreateFolderHook([hang = disk.wait()](const std::string &path) {
        if (folderName(path).starts_with("H_"))
            hang();
    });
    MessageBoxResponder boxes;
    QTimer::singleShot(100, [pane] { click(pane->itemWidget(pane->item(0))); });
    QTimer::singleShot(300, [&disk] { disk.open(); });
    click(child<QPushButton>(devLinked, "btnScan"));
    setCreateFolderHook({});
    EXPECT_TRUE(boxes.messages.isEmpty()) << boxes.messages.join('|').toStdString();
    EXPECT_EQ(browse()->state(), BrowseModels::ScanningDevice);
    EXPECT_EQ(pageIndex(), 1);
    MessageBoxResponder consent;
    click(child<QPushButton>(browse(), "btnRet"));
    EXPECT_TRUE(waitUntil([&] { return pageIndex() == 0 && browse()->state() == BrowseModels::Idle; }));
}

TEST_F(StalledBackup, LeavingAScanWhosePhoneFolderTheDiskNeverMakesComesHomeWhileTheWindowAnswers)
{
    // The disk holds the phone's folder until the user is home, or half a minute at the most: a start that waited
    // for it would show as that long a wait, not as a test that never ends.
    const std::string udid = "00008030-0000000000000019";
    std::promise<void> home;
    setCreateFolderHook([udid, disk = home.get_future().share()](const std::string &path) {
        if (folderName(path) == udid)
            disk.wait_for(std::chrono::seconds(30));
    });
    fake_phone::PhoneSettings settings;
    settings.udid = udid;
    plugIn(m_folder.path("served"), settings);
    auto *devLinked = child<QWidget>(m_window.get(), "devLinked");
    ASSERT_TRUE(waitUntil([&] { return devLinked->isVisible(); }));
    Responsiveness window;
    click(child<QPushButton>(devLinked, "btnScan"));
    ASSERT_EQ(browse()->state(), BrowseModels::ScanningDevice);
    MessageBoxResponder consent;
    click(child<QPushButton>(browse(), "btnRet"));
    EXPECT_TRUE(waitUntil([&] { return pageIndex() == 0 && browse()->state() == BrowseModels::Idle; }));
    const Span longestWait = window.takeLongest();
    EXPECT_LT(longestWait.ownMs(), 1000 * checkedBuildSlowdown) << longestWait.text();
    home.set_value();
    setCreateFolderHook({});
}

namespace {

/// The highest percentage that the scan page's bar shows.
int shownHundredths(const QWidget *window)
{
    return child<QProgressBar>(window, "progBarScan")->value();
}

} // namespace

// A scan asked for as soon as the last one was left starts as soon as the phone is free: the cancelled backup's
// folder goes on its own time, however long the disk takes over it, and the page shows nothing of the backup that was
// left. The phone was busy until that deletion had ended, so the new start was refused and tried again 15 s later;
// on a disk that never answered, never.
TEST_F(StalledBackup, AScanAskedForAtOnceAfterALeaveBacksUpWhileTheOldFolderIsStillToGo)
{
    struct Case {
        const char *name;
        const char *udid;
        /// The disk holds the old folder's deletion until the test lets it go.
        bool diskHolds;
    };
    const Case cases[] = {
        {"the old folder waits out its delay", "00008030-0000000000000021", false},
        {"the disk holds the old folder's deletion", "00008030-0000000000000022", true},
    };
    const std::chrono::milliseconds usualDelay = DeviceSession::discardDelay;
    int id = 0;
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const int oldId = ++id;
        const std::string oldFolder = historyFolderPath(oldId);
        // A delay much longer than a start, so that a start that waited for the deletion shows.
        DeviceSession::discardDelay = test.diskHolds ? std::chrono::milliseconds(10) : std::chrono::seconds(10);
        DiskGate disk;
        if (test.diskHolds) {
            setRemoveTreeHook([hang = disk.wait(), name = folderName(oldFolder)](const std::string &path) {
                if (folderName(path) == name)
                    hang();
            });
        }
        startBackup(test.udid, oldId);
        {
            MessageBoxResponder consent;
            click(child<QPushButton>(browse(), "btnRet"));
        }
        ASSERT_TRUE(waitUntil([&] { return pageIndex() == 0 && browse()->state() == BrowseModels::Idle; }));

        Stopwatch clock;
        click(child<QPushButton>(child<QWidget>(m_window.get(), "devLinked"), "btnScan"));
        ASSERT_EQ(browse()->state(), BrowseModels::ScanningDevice);
        const int newId = ++id;
        const auto backupRequests = [&] {
            return std::ranges::count(m_phone->requests().names("com.apple.mobilebackup2"), std::string("Backup"));
        };
        // What the page shows until the new backup has asked the phone for anything.
        int shownMeanwhile = 0;
        const bool started = QTest::qWaitFor(
            [&] {
                shownMeanwhile = std::max(shownMeanwhile, shownHundredths(m_window.get()));
                return backupRequests() == 2;
            },
            30'000);
        const Span took = clock.elapsed();
        std::printf("%s: the new backup's first request after %s, the page showing %.2f%% meanwhile\n", test.name,
                    took.text().c_str(), shownMeanwhile / 100.0);
        ASSERT_TRUE(started);
        EXPECT_TRUE(std::filesystem::exists(oldFolder));
        EXPECT_TRUE(
            waitUntil([&] { return std::filesystem::exists(historyFolderPath(newId) + test.udid + "/second"); }));

        // Unplugged, the new scan leaves nothing; the old folder goes once the disk lets it.
        MessageBoxResponder boxes;
        m_daemon.detach(m_phoneId);
        expectNothingLeft(true, historyFolderPath(newId));
        disk.open();
        setRemoveTreeHook({});
        DeviceSession::discardDelay = std::chrono::milliseconds(10);
        EXPECT_TRUE(waitUntil([&] { return !std::filesystem::exists(oldFolder); }));
    }
    DeviceSession::discardDelay = usualDelay;
}

TEST_F(StalledBackup, ProgressOfABackupThatWasLeftShowsOnNoPage)
{
    // The session's timer may have queued a report just before the leave: delivered after it, it set the bar of the
    // page left, and the next scan's page began at that figure, since the bar never goes back.
    startBackup("00008030-0000000000000023");
    MessageBoxResponder consent;
    click(child<QPushButton>(browse(), "btnRet"));
    ASSERT_EQ(browse()->state(), BrowseModels::Idle);
    auto late = std::make_unique<WindowMessage>(WM_BACKUP_PROGRESS);
    late->percent = 37.5f;
    ASSERT_TRUE(postWindowMessage(std::move(late)));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(shownHundredths(m_window.get()), 0);
}

TEST_F(StalledBackup, ABackupThatEndsWhileTheLeaveQuestionShowsIsNotCancelledAgain)
{
    startBackup("00008030-0000000000000016");
    std::mutex mutex;
    std::vector<std::string> reported;
    setUsageEventSink([&](const std::string &category, const std::string &, const std::string &) {
        const std::lock_guard lock(mutex);
        reported.push_back(category);
    });
    QStringList texts;
    const ModalResponder boxes("CommnMsgBox", [&](QWidget *box) {
        texts << child<QLabel>(box, "lblTxt1")->text();
        // The phone goes while the user reads the question; its own box is answered meanwhile.
        if (texts.size() == 1) {
            m_daemon.detach(m_phoneId);
            EXPECT_TRUE(waitUntil([&] { return browse()->state() != BrowseModels::ScanningDevice; }));
        }
        child<QAbstractButton>(box, "btn1")->click();
    });
    click(child<QPushButton>(browse(), "btnRet"));
    expectNothingLeft();
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[0], T("正在扫描设备。退出后，需要重开始扫描该设备。\n\n确定要退出当前页面吗？"));
    EXPECT_EQ(texts[1], T("发现正在扫描的设备已断开，当前扫描已终止。"));
    // The scan ended with the unplug, not as one the user cancelled: once a later event is in, none says so.
    trackClick("after-the-unplug");
    ASSERT_TRUE(waitUntil([&] {
        const std::lock_guard lock(mutex);
        return std::ranges::any_of(
            reported, [](const std::string &event) { return event.find("after-the-unplug") != std::string::npos; });
    }));
    setUsageEventSink({});
    const std::lock_guard lock(mutex);
    EXPECT_FALSE(std::ranges::any_of(
        reported, [](const std::string &event) { return event.find("canceled") != std::string::npos; }));
}

TEST_F(MainWindowTest, AViewsAnswerAfterTheAnalysisWasLeftCountsForNothing)
{
    seedHistory(1, "15.4");
    analyseFromHistory(1);
    {
        MessageBoxResponder consent;
        click(child<QPushButton>(browse(), "btnRet"));
    }
    ASSERT_EQ(browse()->state(), BrowseModels::Idle);
    const QStringList shown = counts();
    // Late answers of a view, as many as an analysis has, for the scan that was left.
    auto *calls = child<RecoveryWdgBase>(m_window.get(), "wdgCH");
    for (int answer = 0; answer < 10; ++answer)
        emit calls->loadingFinished(Recovery::Calls, 1000 + answer);
    QCoreApplication::processEvents();
    EXPECT_EQ(counts(), shown);
    EXPECT_EQ(browse()->state(), BrowseModels::Idle);
}

TEST_F(MainWindowTest, AReaderOfAnAnalysisStartedOverReachesNoViewOfTheNewOne)
{
    seedHistory(1, "15.4");
    const int second = browse()->scanNumber() + 2;
    std::map<Recovery, int> handedToTheSecond;
    QObject::connect(browse(), &BrowseModels::AnalysisFinished, [&](Recovery category, void *) {
        if (browse()->scanNumber() == second)
            ++handedToTheSecond[category];
    });
    analyseFromHistory(1);
    ASSERT_EQ(browse()->state(), BrowseModels::Analysing);
    // The first analysis's readers are handed over while no event runs, so their handovers wait in the queue; the
    // analysis then starts over.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_TRUE(browse()->start(nullptr, true));
    browse()->analyse();
    ASSERT_TRUE(waitUntil([&] { return browse()->state() == BrowseModels::AllLoaded; }));
    ASSERT_FALSE(handedToTheSecond.empty());
    for (const auto &[category, count] : handedToTheSecond)
        EXPECT_EQ(count, 1) << "category " << static_cast<int>(category);
}

TEST_F(MainWindowTest, TheWindowKeepsTurningWhileABackupIsAnalysedAndDeleted)
{
    const std::string served = m_folder.path("served");
    writeSampleBackup(served, {.size = SampleSize::Medium});
    const std::string folder = deviceHistoryPath(1, sampleUdid);
    const TickCounter analysing([&] { return browse()->state() == BrowseModels::Analysing; });
    plugIn(served);
    auto *devLinked = child<QWidget>(m_window.get(), "devLinked");
    ASSERT_TRUE(waitUntil([&] { return devLinked->isVisible(); }));
    click(child<QPushButton>(devLinked, "btnScan"));
    ASSERT_TRUE(waitUntil([&] { return browse()->state() == BrowseModels::AllLoaded; }));
    EXPECT_GT(analysing.ticks, 0);

    {
        MessageBoxResponder consent;
        click(child<QPushButton>(browse(), "btnRet"));
    }
    ASSERT_TRUE(waitUntil([&] { return pageIndex() == 0; }));
    const TickCounter deletion([&] { return std::filesystem::exists(folder); });
    {
        MessageBoxResponder consent;
        pressHistoryButton(1, "delete");
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(ScanHistoryStore::instance().totalCount(), 0);
    EXPECT_GT(deletion.ticks, 0);
}

TEST_F(MainWindowTest, ABackupThatTheDiskIsSlowToMeasureLeavesTheWindowAnsweringAndIsListedOnceMeasured)
{
    // The finished backup was measured for the history while the window held every click back: most of a second on
    // the large sample, longer on a slow disk. The user who leaves meanwhile keeps the backup listed and no analysis.
    const TimeLimit limit(std::chrono::seconds(60 * checkedBuildSlowdown));
    QWidget *devLinked = plugInSample();
    ASSERT_TRUE(devLinked->isVisible());
    ScanHistoryStore &store = ScanHistoryStore::instance();
    {
        std::atomic<bool> measured = false;
        setFolderSizeHook([&measured](const std::string &) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            measured = true;
        });
        click(child<QPushButton>(devLinked, "btnScan"));
        ASSERT_EQ(browse()->state(), BrowseModels::ScanningDevice);
        std::optional<LoopDepth> depth(std::in_place);
        ASSERT_TRUE(waitUntil([&] { return store.totalCount() == 1; }));
        setFolderSizeHook({});
        EXPECT_TRUE(measured);
        ASSERT_EQ(depth->deepestNesting(), 0);
        depth.reset();
        EXPECT_GT(std::stoll(store.record(0).TotalFileSize), 0);
        ASSERT_TRUE(waitUntil([&] { return browse()->state() == BrowseModels::AllLoaded; }));
        MessageBoxResponder consent;
        click(child<QPushButton>(browse(), "btnRet"));
        ASSERT_TRUE(waitUntil([&] { return pageIndex() == 0 && browse()->state() == BrowseModels::Idle; }));
    }

    // The user leaves the page while the disk holds the measure, quits (which ends the process at once, so nothing
    // that a destructor does is done), or the window goes: each way the backup is listed once, and no analysis starts.
    // Meanwhile the work of the toolkit's shared threads goes on.
    enum class Ending { Left, Quit, Closed };
    int id = 1;
    for (const Ending ending : {Ending::Left, Ending::Quit, Ending::Closed}) {
        ++id;
        DiskGate disk;
        std::atomic<bool> measuring = false;
        setFolderSizeHook([&measuring, hang = disk.wait()](const std::string &) {
            measuring = true;
            hang();
        });
        if (ending == Ending::Closed)
            m_window->show();
        ASSERT_TRUE(waitUntil([&] { return devLinked->isVisible(); }));
        click(child<QPushButton>(devLinked, "btnScan"));
        ASSERT_TRUE(waitUntil([&] { return measuring.load(); }));
        if (ending == Ending::Left) {
            EXPECT_TRUE(sharedThreadsRunWork()) << "the measure holds back the pictures, voices and copies";
        }
        MessageBoxResponder consent;
        switch (ending) {
        case Ending::Left:
            click(child<QPushButton>(browse(), "btnRet"));
            ASSERT_TRUE(waitUntil([&] { return pageIndex() == 0 && browse()->state() == BrowseModels::Idle; }));
            break;
        case Ending::Quit:
            click(child<QPushButton>(m_window.get(), "btnClose"));
            ASSERT_TRUE(waitUntil([&] { return m_exitCode.has_value(); }));
            EXPECT_EQ(store.totalCount(), id) << "listed by the time the process ends";
            break;
        case Ending::Closed: m_window.reset(); break;
        }
        disk.open();
        if (ending != Ending::Closed) {
            // The measure's end, once the disk answers, lists nothing twice.
            ASSERT_TRUE(scanDiskThreads().waitForDone(30000 * checkedBuildSlowdown));
            QCoreApplication::processEvents();
        }
        if (ending == Ending::Left) {
            EXPECT_EQ(pageIndex(), 0);
            EXPECT_EQ(browse()->state(), BrowseModels::Idle);
        }
        if (ending == Ending::Quit) {
            // Here the process goes on: the window is taken home for the next case.
            click(child<QPushButton>(browse(), "btnRet"));
            ASSERT_TRUE(waitUntil([&] { return pageIndex() == 0 && browse()->state() == BrowseModels::Idle; }));
        }
        setFolderSizeHook({});
        ASSERT_EQ(store.totalCount(), id) << static_cast<int>(ending);
        EXPECT_EQ(store.record(id - 1).FullPath, deviceHistoryPath(id, sampleUdid));
    }
}

TEST_F(MainWindowTest, AnAnalysisWhoseDiskHangsAtItsBackupFolderLeavesTheWindowAnsweringAndCanBeLeft)
{
    // The backup folder is looked at before the readers start: a disk that hangs there holds the analysis alone. The
    // user who leaves meanwhile is told nothing of it when the disk answers, though the folder has gone by then.
    const TimeLimit limit(std::chrono::seconds(90 * checkedBuildSlowdown));
    const std::string folder = seedHistory(1, "15.4");
    HangingDisk disk;
    setFolderCheckHook(disk.hook([folder](const std::string &path) { return path == folder; }));
    int handedOver = 0;
    QObject::connect(browse(), &BrowseModels::AnalysisFinished, [&handedOver] { ++handedOver; });
    analyseFromHistory(1);
    ASSERT_TRUE(waitUntil([&] { return disk.hanging(); }));
    EXPECT_FALSE(disk.forced()) << "the window waited for the disk";
    EXPECT_EQ(browse()->state(), BrowseModels::Analysing);
    std::filesystem::remove_all(folder);
    MessageBoxResponder boxes;
    click(child<QPushButton>(browse(), "btnRet"));
    EXPECT_TRUE(waitUntil([&] { return pageIndex() == 0 && browse()->state() == BrowseModels::Idle; }));
    disk.release();
    ASSERT_TRUE(scanDiskThreads().waitForDone(30000 * checkedBuildSlowdown));
    QCoreApplication::processEvents();
    setFolderCheckHook({});
    EXPECT_EQ(boxes.messages.size(), 1) << boxes.messages.join("\n").toStdString();
    EXPECT_EQ(browse()->state(), BrowseModels::Idle);
    EXPECT_EQ(pageIndex(), 0);
    EXPECT_EQ(handedOver, 0);
}

TEST_F(MainWindowTest, AnAnalysisLeftWhileItsDiskHangsInsideAReaderLeavesTheWindowAnsweringAndTheNextOneRuns)
{
    // The readers of the backup left are not waited for: the window answers at once, and the analysis of another
    // backup runs to its end while they still hang. What they read once the disk answers is dropped unseen.
    const TimeLimit limit(std::chrono::seconds(120 * checkedBuildSlowdown));
    const std::string hanging = seedTwoRecords();
    HangingDisk disk;
    setDatabaseOpenHook(disk.hook([hanging](const std::string &path) { return path.starts_with(hanging); }));
    int handedOver = 0;
    const QMetaObject::Connection counting =
        QObject::connect(browse(), &BrowseModels::AnalysisFinished, [&handedOver] { ++handedOver; });
    analyseFromHistory(1);
    ASSERT_TRUE(waitUntil([&] { return disk.hanging(); }));
    Responsiveness window;
    EXPECT_TRUE(leaveWithConsent());
    EXPECT_FALSE(disk.forced()) << "the window waited for the readers";
    EXPECT_LT(window.takeLongest().ownMs(), 1000 * checkedBuildSlowdown);
    QObject::disconnect(counting);
    EXPECT_EQ(handedOver, 0);

    EXPECT_EQ(boxesOfAnalysis(2), QStringList());
    EXPECT_FALSE(disk.forced()) << "the next analysis waited for the readers left";
    disk.release();
    setDatabaseOpenHook({});
}

/// The window analysing the first of two records while the disk holds its readers.
class AnalysisOnAHangingDisk : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        m_readers.emplace(m_disk, seedTwoRecords());
        analyseFromHistory(1);
        ASSERT_TRUE(waitUntil([&] { return m_disk.hanging(); }));
        ASSERT_EQ(browse()->state(), BrowseModels::Analysing);
    }
    void TearDown() override
    {
        m_disk.release();
        m_readers.reset();
        MainWindowTest::TearDown();
    }

    const TimeLimit m_limit{std::chrono::seconds(120 * checkedBuildSlowdown)};
    HangingDisk m_disk;
    std::optional<ReadersOfAHangingBackup> m_readers;
};

TEST_F(AnalysisOnAHangingDisk, ReadersOfAnAnalysisLeftWhileTheirDiskHungStopOnceItAnswersThoughAnotherAnalysisRanSince)
{
    // The next analysis clears the window's stop: the readers left behind must still see theirs, or each analysis left
    // while the disk hangs reads its whole backup again once the disk answers.
    HangingDisk &disk = m_disk;
    ReadersOfAHangingBackup &readers = *m_readers;
    EXPECT_TRUE(leaveWithConsent());
    // The disk answers while the user looks at the next analysis.
    MessageBoxResponder boxes;
    analyseFromHistory(2);
    EXPECT_TRUE(waitUntil([&] { return browse()->state() == BrowseModels::AllLoaded; }));
    disk.release();
    EXPECT_TRUE(waitUntil([&] { return readers.entered > 0 && readers.released == readers.entered; }));
    EXPECT_EQ(readers.stoppedWhenReleased.load(), readers.released.load()) << "readers of the analysis left read on";
    EXPECT_EQ(boxes.messages, QStringList());
}

TEST_F(MainWindowTest, AnalysesLeftOverAndOverWhileTheirDiskHangsHoldTheReadersOfTwoAndTellWhereTheDiskHangs)
{
    // Each analysis left while the disk holds its readers keeps their threads until the disk answers. Past one such
    // analysis beside the one that reads, an analysis starts no readers: the user is told which backup the disk
    // holds, and analyses run again once it answers.
    const TimeLimit limit(std::chrono::seconds(120 * checkedBuildSlowdown));
    const std::string hanging = seedTwoRecords();
    HangingDisk disk;
    // Counted by readers not told to stop: one of an analysis left may reach the disk after its leave.
    ReadersOfAHangingBackup readers(disk, hanging);
    std::atomic<int> &opened = readers.unstopped;
    Responsiveness window;
    for (int left = 0; left < 2; ++left) {
        const int before = opened;
        analyseFromHistory(1);
        ASSERT_TRUE(waitUntil([&] { return opened > before; }));
        EXPECT_TRUE(leaveWithConsent());
    }
    for (int refused = 0; refused < 2; ++refused) {
        const int before = opened;
        MessageBoxResponder boxes;
        analyseFromHistory(1);
        ASSERT_TRUE(waitUntil([&] { return !boxes.messages.isEmpty() || opened > before; }));
        EXPECT_EQ(opened.load(), before) << "the readers of one more analysis wait for the disk";
        ASSERT_EQ(boxes.messages.size(), 1);
        EXPECT_TRUE(boxes.messages.front().contains(QString::fromStdString(hanging))) << qPrintable(boxes.messages[0]);
        EXPECT_TRUE(waitUntil([&] { return pageIndex() == 0 && browse()->state() == BrowseModels::Idle; }));
    }
    EXPECT_FALSE(disk.forced()) << "the window waited for the readers";
    EXPECT_LT(window.takeLongest().ownMs(), 1000 * checkedBuildSlowdown);

    disk.release();
    // The readers let go still read what is left of their backup before their threads end.
    EXPECT_TRUE(waitUntil([&] { return readers.released == readers.entered && readerThreadsRunning == 0; }));
    EXPECT_EQ(boxesOfAnalysis(2), QStringList());
}

TEST_F(MainWindowTest, AnAnalysisLeftWhileTheDiskHoldsItsChatScanGoesHomeWithinTheStopsWaitAndTheWindowAnswers)
{
    // The readers have all answered and the chat scan's read hangs: the leave waits for the scan under the spinner
    // for the stop's wait at most, the window's events running, and the next analysis runs. A second chat scan left
    // to the disk is the last: the analysis after it starts nothing and says which backup the disk holds.
    const TimeLimit limit(std::chrono::seconds(120 * checkedBuildSlowdown));
    const std::string hanging = seedTwoRecords();
    writeDemoChats(hanging);
    HangingDisk disk;
    std::atomic<bool> readersDone = false;
    int handedOver = 0;
    const QMetaObject::Connection counting = QObject::connect(browse(), &BrowseModels::AnalysisFinished, [&] {
        // The photos, voice memos, calls, calendar, reminders, notes, bookmarks and contacts.
        readersDone = ++handedOver == 8;
    });
    std::atomic<int> chatScansHeld = 0;
    setDatabaseOpenHook(disk.hook([&readersDone, &chatScansHeld, hanging](const std::string &path) {
        const bool held = readersDone && path.starts_with(hanging);
        chatScansHeld += held ? 1 : 0;
        return held;
    }));
    analyseFromHistory(1);
    ASSERT_TRUE(waitUntil([&] { return chatScansHeld == 1; }));
    ASSERT_EQ(browse()->state(), BrowseModels::Analysing);
    Responsiveness window;
    Stopwatch leaving;
    EXPECT_TRUE(leaveWithConsent());
    const Span left = leaving.elapsed();
    const Span longest = window.takeLongest();
    std::printf("[ leave ] home after %lld ms, longest turn of the window %lld ms\n", static_cast<long long>(left.ms),
                static_cast<long long>(longest.ms));
    EXPECT_FALSE(disk.forced()) << "the leave waited for the disk";
    EXPECT_LT(longest.ownMs(), 1000 * checkedBuildSlowdown);
    EXPECT_LT(left.ownMs(), (ScannerManager::stopWait.count() + 1000) * checkedBuildSlowdown);
    readersDone = false;
    EXPECT_EQ(boxesOfAnalysis(2), QStringList());
    EXPECT_FALSE(disk.forced()) << "the next analysis waited for the chat scan left";

    handedOver = 0;
    analyseFromHistory(1);
    ASSERT_TRUE(waitUntil([&] { return chatScansHeld == 2; }));
    EXPECT_TRUE(leaveWithConsent());
    MessageBoxResponder boxes;
    analyseFromHistory(1);
    ASSERT_TRUE(waitUntil([&] { return !boxes.messages.isEmpty() || handedOver > 8; }));
    QObject::disconnect(counting);
    ASSERT_EQ(boxes.messages.size(), 1);
    EXPECT_TRUE(boxes.messages.front().contains(QString::fromStdString(hanging))) << qPrintable(boxes.messages[0]);
    EXPECT_TRUE(waitUntil([&] { return pageIndex() == 0 && browse()->state() == BrowseModels::Idle; }));
    disk.release();
    setDatabaseOpenHook({});
}

TEST_F(MainWindowTest, AWindowClosedWhileTheDiskHoldsItsReadersAndItsChatScanDoesNotWaitForThemAndTheyEndOnceItAnswers)
{
    // One analysis left while the disk holds its readers, the next one's chat scan held as the window goes: the window
    // goes without waiting for the disk, and the threads it leaves end once the disk answers, touching nothing of it.
    const TimeLimit limit(std::chrono::seconds(120 * checkedBuildSlowdown));
    const std::string readersHeld = seedHistory(1, "15.4");
    const std::string chatHeld = seedHistory(2, "15.4");
    writeDemoChats(chatHeld);
    HangingDisk disk;
    std::atomic<bool> readersDone = false;
    std::atomic<int> held = 0;
    int handedOver = 0;
    QObject::connect(browse(), &BrowseModels::AnalysisFinished, [&] { readersDone = ++handedOver == 8; });
    // The chat scan's reads once the disk answers, by a thread that was not told to stop.
    std::atomic<int> chatReadsUnstopped = 0;
    setDatabaseOpenHook([&, chatHeld, hang = disk.hook([&, readersHeld, chatHeld](const std::string &path) {
        const bool hangs = path.starts_with(readersHeld) || (readersDone && path.starts_with(chatHeld));
        held += hangs ? 1 : 0;
        return hangs;
    })](const std::string &path) {
        hang(path);
        chatReadsUnstopped += readersDone && path.starts_with(chatHeld) && !analysisStop() ? 1 : 0;
    });
    analyseFromHistory(1);
    ASSERT_TRUE(waitUntil([&] { return held > 0; }));
    ASSERT_TRUE(leaveWithConsent());
    const int readersLeft = held;
    handedOver = 0;
    analyseFromHistory(2);
    ASSERT_TRUE(waitUntil([&] { return held > readersLeft; }));
    ASSERT_EQ(browse()->state(), BrowseModels::Analysing);
    ASSERT_GT(readerThreadsRunning.load(), 0);

    // The window hands its threads their stop and goes: it waits for none of them.
    const WindowEnd end = closeWindow(m_window);
    EXPECT_FALSE(end.handledEvents) << "the window's end waited for its chat scan";
    EXPECT_LT(end.span.ownMs(), 1000 * checkedBuildSlowdown);
    EXPECT_FALSE(disk.forced()) << "the window's end waited for the disk";
    disk.release();
    EXPECT_TRUE(waitUntil([] { return readerThreadsRunning == 0; }));
    EXPECT_EQ(chatReadsUnstopped.load(), 0) << "the chat scan of a window gone read on";
    setDatabaseOpenHook({});
}

TEST_F(AnalysisOnAHangingDisk, AWindowClosedWhileTheDiskHoldsTheReadersOfItsAnalysisGoesAtOnceAndTheyEndOnceItAnswers)
{
    const WindowEnd end = closeWindow(m_window);
    EXPECT_FALSE(end.handledEvents);
    // A window at rest goes in a few milliseconds, ten times that under the sanitizers: the end does not even give
    // the readers the stop's short wait that a leave gives them.
    EXPECT_LT(end.span.ownMs(), BrowseModels::workersStopWait.count()) << "the window's end waited for its readers";
    EXPECT_FALSE(m_disk.forced()) << "the window's end waited for the disk";
    m_disk.release();
    EXPECT_TRUE(waitUntil([&] { return m_readers->released == m_readers->entered && readerThreadsRunning == 0; }));
    EXPECT_EQ(m_readers->stoppedWhenReleased.load(), m_readers->released.load()) << "readers of a window gone read on";
}

TEST_F(MainWindowTest, AReaderThatMissedItsStopAsTheWindowWentHandsItsCategoryToNothingOnceTheDiskAnswers)
{
    // A reader past its last look at the stop when the window goes still delivers what it read: that delivery must
    // find no page to call. The reader is made to miss its stop where it waits for the disk, as if it had looked just
    // before the window went.
    const TimeLimit limit(std::chrono::seconds(120 * checkedBuildSlowdown));
    const std::string hanging = seedTwoRecords();
    HangingDisk disk;
    static const std::atomic<bool> neverStopped = false;
    std::atomic<int> missing = 0;
    std::atomic<int> delivered = 0;
    setDatabaseOpenHook([&, hanging, hang = disk.hook([hanging](const std::string &path) {
        return path.starts_with(hanging);
    })](const std::string &path) {
        if (!path.starts_with(hanging))
            return;
        if (readersStopOfThread != &neverStopped && missing.exchange(1) == 0)
            readersStopOfThread = &neverStopped;
        hang(path);
        delivered += readersStopOfThread == &neverStopped ? 1 : 0;
    });
    analyseFromHistory(1);
    ASSERT_TRUE(waitUntil([&] { return missing == 1 && disk.hanging(); }));

    const WindowEnd end = closeWindow(m_window);
    EXPECT_FALSE(end.handledEvents);
    disk.release();
    EXPECT_TRUE(waitUntil([] { return readerThreadsRunning == 0; }));
    EXPECT_GT(delivered.load(), 0) << "the reader that missed its stop did not read on";
    // What the reader posted, had it found a page, runs here against a window long gone.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    setDatabaseOpenHook({});
}

TEST_F(MainWindowTest, BackupsMeasuredOutOfTheirOrderAreListedNewestFirstAtTheTimesTheyEnded)
{
    // The first backup's disk is slow to measure; the user leaves it and backs up again, and the second is listed
    // first. The first still lies below it, at the time its backup ended.
    const TimeLimit limit(std::chrono::seconds(90 * checkedBuildSlowdown));
    QWidget *devLinked = plugInSample();
    ASSERT_TRUE(devLinked->isVisible());
    DiskGate disk;
    std::atomic<bool> measuring = false;
    const std::string first = deviceHistoryPath(1, sampleUdid);
    setFolderSizeHook([&measuring, first, hang = disk.wait()](const std::string &folder) {
        if (normalizeDirPath(folder) != first)
            return;
        measuring = true;
        hang();
    });
    click(child<QPushButton>(devLinked, "btnScan"));
    ASSERT_TRUE(waitUntil([&] { return measuring.load(); }));
    const qint64 firstEnded = QDateTime::currentSecsSinceEpoch();
    MessageBoxResponder consent;
    click(child<QPushButton>(browse(), "btnRet"));
    ASSERT_TRUE(waitUntil([&] { return pageIndex() == 0 && browse()->state() == BrowseModels::Idle; }));
    ASSERT_TRUE(waitUntil([&] { return devLinked->isVisible(); }));
    click(child<QPushButton>(devLinked, "btnScan"));
    ASSERT_TRUE(waitUntil([&] { return browse()->state() == BrowseModels::AllLoaded; }));
    click(child<QPushButton>(browse(), "btnRet"));
    ASSERT_TRUE(waitUntil([&] { return pageIndex() == 0 && browse()->state() == BrowseModels::Idle; }));

    ScanHistoryStore &store = ScanHistoryStore::instance();
    ASSERT_EQ(store.totalCount(), 1);
    // The first is listed at a later time than it ended.
    ASSERT_TRUE(waitUntil([&] { return QDateTime::currentSecsSinceEpoch() > firstEnded; }));
    disk.open();
    ASSERT_TRUE(waitUntil([&] { return store.totalCount() == 2; }));
    setFolderSizeHook({});
    auto *table = child<History>(m_window.get(), "history")->findChild<QTableWidget *>();
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(store.record(1).Id, 2) << "row 0 is the newest backup";
    const auto endOf = [&store](int id) {
        for (int index = 0; index < store.totalCount(); ++index) {
            if (store.record(index).Id == id)
                return std::stoll(store.record(index).CreateTime);
        }
        return -1LL;
    };
    EXPECT_LE(endOf(1), firstEnded);
    EXPECT_LE(endOf(1), endOf(2));
}

TEST_F(MainWindowTest, AnalysesLeftWhileTheirDiskHangsHoldBackNoAnalysisOfAnotherDisk)
{
    // A backup on a disk that hangs is analysed and left, again and again, more times than the threads that look at
    // the history's folders: a backup on a disk that answers is still analysed.
    const TimeLimit limit(std::chrono::seconds(120 * checkedBuildSlowdown));
    const std::string hanging = seedTwoRecords();
    DiskGate disk;
    std::atomic<int> checks = 0;
    setFolderCheckHook([&checks, hanging, hang = disk.wait()](const std::string &path) {
        if (path != hanging)
            return;
        ++checks;
        hang();
    });
    const int leaves = diskThreads().maxThreadCount();
    for (int left = 1; left <= leaves; ++left) {
        analyseFromHistory(1);
        ASSERT_TRUE(waitUntil([&] { return checks == left; })) << left;
        MessageBoxResponder consent;
        click(child<QPushButton>(browse(), "btnRet"));
        ASSERT_TRUE(waitUntil([&] { return pageIndex() == 0 && browse()->state() == BrowseModels::Idle; }));
    }
    analyseFromHistory(2);
    EXPECT_TRUE(waitUntil([&] { return browse()->state() == BrowseModels::AllLoaded; }));
    MessageBoxResponder consent;
    click(child<QPushButton>(browse(), "btnRet"));
    EXPECT_TRUE(waitUntil([&] { return pageIndex() == 0 && browse()->state() == BrowseModels::Idle; }));

    // The History page measures backups listed with no size: as many of them on that disk hold back no backup's
    // measure.
    for (int measure = 0; measure < diskThreads().maxThreadCount(); ++measure)
        diskThreads().start(disk.wait());
    QWidget *devLinked = plugInSample();
    click(child<QPushButton>(devLinked, "btnScan"));
    EXPECT_TRUE(waitUntil([&] { return browse()->state() == BrowseModels::AllLoaded; }));
    EXPECT_EQ(ScanHistoryStore::instance().totalCount(), 3);
    disk.open();
    ASSERT_TRUE(scanDiskThreads().waitForDone(30000 * checkedBuildSlowdown));
    ASSERT_TRUE(diskThreads().waitForDone(30000 * checkedBuildSlowdown));
    setFolderCheckHook({});
}

TEST_F(MainWindowTest, ABackupListedAfterItsScanWasLeftKeepsTheRecordTheUserChoseMeanwhile)
{
    // A backup whose measure ends after the user left its scan comes into the list under the user's hands: the
    // record chosen on the History page stays chosen, for its buttons and for the analysis of it.
    const TimeLimit limit(std::chrono::seconds(60 * checkedBuildSlowdown));
    seedHistory(1, "12.4");
    seedHistory(2, "15.4");
    QWidget *devLinked = plugInSample();
    ASSERT_TRUE(devLinked->isVisible());
    DiskGate disk;
    std::atomic<bool> measuring = false;
    setFolderSizeHook([&measuring, hang = disk.wait()](const std::string &) {
        measuring = true;
        hang();
    });
    click(child<QPushButton>(devLinked, "btnScan"));
    ASSERT_TRUE(waitUntil([&] { return measuring.load(); }));
    {
        MessageBoxResponder consent;
        click(child<QPushButton>(browse(), "btnRet"));
    }
    ASSERT_TRUE(waitUntil([&] { return pageIndex() == 0 && browse()->state() == BrowseModels::Idle; }));
    auto *table = child<History>(m_window.get(), "history")->findChild<QTableWidget *>();
    ScanHistoryStore &store = ScanHistoryStore::instance();
    table->setCurrentCell(1, 0);
    emit table->cellClicked(1, 0);
    ASSERT_EQ(store.currentRecord().Id, 1);

    disk.open();
    ASSERT_TRUE(waitUntil([&] { return store.totalCount() == 3; }));
    setFolderSizeHook({});
    EXPECT_EQ(store.record(2).Id, 3);
    EXPECT_EQ(store.currentRecord().Id, 1);
    const QModelIndexList selected = table->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.front().row(), 2);
    EXPECT_EQ(table->item(2, 0)->text().trimmed(), "iPhone of 1");
}
