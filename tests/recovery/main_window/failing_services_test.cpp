#include "ios_device/device/ios_device.h"
#include "platform/device_transport.h"
#include "recovery/scan/session/device_session.h"
#include "recovery/ui/shell/scan_page/browse_models.h"
#include "tests/recovery/main_window/main_window_fixture.h"
#include "tests/support/machine_lateness.h"
#include "tests/support/time_limit.h"
#include "tests/support/widgets.h"
#include "tools/fake_phone/backup_script.h"
#include "tools/fake_phone/phone_settings.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <map>

namespace {

/// Whether the phone the window shows has no backup and no change of its encryption running.
bool phoneIdle()
{
    bool running = true;
    AppleDevice *device = DeviceRegistry::instance().currentDevice();
    return device && ios_device_backup_is_running(device->handle(), &running) == 0 && !running;
}

using fake_phone::ServiceFault;

/// A button of its own that is clicked every 50 ms; the longest time between two answered clicks, less what the
/// machine kept a ready thread waiting meanwhile, tells whether the window went on answering.
class ClickProbe
{
public:
    ClickProbe()
    {
        m_button.setObjectName("probe");
        m_button.show();
        QObject::connect(&m_button, &QPushButton::clicked, [this] { answered(); });
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // A box on top of the window takes the click instead, as it would a person's: the window answers.
            if (QApplication::activeModalWidget()) {
                answered();
                return;
            }
            click(&m_button);
        });
        m_timer.start(clickMs);
    }

    Span longestGap;

private:
    void answered()
    {
        const Span gap = m_sinceLast.restart();
        if (gap.ownMs() >= longestGap.ownMs())
            longestGap = gap;
    }

    static constexpr int clickMs = 50;
    QPushButton m_button{"probe"};
    QTimer m_timer;
    Stopwatch m_sinceLast;
};

/// How a scan of a phone whose service fails ends.
enum class Ending {
    /// A box says what failed.
    Box,
    /// The service's answers are not needed: the backup goes on without them.
    Finished,
    /// The phone may be waiting for its owner's passcode, for as long as it likes: the user leaves the page.
    Leave,
    /// The phone takes its time to switch its encryption off: the user closes the box that waits for it.
    CloseBox,
};

struct FaultCase {
    const char *service;
    ServiceFault fault;
    Ending ending;
    /// The stall limit of one second, the second in which a dropped connection waits for the phone's removal, and
    /// the steps of a small backup; a silent lockdown, whose client waits 30 s a call, ends at the checks' limit.
    int limitMs = 15'000;
    /// What the box says.
    const char *text = nullptr;
    /// Said after the text once the backup ran.
    const char *after = "";
    /// The phone encrypts its backups, and the user gives the right password.
    bool encrypting = false;
    /// The fault begins once the phone has been asked for the backup, after it switched its encryption off;
    /// otherwise the switch meets it.
    bool afterEncryptionChange = false;
};

const char *const unknownStateText = "无法获取设备状态，建议关闭程序并重新连接设备，稍后再试。";
const char *const deviceIoText = "设备IO错误（设备内部空间不足或设备状态异常，请尝试重启设备）。";
const char *const cannotConnectText = "无法连接设备，建议关闭程序并重新拔插设备，稍后再试。";
const char *const stoppedText = "\n\n当前操作已中止。";

const char *faultName(ServiceFault fault)
{
    switch (fault) {
    case ServiceFault::HangUp: return "HangsUp";
    case ServiceFault::SilentBeforeMessage: return "IsSilentBeforeAnAnswer";
    case ServiceFault::SilentMidMessage: return "IsSilentInAnAnswer";
    case ServiceFault::Garbage: return "AnswersGarbage";
    case ServiceFault::Drip: return "Drips";
    case ServiceFault::Pieces: return "AnswersInPieces";
    case ServiceFault::SilentMidRecord: return "IsSilentInARecord";
    case ServiceFault::Lies: return "Lies";
    case ServiceFault::Huge: return "AnnouncesAHugeAnswer";
    case ServiceFault::ClosesTls: return "ClosesItsTls";
    case ServiceFault::ClosesTlsAfterAByte: return "ClosesItsTlsAfterAByte";
    case ServiceFault::AnnouncesThenSilent: return "AnnouncesAnAnswerThenIsSilent";
    case ServiceFault::StopsReading: return "StopsReading";
    case ServiceFault::CutShort: return "IsCutShort";
    case ServiceFault::HangsUpAfterAnswer: return "HangsUpAfterAnAnswer";
    }
    return "";
}

