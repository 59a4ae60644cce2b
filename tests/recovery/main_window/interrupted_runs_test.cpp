// Recovery killed, or left without disk space, in the middle of a backup, an analysis, an export or a deletion: the
// history must still load, and every scan that was not being deleted must be whole.

#include "common/storage_layout.h"
#include "common/translate.h"
#include "ios_device/kestra.h"
#include "platform/file_writer.h"
#include "platform/folders.h"
#include "recovery/history/scan_history_store.h"
#include "recovery/main_window.h"
#include "recovery/scan/session/device_session.h"
#include "recovery/ui/shell/device/device_registry.h"
#include "recovery/ui/shell/scan_page/browse_models.h"
#include "tests/support/checked_build.h"
#include "tests/support/file_opens.h"
#include "tests/support/files.h"
#include "tests/support/sqlite_files.h"
#include "tests/support/widgets.h"
#include "tools/fake_phone/usbmux_daemon.h"
#include "tools/sample_backup/sample_backup.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr const char *phoneUdid = "00008030-0000000000000021";
constexpr int earlierScans = 2;
/// Files in the scan that is deleted, enough for the deletion to be caught half-way.
constexpr int filesOfDeletedScan = 20'000;
constexpr int filesOnSmallDisk = 500;
constexpr const char *smallDiskSize = "size=16m";

