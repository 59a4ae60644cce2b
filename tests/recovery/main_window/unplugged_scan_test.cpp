#include "tests/recovery/main_window/main_window_fixture.h"
#include "tests/support/machine_lateness.h"
#include "tests/support/time_limit.h"
#include "tools/fake_phone/backup_script.h"
#include "tools/fake_phone/phone_settings.h"
#include "tools/fake_phone/plist_value.h"

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

namespace {

using fake_phone::Request;

/// How a scan ends whose phone goes at that step.
enum class Outcome {
    /// The backup had not finished: the window says the phone went, and the scan leaves nothing.
    PhoneWent,
    /// The backup had finished and been reported: it is kept and analysed.
    BackupKept,
};

/// One step of a scan, named by the request of the host that the phone takes as it goes: the `nth` request of that
/// name on that channel since the scan began, counting from its backup request on where `afterBackup` says so.
struct UnplugStep {
    const char *name;
    const char *channel;
    const char *request;
    /// The lockdown value asked for, where it tells the steps apart.
    const char *key = nullptr;
    int nth = 1;
    bool afterBackup = false;
    Outcome outcome = Outcome::PhoneWent;
};

constexpr const char *lockdown = fake_phone::lockdownService;
constexpr const char *backupService = "com.apple.mobilebackup2";

// The checks ask the serial number, start the activation service and ask it, ask whether backups are encrypted; the
// backup starts its service and greets it; each file the phone sends is answered with a status; then the backup's
// metadata reads the phone's values, apps and files; last the host says goodbye, after the backup was reported.
const UnplugStep unplugSteps[] = {
    {"ChecksSerialNumber", lockdown, "GetValue", "SerialNumber"},
    {"ChecksActivationServiceStart", lockdown, "StartService"},
    {"ChecksActivation", "com.apple.mobileactivationd", "GetActivationStateRequest"},
    {"ChecksEncryption", lockdown, "GetValue", "WillEncrypt"},
    {"BackupServiceStart", lockdown, "StartService", nullptr, 2},
    {"VersionExchange", backupService, "DLMessageVersionExchange"},
    {"Hello", backupService, "Hello"},
    {"BackupRequest", backupService, "Backup"},
    {"FirstFile", backupService, "DLMessageStatusResponse", nullptr, 1, true},
    {"MiddleFile", backupService, "DLMessageStatusResponse", nullptr, 40, true},
    {"LastFile", backupService, "DLMessageStatusResponse", nullptr, 78, true},
    {"EndsSerialNumber", lockdown, "GetValue", "SerialNumber", 1, true},
    {"AppListingStart", lockdown, "StartService", nullptr, 1, true},
    {"AppListing", "com.apple.mobile.installation_proxy", "Browse", nullptr, 1, true},
    {"Icon", "com.apple.springboardservices", "getIconPNGData", nullptr, 1, true},
    {"FirstValue", lockdown, "GetValue", "BuildVersion", 1, true},
    {"LastValue", lockdown, "GetValue", "TotalSystemCapacity", 1, true},
    {"DiskUsage", "com.apple.afc", "GetDeviceInfo", nullptr, 1, true},
    {"MediaFile", "com.apple.afc", "FileRead", nullptr, 3, true},
    {"Goodbye", backupService, "DLMessageDisconnect", nullptr, 1, true, Outcome::BackupKept},
};

const QString wentText()
{
    return T("发现正在扫描的设备已断开，当前扫描已终止。") + "\n" + T("请重新插拔设备，或尝试更换数据线后再进行扫描。");
}

/// The longest that the window may take to say that the phone went: a second for the phone's removal to reach the
/// program and the checks to end, with room for a loaded machine and the sanitizers.
constexpr int wentLimitMs = 10'000 * std::min(checkedBuildSlowdown, 3);

bool holdsNoFile(const std::string &folder)
{
    std::error_code error;
    return !std::filesystem::exists(folder, error) || std::filesystem::recursive_directory_iterator(folder, error) ==
                                                          std::filesystem::recursive_directory_iterator();
}

/// How long after the phone's connections end its unplug is announced: at once; within the moment in which the
/// program waits for the announcement of a connection found closed; and long after it, as a busy daemon may.
enum class Announced { AtOnce, Late, Seconds };

std::chrono::milliseconds lateness(Announced announced)
{
    switch (announced) {
    case Announced::AtOnce: return std::chrono::milliseconds(0);
    case Announced::Late: return std::chrono::milliseconds(300);
    case Announced::Seconds: return std::chrono::milliseconds(3000);
    }
    return {};
}

struct UnplugCase {
    UnplugStep step;
    Announced announced = Announced::AtOnce;
};

std::vector<UnplugCase> unplugCases()
{
    std::vector<UnplugCase> all;
    for (const UnplugStep &step : unplugSteps)
        for (const Announced announced : {Announced::AtOnce, Announced::Late, Announced::Seconds})
            all.push_back({step, announced});
    return all;
}

class UnpluggedScan : public MainWindowTest, public ::testing::WithParamInterface<UnplugCase>
{
};

} // namespace