std::string caseName(const FaultCase &fault)
{
    std::string service = fault.service;
    std::string name;
    bool upper = true;
    for (const char c : service.substr(service.rfind('.') + 1)) {
        if (c == '_') {
            upper = true;
            continue;
        }
        name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    if (fault.encrypting)
        name = (fault.afterEncryptionChange ? "EncryptingPhonesBackup" : "EncryptingPhonesEncryptionChange") + name;
    return name + faultName(fault.fault);
}

std::vector<FaultCase> allCases()
{
    struct Service {
        const char *name;
        Ending ending;
        /// The box's text; a phone whose checks cannot be read is not told it is not activated.
        const char *text;
        const char *after = "";
    };
    const Service services[] = {
        {fake_phone::lockdownService, Ending::Box, unknownStateText},
        {"com.apple.afc", Ending::Box, deviceIoText, stoppedText},
        {"com.apple.mobileactivationd", Ending::Box, unknownStateText},
        {"com.apple.mobile.installation_proxy", Ending::Box, deviceIoText, stoppedText},
        {"com.apple.springboardservices", Ending::Finished, nullptr},
        {"com.apple.mobilebackup2", Ending::Box, deviceIoText, stoppedText},
    };
    std::vector<FaultCase> cases;
    for (const Service &service : services)
        for (const ServiceFault fault : {ServiceFault::HangUp, ServiceFault::SilentBeforeMessage,
                                         ServiceFault::SilentMidMessage, ServiceFault::Garbage, ServiceFault::Drip,
                                         ServiceFault::Pieces, ServiceFault::Huge, ServiceFault::CutShort}) {
            const std::string_view name = service.name;
            // The phone may be waiting for its owner's passcode; one that drips faster than a wait looks is slow,
            // not broken, and a backup takes what it takes.
            const bool userLeaves = name == "com.apple.mobilebackup2" &&
                                    (fault == ServiceFault::SilentBeforeMessage || fault == ServiceFault::Drip);
            const bool silentLockdown = name == fake_phone::lockdownService &&
                                        (fault == ServiceFault::SilentBeforeMessage ||
                                         fault == ServiceFault::SilentMidMessage || fault == ServiceFault::Drip);
            // Answers in pieces are whole answers.
            if (fault == ServiceFault::Pieces) {
                cases.push_back({service.name, fault, Ending::Finished});
                continue;
            }
            cases.push_back({service.name, fault, userLeaves ? Ending::Leave : service.ending,
                             silentLockdown ? 25'000 : 15'000, service.text, service.after});
        }
    // An encrypting phone speaks to its backup service twice: to switch its encryption off, where any failure
    // leaves the phone's state unknown, and then for the backup, which fails as any other phone's does.
    for (const ServiceFault fault : {ServiceFault::HangUp, ServiceFault::SilentBeforeMessage,
                                     ServiceFault::SilentMidMessage, ServiceFault::Garbage, ServiceFault::Drip,
                                     ServiceFault::Pieces, ServiceFault::Huge, ServiceFault::CutShort}) {
        const bool pieces = fault == ServiceFault::Pieces;
        const bool userLeaves = fault == ServiceFault::SilentBeforeMessage || fault == ServiceFault::Drip;
        // A change whose answers drip faster than a wait looks is slow, not broken.
        const Ending changeEnding =
            pieces ? Ending::Finished : (fault == ServiceFault::Drip ? Ending::CloseBox : Ending::Box);
        FaultCase change{"com.apple.mobilebackup2", fault, changeEnding, 15'000,
                         changeEnding == Ending::Box ? unknownStateText : nullptr};
        change.encrypting = true;
        cases.push_back(change);
        FaultCase backup{"com.apple.mobilebackup2",
                         fault,
                         pieces ? Ending::Finished : (userLeaves ? Ending::Leave : Ending::Box),
                         15'000,
                         pieces ? nullptr : deviceIoText,
                         pieces ? "" : stoppedText};
        backup.encrypting = true;
        backup.afterEncryptionChange = true;
        cases.push_back(backup);
    }
    return cases;
}

/// How much longer than its limit a wait goes on where other processes keep the phone's and the program's threads from
/// a processor.
constexpr int loadedMachineMs = 30'000;

/// The part of a stopwatch's span that came after an earlier reading of it.
Span between(const Span &earlier, const Span &later)
{
    Span span{later.ms - earlier.ms, later.machineLateMs - earlier.machineLateMs, std::nullopt, std::nullopt};
    if (earlier.readyWaitMs && later.readyWaitMs)
        span.readyWaitMs = *later.readyWaitMs - *earlier.readyWaitMs;
    if (earlier.processReadyWaitMs && later.processReadyWaitMs)
        span.processReadyWaitMs = *later.processReadyWaitMs - *earlier.processReadyWaitMs;
    return span;
}

/// Waits for the condition, up to `limitMs` from the clock's start and what a loaded machine may add, and says when it
/// held. The limit is then held to what the machine left of the span.
std::optional<Span> timeUntil(Stopwatch &clock, const std::function<bool()> &condition, qint64 limitMs)
{
    const qint64 patienceMs = limitMs + loadedMachineMs - clock.elapsed().ms;
    if (!QTest::qWaitFor(condition, static_cast<int>(std::max<qint64>(patienceMs, 0))) && !condition())
        return std::nullopt;
    return clock.elapsed();
}

/// Presses Scan whenever the phone shows and no scan runs, until a scan has been analysed; the boxes shown meanwhile
/// go into `told`.
bool scannedAgain(BrowseModels *browse, QWidget *devLinked, QStringList &told)
{
    const MessageBoxResponder boxes;
    const bool analysed = waitUntil([&] {
        if (devLinked->isVisible() && browse->state() != BrowseModels::ScanningDevice)
            click(child<QPushButton>(devLinked, "btnScan"));
        return browse->state() == BrowseModels::AllLoaded;
    });
    told = boxes.messages;
    return analysed;
}

class FailingService : public MainWindowTest, public ::testing::WithParamInterface<FaultCase>
{
protected:
    void SetUp() override
    {
        CIOSCDevice::service_timing.stall_limit = std::chrono::seconds(1);
        // A phone that drips faster than a wait looks is ended by the limit of the whole message.
        CIOSCDevice::service_timing.message_limit = std::chrono::seconds(3);
        transport::afcReplyLimit = std::chrono::seconds(1);
        MainWindowTest::SetUp();
    }

    void TearDown() override
    {
        MainWindowTest::TearDown();
        CIOSCDevice::service_timing = m_usual;
        transport::afcReplyLimit = m_usualAfcLimit;
    }

    [[nodiscard]] QPushButton *scanButton() const
    {
        return child<QPushButton>(child<QWidget>(m_window.get(), "devLinked"), "btnScan");
    }

    const channel_timing m_usual = CIOSCDevice::service_timing;
    const std::chrono::milliseconds m_usualAfcLimit = transport::afcReplyLimit;
};

constexpr int leaveLimitMs = 2'000;
/// The estimate a backup page shows over its first 15 s (1.84 %), with room.
constexpr double firstSecondsEstimate = 2;
// The sanitizers make every step of the GUI thread several times slower: what the window must answer within grows
// with them, and the plain build holds it to the second.
#ifdef __SANITIZE_ADDRESS__
constexpr qint64 answerLimitMs = 4'000;
#else
constexpr qint64 answerLimitMs = 1'000;
#endif

} // namespace