/// A small filesystem of its own, unmounted at the end.
class SmallDisk
{
public:
    explicit SmallDisk(std::string path) : m_path(std::move(path))
    {
        std::filesystem::create_directories(m_path);
        m_mounted = ::mount("tmpfs", m_path.c_str(), "tmpfs", 0, smallDiskSize) == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(m_path.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    [[nodiscard]] bool mounted() const { return m_mounted; }

    /// Writes a file until the disk is full.
    void fill() const
    {
        std::ofstream filler(m_path + "/filler", std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
        }
    }

private:
    std::string m_path;
    bool m_mounted = false;
};

int filesBelow(const std::string &folder)
{
    std::error_code error;
    int count = 0;
    for (auto entry = std::filesystem::recursive_directory_iterator(folder, error);
         !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error))
        ++count;
    return count;
}

/// A history of earlier scans, the program started over it against a simulated phone, and the checks that follow
/// its end.
class InterruptedRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("USBMUXD_SOCKET_ADDRESS", ("UNIX:" + m_socket).c_str(), 1);
        m_daemon.start();
    }

    void TearDown() override
    {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished();
        }
    }

    /// Records `earlierScans` finished scans below `root` and remembers their bytes.
    void seedHistory(const std::string &root)
    {
        ScanHistoryStore &store = ScanHistoryStore::instance();
        ASSERT_TRUE(store.load());
        store.setTopPath(root);
        for (int scan = 0; scan < earlierScans; ++scan) {
            const int id = store.takeNextId();
            const std::string folder = deviceHistoryPath(id, phoneUdid);
            writeSampleBackup(folder);
            ASSERT_GE(store.addRecord({id, phoneUdid, "iPhone", "iPhone 11", "15.4"}, 1000), 0);
            m_earlier[historyFolderPath(id)] = folderContents(historyFolderPath(id));
        }
    }

    /// Adds a scan of many small files, the one to be deleted.
    std::string seedLargeScan(int files = filesOfDeletedScan)
    {
        ScanHistoryStore &store = ScanHistoryStore::instance();
        const int id = store.takeNextId();
        const std::string folder = deviceHistoryPath(id, phoneUdid);
        for (int file = 0; file < files; ++file)
            writeFile(folder + std::to_string(file % 100) + "/" + std::to_string(file), "photo");
        EXPECT_GE(store.addRecord({id, phoneUdid, "iPhone", "iPhone 11", "15.4"}, 1000), 0);
        return historyFolderPath(id);
    }

    /// Starts Recovery, which presses the named buttons in turn.
    void start(const QString &presses, const std::string &exportFolder = {})
    {
        // The program reads the history that the test saved.
        waitForFileWrites();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LUMENO_TEST_PRESSES", presses);
        environment.insert("LUMENO_TEST_FOLDER", QString::fromStdString(exportFolder));
        // The program is killed: its leaks are not what these tests are about.
        environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":detect_leaks=0");
        m_program.setProcessEnvironment(environment);
        m_program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_program.start(QCoreApplication::applicationDirPath() + "/Recovery", QStringList());
        ASSERT_TRUE(m_program.waitForStarted());
    }

    /// Starts Recovery as `start` does, on a disk that takes `milliseconds` to make the history's saves durable.
    void startOnASlowDisk(const QString &presses, int milliseconds)
    {
        const std::string disk = QCoreApplication::applicationDirPath().toStdString() + "/test_plugins/libslow_disk.so";
        setenv("LD_PRELOAD", disk.c_str(), 1);
        setenv("LUMENO_SLOW_FILE", "BackupCfg.ini", 1);
        setenv("LUMENO_SLOW_MS", std::to_string(milliseconds).c_str(), 1);
#ifdef __SANITIZE_ADDRESS__
        const std::string checks = std::string(getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "");
        setenv("ASAN_OPTIONS", (checks + ":verify_asan_link_order=0").c_str(), 1);
#endif
        start(presses);
        for (const char *name : {"LD_PRELOAD", "LUMENO_SLOW_FILE", "LUMENO_SLOW_MS"})
            unsetenv(name);
#ifdef __SANITIZE_ADDRESS__
        setenv("ASAN_OPTIONS", checks.c_str(), 1);
#endif
    }

    void kill()
    {
        ASSERT_EQ(m_program.state(), QProcess::Running) << "the program ended before it was killed";
        m_program.kill();
        ASSERT_TRUE(m_program.waitForFinished());
    }

    /// Plugs in a phone whose backup runs the script.
    void plugIn(std::vector<fake_phone::BackupStep> script)
    {
        fake_phone::PhoneSettings settings;
        settings.udid = phoneUdid;
        settings.backupFolder = m_folder.path("served");
        m_phone = std::make_shared<fake_phone::FakePhone>(settings);
        m_phone->setBackupScript(std::move(script));
        m_daemon.attach(m_phone);
    }

    static fake_phone::step::Upload upload(const std::string &name, std::string content)
    {
        return fake_phone::step::Upload{{{name, std::string(phoneUdid) + "/" + name, {}, std::move(content), {}, {}}}};
    }

    /// Gives the latest earlier scan a catalogue of many more entries, so that a kill once its analysis has begun comes
    /// while it reads: the catalogue is read once, and what it read stays in memory.
    void lengthenAnalysis()
    {
        const std::string analysed = historyFolderPath(earlierScans);
        const std::string catalogue = deviceHistoryPath(earlierScans, phoneUdid) + "Manifest.db";
        execute(catalogue, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000) INSERT "
                           "INTO Files (fileID, domain, relativePath, flags) SELECT printf('f%039x', i), "
                           "'PaddingDomain', 'Padding/' || i, 1 FROM n");
        m_earlier[analysed] = folderContents(analysed);
    }

    /// The history loads, holds no fewer than `records` records, and the earlier scans are byte for byte as they were.
    void expectHistoryWhole(int records)
    {
        ScanHistoryStore &store = ScanHistoryStore::instance();
        ASSERT_TRUE(store.load()) << readFile(ScanHistoryStore::configPath());
        EXPECT_GE(store.totalCount(), records);
        for (const auto &[folder, contents] : m_earlier)
            EXPECT_EQ(folderContents(folder), contents) << folder;
    }

    TempFolder m_folder;
    std::string m_socket = m_folder.path("usbmuxd");
    fake_phone::UsbmuxDaemon m_daemon{m_socket};
    std::shared_ptr<fake_phone::FakePhone> m_phone;
    std::map<std::string, std::map<std::string, std::string>> m_earlier;
    QProcess m_program;
};

const QString backUpPhone = QStringLiteral("btnScan");
const QString analyseLatestScan = QStringLiteral("btnTab_history,scan");
// The photos' count shows once they are read, and only then does pressing their row open their view.
const QString exportPhotosOfLatestScan = QStringLiteral("btnTab_history,scan,0num,ckBoxSlctAll,btnExport");
const QString deleteLatestScan = QStringLiteral("btnTab_history,delete,btn1");

} // namespace

TEST_F(InterruptedRun, AKilledBackupLeavesTheEarlierScans)
{
    seedHistory(m_folder.path("history/"));
    const std::string scanFolder = historyFolderPath(earlierScans + 1);
    plugIn({upload("first", "bytes"), upload("second", "bytes"), fake_phone::step::Stall{}});
    start(backUpPhone);
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(scanFolder + phoneUdid + "/second"); }));
    kill();
    expectHistoryWhole(earlierScans);
    EXPECT_EQ(ScanHistoryStore::instance().totalCount(), earlierScans);
    // The killed backup's folder stays, unrecorded; the next scan goes elsewhere.
    EXPECT_TRUE(std::filesystem::exists(scanFolder));
    EXPECT_GT(ScanHistoryStore::instance().takeNextId(), earlierScans + 1);
}