TEST_P(UnpluggedScan, TheWindowSaysThePhoneWentKeepsOnlyAFinishedBackupAndTheNextPlugInScans)
{
    const UnplugStep at = GetParam().step;
    const TimeLimit limit(std::chrono::seconds(50 * std::min(checkedBuildSlowdown, 4)));
    fake_phone::PhoneSettings settings;
    settings.apps = {{"com.example.app", "icon"}};
    auto *devLinked = plugInSample(settings);
    ASSERT_TRUE(devLinked->isVisible());

    // The phone goes as it takes the step's request, before it answers it.
    std::atomic<bool> unplugged = false;
    std::atomic<bool> announced = false;
    int seen = 0;
    bool backupAsked = false;
    const int phoneId = m_phoneId;
    m_phone->requests().watch([&, phoneId](const Request &request) {
        if (unplugged)
            return;
        if (request.channel == backupService && request.name == "Backup")
            backupAsked = true;
        if (request.channel != at.channel || request.name != at.request || (at.afterBackup && !backupAsked) ||
            (at.key && fake_phone::stringAt(request.body.get(), "Key") != at.key) || ++seen < at.nth)
            return;
        unplugged = true;
        m_daemon.detach(phoneId, true, lateness(GetParam().announced));
        announced = true;
    });
    // The first scan of the test's own history.
    const int id = 1;
    {
        MessageBoxResponder boxes;
        click(child<QPushButton>(devLinked, "btnScan"));
        if (at.outcome == Outcome::PhoneWent) {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return unplugged && !boxes.messages.isEmpty() && browse()->state() == BrowseModels::Idle; },
                wentLimitMs))
                << "the phone went: " << unplugged << ", state " << browse()->state() << ", boxes "
                << qPrintable(boxes.messages.join('\n'));
            EXPECT_EQ(boxes.messages, QStringList{wentText()});
            EXPECT_FALSE(devLinked->isVisible());
            EXPECT_TRUE(child<QWidget>(m_window.get(), "devUnLink")->isVisible());
            // Nothing of the unfinished backup stays: a scan that never began its backup may leave its folder as it
            // was made, empty, which the next scan passes by.
            EXPECT_TRUE(waitUntil([&] { return holdsNoFile(historyFolderPath(id)); }));
            EXPECT_EQ(ScanHistoryStore::instance().totalCount(), 0);
        } else {
            ASSERT_TRUE(waitUntil([&] { return browse()->state() == BrowseModels::AllLoaded; }))
                << qPrintable(boxes.messages.join('\n'));
            EXPECT_TRUE(unplugged);
            EXPECT_TRUE(boxes.messages.isEmpty()) << qPrintable(boxes.messages.join('\n'));
            EXPECT_EQ(ScanHistoryStore::instance().totalCount(), 1);
            EXPECT_TRUE(std::filesystem::exists(historyFolderPath(id)));
            MessageBoxResponder consent;
            click(child<QPushButton>(browse(), "btnRet"));
            ASSERT_TRUE(waitUntil([&] { return pageIndex() == 0 && browse()->state() == BrowseModels::Idle; }));
        }
        std::printf("[ case ] %s: %d requests of the step seen, boxes: %s\n", at.name, seen,
                    qPrintable(boxes.messages.join('|')));
    }
    ASSERT_TRUE(unplugged) << "the step was never taken";
    m_phone->requests().watch(nullptr);

    const int before = ScanHistoryStore::instance().totalCount();
    // Plugged in again once the daemon has told of the unplug, as a daemon tells of the two in turn, and the window
    // shows it: a phone told gone seconds late may still show when the backup was kept.
    ASSERT_TRUE(waitUntil([&] { return announced.load(); }));
    ASSERT_TRUE(waitUntil([&] { return child<QWidget>(m_window.get(), "devUnLink")->isVisible(); }));
    m_phoneId = m_daemon.attach(m_phone);
    scanUntilAnalysed();
    EXPECT_EQ(ScanHistoryStore::instance().totalCount(), before + 1);
}

INSTANTIATE_TEST_SUITE_P(EveryStep, UnpluggedScan, ::testing::ValuesIn(unplugCases()),
                         [](const ::testing::TestParamInfo<UnplugCase> &info) {
                             const Announced announced = info.param.announced;
                             return std::string(info.param.step.name) + (announced == Announced::Late ? "AnnouncedLate"
                                                                         : announced == Announced::Seconds
                                                                             ? "AnnouncedSecondsLate"
                                                                             : "");
                         });