TEST_P(FailingService, TheWindowAnswersTheScanSaysWhatFailedAndTheNextScanRuns)
{
    const FaultCase fault = GetParam();
    // The case's own limit and that of the small backup that follows it.
    const TimeLimit limit(std::chrono::seconds(fault.limitMs / 1000 + loadedMachineMs / 1000 + 45));
    fake_phone::PhoneSettings settings;
    settings.apps = {{"com.example.app", "icon"}};
    settings.encryptsBackups = fault.encrypting;
    settings.backupPassword = "right";
    auto *devLinked = plugInSample(settings);
    ASSERT_TRUE(devLinked->isVisible());
    const PasswordAnswer password(QStringLiteral("right"));

    // Pieces come one after the other, as fast as the phone sends them; an answer cut short loses all but the header
    // of its TLS record and a byte, or its frame's length and two bytes.
    m_phone->setWaits({.splitPause = std::chrono::milliseconds(0), .keptOfCut = 6});
    QTimer faultAfterChange;
    if (fault.afterEncryptionChange) {
        // The phone holds its backup at its start until the fault is set.
        const std::vector<fake_phone::BackupStep> usual =
            fake_phone::backupOfFolder(m_folder.path("served"), settings.udid);
        std::vector<fake_phone::BackupStep> held{fake_phone::step::Hold{}};
        held.insert(held.end(), usual.begin(), usual.end());
        m_phone->setBackupScript(held);
        QObject::connect(&faultAfterChange, &QTimer::timeout, [&, usual] {
            const std::vector<std::string> names = m_phone->requests().names(fault.service);
            if (std::ranges::find(names, "Backup") != names.end()) {
                m_phone->setFault(fault.service, fault.fault);
                m_phone->setBackupScript(usual);
                m_phone->goOn();
                faultAfterChange.stop();
            }
        });
        faultAfterChange.start(10);
    } else {
        m_phone->setFault(fault.service, fault.fault);
    }
    std::optional<Span> ended;
    Span longestGap;
    {
        const ClickProbe probe;
        MessageBoxResponder boxes;
        Stopwatch clock;
        // The box that waits for the phone's switch is shown, and closed, while the scan starts.
        std::optional<Span> closedAt;
        std::optional<ModalResponder> closing;
        if (fault.ending == Ending::CloseBox)
            closing.emplace("QProgressDialog", [&](QWidget *box) {
                closedAt = clock.elapsed();
                static_cast<QDialog *>(box)->reject();
            });
        click(scanButton());
        switch (fault.ending) {
        case Ending::Box:
            ended = timeUntil(
                clock, [&] { return !boxes.messages.isEmpty() && browse()->state() != BrowseModels::ScanningDevice; },
                fault.limitMs);
            ASSERT_TRUE(ended) << "no box";
            EXPECT_EQ(boxes.messages.front(), T(fault.text) + T(fault.after));
            EXPECT_LE(ended->elsewhereMs(), fault.limitMs) << ended->text();
            std::printf("[ box ] %s: %s\n", caseName(fault).c_str(), qPrintable(boxes.messages.front()));
            break;
        case Ending::Finished: {
            // A whole scan computes on threads of its own, which other processes hold back more than they do the
            // reference thread: what they were kept from a processor is left out of its time.
            ReadyWaitOfProcess kept;
            ended = timeUntil(
                clock,
                [&] {
                    kept.look();
                    return browse()->state() == BrowseModels::AllLoaded;
                },
                fault.limitMs);
            ASSERT_TRUE(ended) << "the scan did not finish: " << qPrintable(boxes.messages.join('\n'));
            const std::int64_t keptMs = kept.total().count();
            EXPECT_LE(ended->ms - keptMs, fault.limitMs) << ended->text() << ", its threads kept " << keptMs << " ms";
            std::printf("[ scan ] %s: its threads kept from a processor %lld ms in all\n", caseName(fault).c_str(),
                        static_cast<long long>(keptMs));
            break;
        }
        case Ending::CloseBox: {
            ended = timeUntil(
                clock, [&] { return browse()->state() != BrowseModels::ScanningDevice; }, fault.limitMs);
            ASSERT_TRUE(ended && closedAt) << "closing the box did not end the scan";
            EXPECT_LE(between(*closedAt, *ended).elsewhereMs(), leaveLimitMs) << between(*closedAt, *ended).text();
            EXPECT_TRUE(boxes.messages.isEmpty()) << qPrintable(boxes.messages.join('\n'));
            // The change that was given up stops too, so that the next scan is not refused while the phone drips.
            const std::optional<Span> idle = timeUntil(clock, phoneIdle, closedAt->ms + leaveLimitMs);
            EXPECT_TRUE(idle && between(*closedAt, *idle).elsewhereMs() <= leaveLimitMs)
                << "the given-up change still runs";
            break;
        }
        case Ending::Leave: {
            const auto names = [&] { return m_phone->requests().names(fault.service); };
            ASSERT_TRUE(waitUntil([&] { return !names().empty() && names().back() == "fault"; }));
            ASSERT_EQ(browse()->state(), BrowseModels::ScanningDevice);
            clock.restart();
            click(child<QPushButton>(browse(), "btnRet"));
            ended = timeUntil(
                clock, [&] { return browse()->state() != BrowseModels::ScanningDevice; }, leaveLimitMs);
            ASSERT_TRUE(ended) << "leaving the page did not end the scan";
            EXPECT_LE(ended->elsewhereMs(), leaveLimitMs) << ended->text();
            break;
        }
        }
        longestGap = probe.longestGap;
    }
    std::printf("[ case ] %s: ended after %s, longest wait for a click %s\n", caseName(fault).c_str(),
                ended->text().c_str(), longestGap.text().c_str());
    EXPECT_LT(longestGap.ownMs(), answerLimitMs);

    m_phone->setFault(fault.service, std::nullopt);
    QStringList told;
    EXPECT_TRUE(scannedAgain(browse(), devLinked, told)) << qPrintable(told.join('\n'));
}

