#pragma once

// The real main window over a simulated phone, as its tests set it up.

#include "common/analysis_stop_flag.h"
#include "common/storage_layout.h"
#include "common/translate.h"
#include "ios_device/kestra.h"
#include "recovery/backup/readers/reader_files.h"
#include "recovery/backup/stored_file.h"
#include "recovery/history/scan_history_store.h"
#include "recovery/main_window.h"
#include "recovery/scan/device/mobile_device.h"
#include "recovery/scan/session/device_session.h"
#include "recovery/ui/shell/analysis/category_list.h"
#include "recovery/ui/shell/device/device_registry.h"
#include "recovery/ui/shell/history_pages/history.h"
#include "recovery/ui/shell/scan_page/browse_models.h"
#include "recovery/ui/shell/scan_page/keep_awake.h"
#include "recovery/ui/shell/title_bar/title_bar.h"
#include "recovery/ui/views/recovery_wdg_base.h"
#include "tests/support/checked_build.h"
#include "tests/support/widgets.h"
#include "tools/fake_phone/usbmux_daemon.h"
#include "tools/sample_backup/sample_backup.h"
#include "uikit/shadow_window.h"

#include <QCoreApplication>
#include <QInputDialog>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>

/// Remembers whether the computer is kept awake.
class KeepAwakeRecorder : public KeepAwake
{
public:
    KeepAwakeRecorder(int &requests, bool &requested) : m_requests(requests), m_requested(requested) {}
    void request() override
    {
        ++m_requests;
        m_requested = true;
    }
    void withdraw() override { m_requested = false; }
    [[nodiscard]] bool isRequested() const override { return m_requested; }

private:
    int &m_requests;
    bool &m_requested;
};

/// Gives the box that asks for the phone's backup password that password, each time it asks, while it lives.
class PasswordAnswer
{
public:
    explicit PasswordAnswer(const QString &password)
        : m_responder("QInputDialog", [password](QWidget *dialog) {
              static_cast<QInputDialog *>(dialog)->setTextValue(password);
              static_cast<QInputDialog *>(dialog)->accept();
          })
    {
    }

private:
    ModalResponder m_responder;
};

inline constexpr const char *sampleUdid = "00008030-001A2B3C4D5E802E";