TEST_F(InterruptedRun, AKilledAnalysisLeavesTheScanItRead)
{
    seedHistory(m_folder.path("history/"));
    lengthenAnalysis();
    FileOpens analysis;
    analysis.watchTree(historyFolderPath(earlierScans), 0);
    start(analyseLatestScan);
    ASSERT_TRUE(waitUntil([&] { return !analysis.take().empty(); }));
    kill();
    expectHistoryWhole(earlierScans);
}

TEST_F(InterruptedRun, AKilledExportLeavesTheScanItWroteFrom)
{
    seedHistory(m_folder.path("history/"));
    const std::string exported = m_folder.path("exported/");
    std::filesystem::create_directories(exported);
    start(exportPhotosOfLatestScan, exported);
    ASSERT_TRUE(waitUntil([&] { return filesBelow(exported) > 0; }));
    kill();
    expectHistoryWhole(earlierScans);
}

TEST_F(InterruptedRun, AKilledDeletionLeavesTheOtherScans)
{
    seedHistory(m_folder.path("history/"));
    const std::string deleted = seedLargeScan();
    start(deleteLatestScan);
    ASSERT_TRUE(waitUntil([&] { return filesBelow(deleted) < filesOfDeletedScan; }));
    kill();
    expectHistoryWhole(earlierScans);
}

TEST_F(InterruptedRun, AScanDeletedJustBeforeTheProgramIsClosedStaysDeletedThoughTheDiskIsSlow)
{
    seedHistory(m_folder.path("history/"));
    // Enough files that their removal outlasts a look of the presses: the close waits for the spinner, as a person's
    // click must.
    const std::string deleted = seedLargeScan();
    // Each save of the history takes two seconds to be made durable, and the close comes before that.
    startOnASlowDisk(deleteLatestScan + ",btnClose", 2000);
    ASSERT_TRUE(m_program.waitForFinished(30000 * checkedBuildSlowdown));
    EXPECT_EQ(m_program.exitStatus(), QProcess::NormalExit);
    EXPECT_FALSE(std::filesystem::exists(deleted));
    expectHistoryWhole(earlierScans);
    EXPECT_EQ(ScanHistoryStore::instance().totalCount(), earlierScans);
}

TEST_F(InterruptedRun, AProgramClosedWhileTheDiskHangsEndsAtItsLimitAndLogsWhatItCouldNotSave)
{
    // The only scan is deleted: the page that says the history is empty shows once the deletion has handed its save
    // over, and the close comes after that.
    ScanHistoryStore &store = ScanHistoryStore::instance();
    ASSERT_TRUE(store.load());
    store.setTopPath(m_folder.path("history/"));
    const std::string deleted = seedLargeScan(10);
    const std::string log = userLogFolder() + "Recovery.log";
    std::filesystem::remove(log);
    // The history's save never reaches the disk.
    startOnASlowDisk(deleteLatestScan + ",lblTxt2,btnClose", 3'600'000);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(m_program.waitForFinished(40000 * checkedBuildSlowdown)) << "still running";
    std::printf("closed on a hung disk: ended after %lld ms\n", static_cast<long long>(clock.elapsed()));
    EXPECT_EQ(m_program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_program.exitCode(), 0);
    EXPECT_FALSE(std::filesystem::exists(deleted));
    EXPECT_NE(readFileIfAny(log).find("BackupCfg.ini was not saved before the program ended"), std::string::npos)
        << readFileIfAny(log);
    // The file on the disk is the one before the deletion, whole.
    expectHistoryWhole(1);
}

/// The history and the program's data on a small disk that fills up.
class FullDisk : public InterruptedRun
{
protected:
    void SetUp() override
    {
        if (!m_disk.mounted())
            GTEST_SKIP() << "A small disk cannot be mounted here (mounting a tmpfs needs root).";
        InterruptedRun::SetUp();
        setenv("XDG_DATA_HOME", m_folder.path("disk/data/").c_str(), 1);
        seedHistory(m_folder.path("disk/history/"));
    }

    void TearDown() override
    {
        InterruptedRun::TearDown();
        unsetenv("XDG_DATA_HOME");
    }

    SmallDisk m_disk{m_folder.path("disk")};
};