INSTANTIATE_TEST_SUITE_P(EveryServiceAndWay, FailingService, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<FaultCase> &info) { return caseName(info.param); });

TEST_F(MainWindowTest, APhoneShowsAgainAfterUsbmuxdRestarts)
{
    const std::string served = m_folder.path("served");
    writeSampleBackup(served);
    plugIn(served);
    auto *devLinked = child<QWidget>(m_window.get(), "devLinked");
    ASSERT_TRUE(waitUntil([&] { return devLinked->isVisible(); }));

    // Desktops stop usbmuxd at the last unplug and start it at the next plug-in.
    m_daemon.stop();
    ASSERT_TRUE(waitUntil([&] { return !devLinked->isVisible(); }));
    m_daemon.start();
    ASSERT_TRUE(waitUntil([&] { return devLinked->isVisible(); }));

    click(child<QPushButton>(devLinked, "btnScan"));
    EXPECT_TRUE(waitUntil([&] { return browse()->state() == BrowseModels::AllLoaded; }));
}

namespace {

constexpr const char *activationService = "com.apple.mobileactivationd";

/// The checks before a backup wait on the phone's silent activation service, long enough for a test to act
/// meanwhile.
class SlowChecks : public MainWindowTest
{
protected:
    void SetUp() override
    {
        CIOSCDevice::service_timing.stall_limit = std::chrono::seconds(5);
        MainWindowTest::SetUp();
        writeSampleBackup(m_folder.path("served"));
        plugIn(m_folder.path("served"));
        ASSERT_TRUE(waitUntil([&] { return devLinked()->isVisible(); }));
    }