/// The real main window over a simulated usbmuxd, with a history of its own in the test's home.
class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("USBMUXD_SOCKET_ADDRESS", ("UNIX:" + m_socket).c_str(), 1);
        m_daemon.start();
        DeviceSession::discardDelay = std::chrono::milliseconds(10);
        MainWindow::setProcessEnd([this](int code) { m_exitCode = code; });
        ASSERT_TRUE(ScanHistoryStore::instance().load());
        m_window = std::make_unique<MainWindow>();
        browse()->setKeepAwake(std::make_unique<KeepAwakeRecorder>(m_keepAwakeRequests, m_keepAwakeRequested));
        m_window->show();
    }

    void TearDown() override
    {
        m_window.reset();
        // The window waits for no reader that a hung disk held; each test's disk has answered by now.
        EXPECT_TRUE(waitUntil([] { return readerThreadsRunning == 0; }));
        DeviceRegistry::instance().clear();
        EXPECT_TRUE(waitUntil([] { return ios_device_shutdown(); }));
    }

    [[nodiscard]] BrowseModels *browse() const { return child<BrowseModels>(m_window.get(), "browse"); }
    [[nodiscard]] QString countOf(Recovery category) const
    {
        return child<QLabel>(browse(), QString::number(static_cast<int>(category)) + "num")->text();
    }
    [[nodiscard]] QStringList counts() const
    {
        QStringList all;
        for (int category = 0; category < 10; ++category)
            all << countOf(static_cast<Recovery>(category));
        return all;
    }
    [[nodiscard]] int pageIndex() const { return child<QStackedWidget>(m_window.get(), "stack")->currentIndex(); }

    /// Plugs in a phone that serves `backup`.
    void plugIn(const std::string &backup, fake_phone::PhoneSettings settings = {})
    {
        settings.backupFolder = backup;
        m_phone = std::make_shared<fake_phone::FakePhone>(settings);
        m_phoneId = m_daemon.attach(m_phone);
    }

    /// Plugs in a phone that serves the sample backup and whose lockdown stays silent until it has shown, with no
    /// name of its own on its card; then its lockdown answers again. Returns the device page.
    QWidget *plugInUnreadAtFirst(fake_phone::PhoneSettings settings = {})
    {
        const auto usualLimit = AppleDevice::attachLimit;
        AppleDevice::attachLimit = std::chrono::seconds(2) * std::min(checkedBuildSlowdown, 3);
        settings.backupFolder = m_folder.path("served");
        writeSampleBackup(settings.backupFolder);
        m_phone = std::make_shared<fake_phone::FakePhone>(settings);
        m_phone->setFault(fake_phone::lockdownService, fake_phone::ServiceFault::SilentBeforeMessage);
        m_phoneId = m_daemon.attach(m_phone);
        auto *devLinked = child<QWidget>(m_window.get(), "devLinked");
        EXPECT_TRUE(waitUntil([&] { return devLinked->isVisible(); }));
        EXPECT_TRUE(waitUntil([&] { return cardText("lblDevName") == T("未知设备"); }));
        AppleDevice::attachLimit = usualLimit;
        m_phone->setFault(fake_phone::lockdownService, std::nullopt);
        return devLinked;
    }
    [[nodiscard]] QString cardText(const char *label) const
    {
        return child<QLabel>(child<QWidget>(m_window.get(), "devLinked"), label)->text();
    }

    /// Plugs in a phone that serves the small sample and returns the device page, once it shows.
    QWidget *plugInSample(fake_phone::PhoneSettings settings = {})
    {
        const std::string served = m_folder.path("served");
        writeSampleBackup(served);
        plugIn(served, std::move(settings));
        auto *devLinked = child<QWidget>(m_window.get(), "devLinked");
        EXPECT_TRUE(waitUntil([&] { return devLinked->isVisible(); }));
        return devLinked;
    }

    /// Presses Scan whenever the phone shows and no scan runs, until a scan has been analysed; fails the test when none
    /// is, or when a box was shown meanwhile.
    void scanUntilAnalysed()
    {
        auto *devLinked = child<QWidget>(m_window.get(), "devLinked");
        const MessageBoxResponder boxes;
        ASSERT_TRUE(waitUntil([&] {
            if (devLinked->isVisible() && browse()->state() == BrowseModels::Idle)
                click(child<QPushButton>(devLinked, "btnScan"));
            return browse()->state() == BrowseModels::AllLoaded;
        })) << qPrintable(boxes.messages.join('\n'));
        EXPECT_TRUE(boxes.messages.isEmpty()) << qPrintable(boxes.messages.join('\n'));
    }

    /// Adds a record of the sample backup to the history, as a finished backup of `version` leaves it.
    std::string seedHistory(int id, const std::string &version, const std::string &udid = sampleUdid,
                            SampleSize size = SampleSize::Small)
    {
        const std::string folder = deviceHistoryPath(id, udid);
        writeSampleBackup(folder, {.size = size});
        ScannedDevice device{id, udid, "iPhone of " + std::to_string(id), "iPhone 11", version};
        EXPECT_GE(ScanHistoryStore::instance().addRecord(device, 1000), 0);
        child<History>(m_window.get(), "history")->refill();
        return folder;
    }

    /// Presses the button of the history's row of the record of that id that does `action`: "scan" or "delete".
    void pressHistoryButton(int id, const char *action)
    {
        ScanHistoryStore &store = ScanHistoryStore::instance();
        for (int row = 0; row < store.totalCount(); ++row) {
            if (store.record(store.totalCount() - 1 - row).Id != id)
                continue;
            auto *history = child<History>(m_window.get(), "history");
            auto *table = history->findChild<QTableWidget *>();
            table->setCurrentCell(row, 0);
            emit table->cellClicked(row, 0);
            for (auto *button : history->findChildren<QPushButton *>(QString::number(row))) {
                if (button->property("action") == action && button->isVisibleTo(table))
                    click(button);
            }
            return;
        }
        FAIL() << "no record " << id;
    }

    /// Analyses the history's record of that id through its row's button.
    /// Records 1 and 2 in the history, of iOS 15.4, each with its backup: the first one's folder.
    std::string seedTwoRecords()
    {
        const std::string first = seedHistory(1, "15.4");
        seedHistory(2, "15.4");
        return first;
    }
    void analyseFromHistory(int id) { pressHistoryButton(id, "scan"); }
    /// Leaves the scan page with the user's consent to what the box asks; true once the window is home.
    [[nodiscard]] bool leaveWithConsent()
    {
        const MessageBoxResponder consent;
        click(child<QPushButton>(browse(), "btnRet"));
        return waitUntil([&] { return pageIndex() == 0 && browse()->state() == BrowseModels::Idle; });
    }

    /// Analyses the record of that id to its end, returns the texts of the boxes shown meanwhile, and goes back home.
    QStringList boxesOfAnalysis(int id)
    {
        QStringList told;
        {
            MessageBoxResponder boxes;
            analyseFromHistory(id);
            EXPECT_TRUE(waitUntil([&] { return browse()->state() == BrowseModels::AllLoaded; }));
            told = boxes.messages;
        }
        MessageBoxResponder consent;
        click(child<QPushButton>(browse(), "btnRet"));
        EXPECT_TRUE(waitUntil([&] { return pageIndex() == 0 && browse()->state() == BrowseModels::Idle; }));
        return told;
    }

    /// The notice at the end of an analysis that names the categories whose databases were damaged.
    [[nodiscard]] static QString damageNotice(const QStringList &categories)
    {
        return T("部分记录无法读取：以下类别的数据库有损坏之处：%1。\n其余的记录照常显示。")
            .arg(categories.join(T("、")));
    }

    TempFolder m_folder;
    std::string m_socket = m_folder.path("usbmuxd");
    fake_phone::UsbmuxDaemon m_daemon{m_socket};
    std::shared_ptr<fake_phone::FakePhone> m_phone;
    int m_phoneId = 0;
    int m_keepAwakeRequests = 0;
    bool m_keepAwakeRequested = false;
    std::optional<int> m_exitCode;
    std::unique_ptr<MainWindow> m_window;
};