TEST_F(FullDisk, ABackupThatFillsTheDiskFailsAndRecordsNothing)
{
    const std::string scanFolder = historyFolderPath(earlierScans + 1);
    // Larger than the disk: the backup cannot finish.
    plugIn({upload("first", "bytes"), upload("large", std::string(20 << 20, 'x')), fake_phone::step::Final{}});
    start(backUpPhone);
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(scanFolder + phoneUdid + "/first"); }));
    // The failed backup's folder goes, and the program stays on, with no record of it.
    ASSERT_TRUE(waitUntil([&] { return !std::filesystem::exists(scanFolder); }));
    expectHistoryWhole(earlierScans);
    EXPECT_EQ(ScanHistoryStore::instance().totalCount(), earlierScans);
    kill();
}

TEST_F(FullDisk, AnAnalysisOnAFullDiskLeavesTheHistory)
{
    m_disk.fill();
    // An analysis of a scan this small may be over before a look finds one of its files open: the opens are kept.
    FileOpens analysis;
    analysis.watchTree(historyFolderPath(earlierScans), 0);
    start(analyseLatestScan);
    ASSERT_TRUE(waitUntil([&] { return !analysis.take().empty(); }));
    kill();
    expectHistoryWhole(earlierScans);
}

TEST_F(FullDisk, AnExportToAFullDiskReportsItsFailures)
{
    const std::string exported = m_folder.path("disk/exported/");
    std::filesystem::create_directories(exported);
    m_disk.fill();
    start(exportPhotosOfLatestScan, exported);
    // The failed items are listed in a log of their own beside the program's.
    const std::string failureLog = userLogFolder() + T("恢复失败").toStdString() + "log.txt";
    ASSERT_TRUE(waitUntil([&] { return !readFileIfAny(failureLog).empty(); }));
    kill();
    expectHistoryWhole(earlierScans);
}

TEST_F(FullDisk, ADeletionOnAFullDiskLeavesTheOtherScans)
{
    const std::string deleted = seedLargeScan(filesOnSmallDisk);
    m_disk.fill();
    start(deleteLatestScan);
    ASSERT_TRUE(waitUntil([&] { return !std::filesystem::exists(deleted); }));
    // The record goes once the folder is gone.
    ASSERT_TRUE(waitUntil([&] {
        ScanHistoryStore &store = ScanHistoryStore::instance();
        return store.load() && store.totalCount() == earlierScans;
    }));
    expectHistoryWhole(earlierScans);
    kill();
}

TEST_F(FullDisk, AHistoryThatCannotBeSavedKeepsTheOldFile)
{
    waitForFileWrites();
    const std::string before = readFile(ScanHistoryStore::configPath());
    m_disk.fill();
    ScanHistoryStore::instance().addRecord({earlierScans + 1, phoneUdid, "iPhone", "iPhone 11", "15.4"}, 1000);
    waitForFileWrites();
    EXPECT_EQ(readFile(ScanHistoryStore::configPath()), before);
    // Nor is a half-written copy left beside it.
    const std::string folder = std::filesystem::path(ScanHistoryStore::configPath()).parent_path().string() + "/";
    EXPECT_EQ(folderContents(folder).size(), 1U);
    expectHistoryWhole(earlierScans);
    EXPECT_EQ(ScanHistoryStore::instance().totalCount(), earlierScans);
}

TEST_F(FullDisk, TheWindowSaysSoWhenABackupFillsTheDisk)
{
    DeviceSession::discardDelay = std::chrono::milliseconds(10);
    MainWindow::setProcessEnd([](int) {});
    plugIn({upload("first", "bytes"), upload("large", std::string(20 << 20, 'x')), fake_phone::step::Final{}});
    {
        MainWindow window;
        window.show();
        auto *devLinked = child<QWidget>(&window, "devLinked");
        ASSERT_TRUE(waitUntil([&] { return devLinked->isVisible(); }));
        MessageBoxResponder boxes;
        click(child<QPushButton>(devLinked, "btnScan"));
        auto *browse = child<BrowseModels>(&window, "browse");
        ASSERT_TRUE(waitUntil([&] { return !boxes.messages.isEmpty() && browse->state() == BrowseModels::Idle; }));
        EXPECT_EQ(
            boxes.messages,
            QStringList{T("当前磁盘空间不足，建议您清理空间或重新选择空间较大的磁盘目录：设置->扫描历史的存储位置。") +
                        T("\n\n当前操作已中止。")});
    }
    DeviceRegistry::instance().clear();
    EXPECT_TRUE(waitUntil([] { return ios_device_shutdown(); }));
    expectHistoryWhole(earlierScans);
    EXPECT_EQ(ScanHistoryStore::instance().totalCount(), earlierScans);
}