    void TearDown() override
    {
        MainWindowTest::TearDown();
        CIOSCDevice::service_timing = m_usual;
    }

    [[nodiscard]] QWidget *devLinked() const { return child<QWidget>(m_window.get(), "devLinked"); }
    [[nodiscard]] QPushButton *scanButton() const { return child<QPushButton>(devLinked(), "btnScan"); }

    /// Presses Scan with the activation service silent; `during` runs once the phone has been asked. The press
    /// returns when the checks have ended.
    void scanWithSilentChecks(const std::function<void()> &during)
    {
        m_phone->setFault(activationService, ServiceFault::SilentBeforeMessage);
        QTimer asked;
        QObject::connect(&asked, &QTimer::timeout, [&] {
            const std::vector<std::string> names = m_phone->requests().names(activationService);
            if (!names.empty() && names.back() == "fault") {
                asked.stop();
                during();
            }
        });
        asked.start(10);
        click(scanButton());
        m_phone->setFault(activationService, std::nullopt);
    }

    const channel_timing m_usual = CIOSCDevice::service_timing;
};

} // namespace

TEST_F(SlowChecks, APhoneUnpluggedDuringTheChecksSaysItWentAway)
{
    const TimeLimit limit(std::chrono::seconds(30));
    MessageBoxResponder boxes;
    scanWithSilentChecks([&] { m_daemon.detach(m_phoneId); });
    EXPECT_EQ(boxes.messages, QStringList{T("发现正在扫描的设备已断开，当前扫描已终止。") + "\n" +
                                          T("请重新插拔设备，或尝试更换数据线后再进行扫描。")});
    EXPECT_NE(browse()->state(), BrowseModels::ScanningDevice);
}

TEST_F(SlowChecks, NoOtherScanStartsWhileThePhoneIsCheckedAndTheScanThenRuns)
{
    // A second start that slipped through leaves the first one's analysis waiting for ever.
    const TimeLimit limit(std::chrono::seconds(30));
    seedHistory(3, "15.4.1");
    bool refused = false;
    bool entriesEnabled = true;
    int before = BrowseModels::Idle;
    scanWithSilentChecks([&] {
        entriesEnabled = scanButton()->isEnabled() || child<History>(m_window.get(), "history")->isEnabled();
        before = browse()->state();
        // Past the disabled entries, a start of its own is refused too.
        refused = !browse()->start(nullptr, true);
        EXPECT_EQ(browse()->state(), before);
        m_phone->setFault(activationService, std::nullopt);
    });
    EXPECT_FALSE(entriesEnabled);
    EXPECT_TRUE(refused);
    EXPECT_TRUE(waitUntil([&] { return browse()->state() == BrowseModels::AllLoaded; }));
    EXPECT_TRUE(scanButton()->isEnabled());
    EXPECT_TRUE(child<History>(m_window.get(), "history")->isEnabled());
}

TEST_F(SlowChecks, HistoryChosenDuringTheChecksIsWhereTheUserStaysAndNoScanStarts)
{
    // Chosen before the checks' box shows: the scan's page came up over the History page once the phone answered.
    const TimeLimit limit(std::chrono::seconds(30));
    const auto usualDelay = DeviceSession::checksBoxDelay;
    DeviceSession::checksBoxDelay = std::chrono::seconds(30);
    MessageBoxResponder boxes;
    auto *pane = child<QListWidget>(m_window.get(), "lstFunc");
    scanWithSilentChecks([&] {
        click(pane->itemWidget(pane->item(1)));
        m_phone->setFault(activationService, std::nullopt);
    });
    DeviceSession::checksBoxDelay = usualDelay;
    EXPECT_TRUE(boxes.messages.isEmpty()) << boxes.messages.join('|').toStdString();
    EXPECT_EQ(pageIndex(), 0);
    EXPECT_EQ(browse()->state(), BrowseModels::Idle);
    EXPECT_TRUE(child<QWidget>(m_window.get(), "nullHistory")->isVisible());
    EXPECT_TRUE(scanButton()->isEnabled());
}