namespace {

/// How the user stops checks that wait for the phone.
enum class Stop { Cancel, Unplug };

/// One check, named by the request at which the phone falls silent; `encrypting` for the switch of a phone's backup
/// encryption, which follows the checks once the user gave the password.
struct CheckStep {
    const char *name;
    const char *channel;
    const char *request;
    const char *key = nullptr;
    bool encrypting = false;
};

const CheckStep checkSteps[] = {
    {"SerialNumber", lockdown, "GetValue", "SerialNumber"},
    {"ActivationServiceStart", lockdown, "StartService"},
    {"Activation", "com.apple.mobileactivationd", "GetActivationStateRequest"},
    {"Encryption", lockdown, "GetValue", "WillEncrypt"},
    {"EncryptionChange", backupService, "ChangePassword", nullptr, true},
};

struct CheckStop {
    CheckStep step;
    Stop stop;
};

std::vector<CheckStop> checkStops()
{
    std::vector<CheckStop> all;
    for (const CheckStep &step : checkSteps)
        for (const Stop stop : {Stop::Cancel, Stop::Unplug})
            all.push_back({step, stop});
    return all;
}

/// The longest a stop may take, as the user sees it.
constexpr qint64 stopLimitMs = 2'000;

class StoppedChecks : public MainWindowTest, public ::testing::WithParamInterface<CheckStop>
{
protected:
    void SetUp() override
    {
        // The box that waits for the phone shows at once, so that it can be closed at any moment.
        DeviceSession::checksBoxDelay = std::chrono::milliseconds(0);
        MainWindowTest::SetUp();
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        DeviceSession::checksBoxDelay = m_usualDelay;
    }

    const std::chrono::milliseconds m_usualDelay = DeviceSession::checksBoxDelay;
};

} // namespace

TEST_P(StoppedChecks, StopWithinTwoSecondsAndLeaveNothingToTheNextScan)
{
    const CheckStop param = GetParam();
    const CheckStep &at = param.step;
    const TimeLimit limit(std::chrono::seconds(50 * std::min(checkedBuildSlowdown, 4)));
    fake_phone::PhoneSettings settings;
    settings.encryptsBackups = at.encrypting;
    settings.backupPassword = "right";
    auto *devLinked = plugInSample(settings);
    ASSERT_TRUE(devLinked->isVisible());
    const PasswordAnswer password(QStringLiteral("right"));

    // The phone falls silent at the check's request.
    std::atomic<bool> silent = false;
    m_phone->requests().watch([&](const Request &request) {
        if (silent || request.channel != at.channel || request.name != at.request ||
            (at.key && fake_phone::stringAt(request.body.get(), "Key") != at.key))
            return;
        silent = true;
        m_phone->setFault(at.channel, fake_phone::ServiceFault::SilentBeforeMessage);
    });
    std::optional<Stopwatch> stoppedAt;
    QTimer stopping;
    QObject::connect(&stopping, &QTimer::timeout, [&] {
        const std::vector<std::string> names = m_phone->requests().names(at.channel);
        if (!silent || names.empty() || names.back() != "fault")
            return;
        if (param.stop == Stop::Cancel) {
            // The box that waits for the phone is the one to close.
            auto *box = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
            if (!box)
                return;
            stoppedAt.emplace();
            box->reject();
        } else {
            stoppedAt.emplace();
            m_daemon.detach(m_phoneId);
        }
        stopping.stop();
    });
    stopping.start(10);
    {
        MessageBoxResponder boxes;
        click(child<QPushButton>(devLinked, "btnScan"));
        ASSERT_TRUE(waitUntil([&] { return stoppedAt && browse()->state() == BrowseModels::Idle; }));
        const Span took = stoppedAt->elapsed();
        std::printf("[ case ] %s, %s: the scan ended %s after the stop\n", at.name,
                    param.stop == Stop::Cancel ? "cancelled" : "unplugged", took.text().c_str());
        EXPECT_LE(took.elsewhereMs(), stopLimitMs) << took.text();
        EXPECT_EQ(boxes.messages, param.stop == Stop::Cancel ? QStringList() : QStringList{wentText()});
        // The checks, or the switch of the encryption, ask the silent phone no more.
        const auto idle = [] {
            bool running = true;
            AppleDevice *device = DeviceRegistry::instance().currentDevice();
            return DeviceSession::checksAsking() == 0 &&
                   (!device || (ios_device_backup_is_running(device->handle(), &running) == 0 && !running));
        };
        ASSERT_TRUE(waitUntil(idle));
        const Span ended = stoppedAt->elapsed();
        std::printf("[ case ] %s, %s: the phone was asked nothing more %s after the stop\n", at.name,
                    param.stop == Stop::Cancel ? "cancelled" : "unplugged", ended.text().c_str());
        EXPECT_LE(ended.elsewhereMs(), stopLimitMs) << ended.text();
    }
    stopping.stop();
    m_phone->requests().watch(nullptr);
    m_phone->setFault(at.channel, std::nullopt);

    // The next scan is the phone's own: nothing the stopped checks might still find reaches it.
    if (param.stop == Stop::Unplug)
        m_phoneId = m_daemon.attach(m_phone);
    Stopwatch next;
    scanUntilAnalysed();
    std::printf("[ case ] %s, %s: the next scan %s\n", at.name, param.stop == Stop::Cancel ? "cancelled" : "unplugged",
                next.elapsed().text().c_str());
    EXPECT_EQ(ScanHistoryStore::instance().totalCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(EveryCheckAndWay, StoppedChecks, ::testing::ValuesIn(checkStops()),
                         [](const ::testing::TestParamInfo<CheckStop> &info) {
                             return std::string(info.param.step.name) +
                                    (info.param.stop == Stop::Cancel ? "Cancelled" : "Unplugged");
                         });