// A second phone whose lockdown is silent from its plug-in on is read on a thread of its own: the first one's
// backup, its cancel and its next scan go on, and the window answers throughout.
TEST_F(MainWindowTest, ASecondPhoneSilentAtPlugInHoldsUpNeitherTheFirstsBackupNorItsCancel)
{
    const TimeLimit limit(std::chrono::seconds(90));
    const std::string served = m_folder.path("served");
    writeSampleBackup(served);
    plugIn(served);
    auto *devLinked = child<QWidget>(m_window.get(), "devLinked");
    ASSERT_TRUE(waitUntil([&] { return devLinked->isVisible(); }));
    const auto scanButton = [&] { return child<QPushButton>(devLinked, "btnScan"); };

    fake_phone::PhoneSettings silentSettings;
    silentSettings.udid = "00008030-00AAAAAAAAAAAAAA";
    silentSettings.backupFolder = served;
    const auto silent = std::make_shared<fake_phone::FakePhone>(silentSettings);
    silent->setFault(fake_phone::lockdownService, ServiceFault::SilentBeforeMessage);
    // The first phone holds its backup at its start, so that it still runs when it is left, however fast the machine.
    const std::vector<fake_phone::BackupStep> usual =
        fake_phone::backupOfFolder(served, fake_phone::PhoneSettings{}.udid);
    std::vector<fake_phone::BackupStep> held{fake_phone::step::Hold{}};
    held.insert(held.end(), usual.begin(), usual.end());
    m_phone->setBackupScript(held);
    const ClickProbe probe;
    Stopwatch clock;
    {
        const MessageBoxResponder boxes;
        click(scanButton());
        ASSERT_EQ(browse()->state(), BrowseModels::ScanningDevice);
        // The simulated daemon takes its time to announce a phone: the window goes on meanwhile, as it would.
        auto attached = std::async(std::launch::async, [&] { m_daemon.attach(silent); });
        ASSERT_TRUE(waitUntil([&] { return attached.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        ASSERT_TRUE(waitUntil([&] { return !silent->requests().names(fake_phone::lockdownService).empty(); }));
        clock.restart();
        click(child<QPushButton>(browse(), "btnRet"));
        ASSERT_TRUE(waitUntil([&] { return browse()->state() != BrowseModels::ScanningDevice; }));
        const Span left = clock.elapsed();
        std::printf("[ case ] leaving a backup while a second phone is silent at plug-in: %s\n", left.text().c_str());
        EXPECT_LT(left.elsewhereMs(), leaveLimitMs) << left.text();
    }
    // The backup that was left ends before the next scan, which then asks for a backup of its own.
    m_phone->setBackupScript(usual);
    m_phone->goOn();
    ASSERT_TRUE(waitUntil(phoneIdle));
    {
        const MessageBoxResponder boxes;
        // Until the phone is asked for a backup of the next scan's own, its page shows no more than its own
        // estimate: nothing of the backup that was left.
        const auto backupsAsked = [&] {
            return std::ranges::count(m_phone->requests().names("com.apple.mobilebackup2"), std::string("Backup"));
        };
        const auto asked = backupsAsked();
        const auto *line = child<QLabel>(child<QWidget>(m_window.get(), "analysis"), "lblTxt1");
        const QRegularExpression percent(QStringLiteral("(\\d+\\.\\d\\d)"));
        double shownBeforeItsBackup = 0;
        QTimer watching;
        QObject::connect(&watching, &QTimer::timeout, [&] {
            if (browse()->state() == BrowseModels::ScanningDevice && backupsAsked() == asked)
                shownBeforeItsBackup =
                    std::max(shownBeforeItsBackup, percent.match(line->text()).captured(1).toDouble());
        });
        watching.start(20);
        clock.restart();
        ASSERT_TRUE(waitUntil([&] {
            if (devLinked->isVisible() && browse()->state() != BrowseModels::ScanningDevice)
                click(scanButton());
            return browse()->state() == BrowseModels::AllLoaded;
        })) << qPrintable(boxes.messages.join('\n'));
        std::printf("[ case ] the next scan beside the silent phone: %lld ms, longest wait for a click %s, "
                    "%.2f %% shown before its own backup\n",
                    static_cast<long long>(clock.elapsed().ms), probe.longestGap.text().c_str(), shownBeforeItsBackup);
        EXPECT_EQ(backupsAsked(), asked + 1);
        EXPECT_LT(shownBeforeItsBackup, firstSecondsEstimate);
    }
    EXPECT_LT(probe.longestGap.ownMs(), answerLimitMs);
}

namespace {

using fake_phone::DaemonFault;

/// When the daemon begins to fail, and what the user does then.
enum class DaemonMoment {
    /// From the press of Scan on: the scan's first connections meet it.
    AtScan,
    /// Once the phone has been asked for its backup: the connections of the backup's end meet it.
    AtBackup,
    /// The user leaves the scan's page while a request waits for the daemon.
    Cancel,
    /// The phone goes while a request waits for the daemon.
    Unplug,
    /// The user quits while a request waits for the daemon.
    Quit,
    /// Once the phone has been asked for its backup, a second phone is plugged in: its requests meet it too.
    SecondPhone,
};

struct DaemonCase {
    const char *request;
    DaemonFault fault;
    DaemonMoment moment;
};

std::string daemonCaseName(const DaemonCase &fault)
{
    static const std::map<DaemonFault, const char *> ways{{DaemonFault::Silent, "IsSilent"},
                                                          {DaemonFault::Drip, "Drips"},
                                                          {DaemonFault::Garbage, "AnswersGarbage"},
                                                          {DaemonFault::HangUp, "HangsUp"},
                                                          {DaemonFault::Late, "AnswersLate"}};
    static const std::map<DaemonMoment, const char *> moments{
        {DaemonMoment::AtScan, "AtScan"},           {DaemonMoment::AtBackup, "OnceTheBackupRuns"},
        {DaemonMoment::Cancel, "AndTheUserLeaves"}, {DaemonMoment::Unplug, "AndThePhoneGoes"},
        {DaemonMoment::Quit, "AndTheUserQuits"},    {DaemonMoment::SecondPhone, "AsASecondPhoneComes"}};
    return std::string(fault.request) + ways.at(fault.fault) + moments.at(fault.moment);
}

std::vector<DaemonCase> allDaemonCases()
{
    std::vector<DaemonCase> cases;
    for (const char *request : {"Connect", "ReadPairRecord"}) {
        for (const DaemonFault fault :
             {DaemonFault::Silent, DaemonFault::Drip, DaemonFault::Garbage, DaemonFault::HangUp, DaemonFault::Late})
            for (const DaemonMoment moment : {DaemonMoment::AtScan, DaemonMoment::AtBackup})
                cases.push_back({request, fault, moment});
        // Only a request that stays unanswered can be waited on when the user or the phone acts.
        for (const DaemonFault fault : {DaemonFault::Silent, DaemonFault::Drip})
            for (const DaemonMoment moment :
                 {DaemonMoment::Cancel, DaemonMoment::Unplug, DaemonMoment::Quit, DaemonMoment::SecondPhone})
                cases.push_back({request, fault, moment});
    }
    // The list of phones is asked for where a phone arrives or a connection of one is found closed.
    for (const DaemonFault fault : {DaemonFault::Silent, DaemonFault::Drip, DaemonFault::Garbage, DaemonFault::HangUp})
        for (const DaemonMoment moment : {DaemonMoment::AtBackup, DaemonMoment::SecondPhone})
            cases.push_back({"ListDevices", fault, moment});
    return cases;
}

/// The daemon's limit for one answer, that of the connection which follows it and of the steps of a small backup.
constexpr qint64 daemonCaseLimitMs = 30'000;

class FailingDaemon : public MainWindowTest, public ::testing::WithParamInterface<DaemonCase>
{
protected:
    [[nodiscard]] QPushButton *scanButton() const
    {
        return child<QPushButton>(child<QWidget>(m_window.get(), "devLinked"), "btnScan");
    }
    [[nodiscard]] long requestsOf(const std::string &request)
    {
        return std::ranges::count(m_daemon.requests().names("usbmuxd"), request);
    }
};

} // namespace

TEST_P(FailingDaemon, TheWindowAnswersTheScanEndsWithinItsLimitAndTheNextScanRuns)
{
    const DaemonCase fault = GetParam();
    const TimeLimit limit(std::chrono::seconds(daemonCaseLimitMs / 1000 + loadedMachineMs / 1000 + 60));
    auto *devLinked = plugInSample();
    ASSERT_TRUE(devLinked->isVisible());

    const bool atBackup = fault.moment == DaemonMoment::AtBackup || fault.moment == DaemonMoment::SecondPhone;
    fake_phone::PhoneSettings secondSettings;
    secondSettings.udid = "00008030-00BBBBBBBBBBBBBB";
    secondSettings.backupFolder = m_folder.path("served");
    std::future<int> secondPlugged;
    QTimer faultAtBackup;
    if (atBackup) {
        // The phone holds its backup at its start until the fault is set, so that the backup's later connections
        // meet it however fast the machine.
        const std::vector<fake_phone::BackupStep> usual =
            fake_phone::backupOfFolder(m_folder.path("served"), fake_phone::PhoneSettings{}.udid);
        std::vector<fake_phone::BackupStep> held{fake_phone::step::Hold{}};
        held.insert(held.end(), usual.begin(), usual.end());
        m_phone->setBackupScript(held);
        QObject::connect(&faultAtBackup, &QTimer::timeout, [&, usual] {
            const std::vector<std::string> names = m_phone->requests().names("com.apple.mobilebackup2");
            if (std::ranges::find(names, "Backup") == names.end())
                return;
            m_daemon.setFault(fault.request, fault.fault);
            faultAtBackup.stop();
            if (fault.moment == DaemonMoment::SecondPhone)
                secondPlugged = std::async(std::launch::async, [&] {
                    return m_daemon.attach(std::make_shared<fake_phone::FakePhone>(secondSettings));
                });
            m_phone->setBackupScript(usual);
            m_phone->goOn();
        });
        faultAtBackup.start(5);
    }
    const long before = requestsOf(fault.request);
    if (!atBackup)
        m_daemon.setFault(fault.request, fault.fault);

    std::optional<Span> ended;
    std::optional<Span> actedAt;
    QString told;
    Span longestGap;
    {
        const ClickProbe probe;
        MessageBoxResponder boxes;
        Stopwatch clock;
        // Scan's press returns only once the checks before the backup have ended, so the user or the phone acts
        // from here, as soon as a request waits for the daemon and there is something to act on.
        QTimer acting;
        QObject::connect(&acting, &QTimer::timeout, [&] {
            if (requestsOf(fault.request) <= before)
                return;
            auto *checksBox = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
            switch (fault.moment) {
            case DaemonMoment::Cancel:
                if (checksBox && checksBox->isVisible())
                    click(checksBox->findChild<QPushButton *>());
                else if (browse()->state() == BrowseModels::ScanningDevice)
                    click(child<QPushButton>(browse(), "btnRet"));
                else
                    return;
                break;
            case DaemonMoment::Unplug: m_daemon.detach(m_phoneId); break;
            case DaemonMoment::Quit: m_window->close(); break;
            default: return;
            }
            actedAt = clock.elapsed();
            acting.stop();
        });
        acting.start(10);
        // Some endings come while Scan's press still waits in its checks: each is timed as it comes.
        const auto shownBox = [&] {
            return !boxes.messages.isEmpty() && browse()->state() != BrowseModels::ScanningDevice;
        };
        const std::map<DaemonMoment, std::function<bool()>> endings{
            {DaemonMoment::AtScan, [&] { return browse()->state() == BrowseModels::AllLoaded || shownBox(); }},
            {DaemonMoment::AtBackup, [&] { return browse()->state() == BrowseModels::AllLoaded || shownBox(); }},
            {DaemonMoment::SecondPhone, [&] { return browse()->state() == BrowseModels::AllLoaded || shownBox(); }},
            {DaemonMoment::Cancel,
             [&] {
                 return actedAt && browse()->state() != BrowseModels::ScanningDevice &&
                        !QApplication::activeModalWidget() && scanButton()->isEnabled();
             }},
            {DaemonMoment::Unplug, [&] { return actedAt && shownBox(); }},
            {DaemonMoment::Quit, [&] { return m_exitCode.has_value(); }},
        };
        QTimer watching;
        QObject::connect(&watching, &QTimer::timeout, [&] {
            if (!ended && endings.at(fault.moment)())
                ended = clock.elapsed();
        });
        watching.start(5);
        click(scanButton());
        ASSERT_TRUE(timeUntil(
            clock, [&] { return ended.has_value(); }, daemonCaseLimitMs))
            << "the scan did not end";
        // A request that waits for the daemon ends at the user's word or the phone's unplug, not at its limit.
        if (fault.moment == DaemonMoment::Cancel || fault.moment == DaemonMoment::Quit ||
            fault.moment == DaemonMoment::Unplug) {
            ASSERT_TRUE(actedAt);
            EXPECT_LE(between(*actedAt, *ended).elsewhereMs(), leaveLimitMs) << between(*actedAt, *ended).text();
        }
        EXPECT_LE(ended->elsewhereMs(), daemonCaseLimitMs) << ended->text();
        if (!boxes.messages.isEmpty())
            told = boxes.messages.front();
        longestGap = probe.longestGap;
    }
    std::printf("[ case ] %s: acted at %s, ended after %s, longest wait for a click %s, %s\n",
                daemonCaseName(fault).c_str(), actedAt ? actedAt->text().c_str() : "-", ended->text().c_str(),
                longestGap.text().c_str(), told.isEmpty() ? "no box" : qPrintable(told.simplified()));
    EXPECT_LT(longestGap.ownMs(), answerLimitMs);
    // The computer's device service did not give the phone's pair record: the phone failed in nothing, and the user
    // is told that it could not be connected, not to look at its space or restart it.
    // So too where it did not make the phone's connections, however it failed them.
    if (std::string_view(fault.request) != "ListDevices" && fault.moment == DaemonMoment::AtScan &&
        fault.fault != DaemonFault::Late) {
        EXPECT_TRUE(told.startsWith(T(cannotConnectText))) << qPrintable(told);
    }
    // A backup whose files have all come is kept, and analysed, where the service then makes none of the phone's
    // connections that would add to its description.
    if (std::string_view(fault.request) == "Connect" && atBackup) {
        EXPECT_TRUE(told.isEmpty()) << qPrintable(told);
    }
    if (fault.moment == DaemonMoment::Quit || fault.moment == DaemonMoment::Unplug)
        return;

    m_daemon.setFault(fault.request, DaemonFault::None);
    if (secondPlugged.valid()) {
        ASSERT_TRUE(
            waitUntil([&] { return secondPlugged.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        m_daemon.detach(secondPlugged.get());
    }
    QStringList boxes;
    EXPECT_TRUE(scannedAgain(browse(), devLinked, boxes)) << qPrintable(boxes.join('\n'));
}

INSTANTIATE_TEST_SUITE_P(EveryRequestWayAndMoment, FailingDaemon, ::testing::ValuesIn(allDaemonCases()),
                         [](const ::testing::TestParamInfo<DaemonCase> &info) { return daemonCaseName(info.param); });
