#include "common/storage_layout.h"
#include "common/translate.h"
#include "ios_device/device/ios_device.h"
#include "ios_device/kestra.h"
#include "platform/device_transport.h"
#include "platform/folder_entries.h"
#include "recovery/history/scan_history_store.h"
#include "recovery/scan/device/device_monitor.h"
#include "recovery/scan/scan_facade.h"
#include "recovery/scan/session/device_session.h"
#include "tests/support/files.h"
#include "tests/support/machine_lateness.h"
#include "tests/support/widgets.h"
#include "tools/fake_phone/plist_value.h"
#include "tools/fake_phone/usbmux_daemon.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>

namespace {

/// What the scan layer told the shell.
struct ShellSide {
    std::mutex mutex;
    std::vector<RefPtr<AppleDevice>> devices;
    std::vector<float> progress;
    std::vector<std::pair<int, std::string>> results;
    std::vector<DeviceSession *> ended;
    int removalsHandled = 0;
    /// Removals told but not yet handled, as by a window that hears of them late.
    std::vector<AppleDevice *> heldRemovals;

    /// Forgets what an earlier test was told: the tests of one process share these reports.
    void clear()
    {
        const std::lock_guard lock(mutex);
        devices.clear();
        progress.clear();
        results.clear();
        ended.clear();
        removalsHandled = 0;
    }

    template <typename Value>
    Value read(Value ShellSide::*field)
    {
        const std::lock_guard lock(mutex);
        return this->*field;
    }
} shell;

void onAdded(AppleDevice *device)
{
    const std::lock_guard lock(shell.mutex);
    shell.devices.emplace_back(device);
}

void onRemoved(AppleDevice *device)
{
    // As the main window does: on the GUI thread, with the monitor's reference.
    QMetaObject::invokeMethod(
        qApp,
        [device] {
            DeviceSession::closeForDevice(device);
            device->decRef();
            const std::lock_guard lock(shell.mutex);
            ++shell.removalsHandled;
        },
        Qt::QueuedConnection);
}

void holdRemoval(AppleDevice *device)
{
    const std::lock_guard lock(shell.mutex);
    shell.heldRemovals.push_back(device);
}

void handleHeldRemovals()
{
    std::vector<AppleDevice *> held;
    {
        const std::lock_guard lock(shell.mutex);
        held = std::exchange(shell.heldRemovals, {});
    }
    for (AppleDevice *device : held) {
        DeviceSession::closeForDevice(device);
        device->decRef();
    }
}

void onProgress(int, float percent, int *)
{
    const std::lock_guard lock(shell.mutex);
    shell.progress.push_back(percent);
}

void onResult(int kind, std::string *message)
{
    const std::lock_guard lock(shell.mutex);
    shell.results.emplace_back(kind, message ? *message : "");
    delete message;
}

void onEnded(int, DeviceSession *session, int)
{
    const std::lock_guard lock(shell.mutex);
    shell.ended.push_back(session);
}

/// The scan layer set up as the shell does it, with a simulated usbmuxd and a history root of its own.
class ScanLayer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("USBMUXD_SOCKET_ADDRESS", ("UNIX:" + m_socket).c_str(), 1);
        m_daemon.start();
        ASSERT_TRUE(setStorageRoot(m_folder.path("history")));
        DeviceSession::discardDelay = std::chrono::milliseconds(10);
        ASSERT_TRUE(scanCheckAppleComponents());
        DeviceUiCallbacks *callbacks = scanDeviceCallbacks();
        *callbacks = {};
        callbacks->onDeviceAdded = &onAdded;
        callbacks->onDeviceRemoved = &onRemoved;
        callbacks->onProgress = &onProgress;
        callbacks->onSessionResult = &onResult;
        callbacks->onSessionEnded = &onEnded;
        shell.clear();
        ASSERT_TRUE(scanStartDeviceMonitor());
    }

    void TearDown() override
    {
        scanShutdown();
        shell.clear();
        // The device library frees its phones on a thread of its own; they must be gone before the process ends.
        EXPECT_TRUE(waitUntil([] { return ios_device_shutdown(); }));
        // A removal reported last leaves its release queued: it must run before the next test or the end.
        QCoreApplication::sendPostedEvents();
    }

    /// Plugs a phone in that serves a small backup, and waits until the layer announced it.
    AppleDevice *plugIn(fake_phone::PhoneSettings settings = {})
    {
        m_folder.write("served/Manifest.db", "catalogue");
        settings.backupFolder = m_folder.path("served");
        m_phone = std::make_shared<fake_phone::FakePhone>(settings);
        m_phoneId = m_daemon.attach(m_phone);
        AppleDevice *device = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            for (const RefPtr<AppleDevice> &listed : shell.read(&ShellSide::devices)) {
                if (listed->info().get("Device UUID") == settings.udid)
                    device = listed.get();
            }
            return device != nullptr;
        }));
        device->historyIndex = 7;
        return device;
    }

    [[nodiscard]] std::string backupOf(int index) const { return historyFolderPath(index) + m_phone->udid() + "/"; }

    [[nodiscard]] long requestsOf(const char *name)
    {
        return std::ranges::count(m_phone->requests().names("com.apple.mobilebackup2"), std::string(name));
    }

    /// A backup of many small files, which the phone holds after `before` steps until the test lets it go on.
    void holdBackupAfter(size_t before)
    {
        const std::string udid = m_phone->udid();
        std::vector<fake_phone::BackupStep> steps(before, fake_phone::step::FreeSpace{});
        steps.push_back(fake_phone::step::Hold{});
        // A cancel counts from the phone's first question for free space on.
        steps.push_back(fake_phone::step::FreeSpace{});
        for (int i = 0; i < 100; ++i)
            steps.push_back(fake_phone::step::Upload{{{"f", udid + "/f" + std::to_string(i), {}, "file", {}, {}}}});
        steps.push_back(fake_phone::step::Final{});
        m_phone->setBackupScript(steps);
    }

    /// Cancels a backup under way while the phone holds it, and opens its session again before the interruption
    /// has been confirmed.
    DeviceSession *reopenWhileInterrupting(AppleDevice *device)
    {
        holdBackupAfter(1);
        DeviceSession *session = scanOpenDeviceSession(device);
        EXPECT_NE(session, nullptr);
        EXPECT_TRUE(waitUntil([&] { return session->state() == SessionBackingUp; }));
        EXPECT_EQ(scanCancelDeviceSession(session), 0);
        EXPECT_EQ(scanOpenDeviceSession(device), session);
        EXPECT_EQ(session->state(), SessionInterrupted);
        return session;
    }

    TempFolder m_folder;
    std::string m_socket = m_folder.path("usbmuxd");
    fake_phone::UsbmuxDaemon m_daemon{m_socket};
    std::shared_ptr<fake_phone::FakePhone> m_phone;
    int m_phoneId = 0;
};

/// Answers the password dialog: checks that the password is hidden, then types `password`, or cancels for none.
ModalResponder passwordAnswer(std::optional<QString> password, int &asked)
{
    return ModalResponder("QInputDialog", [password, &asked](QWidget *widget) {
        auto *dialog = static_cast<QInputDialog *>(widget);
        ++asked;
        EXPECT_EQ(dialog->textEchoMode(), QLineEdit::Password);
        if (!password) {
            dialog->reject();
            return;
        }
        dialog->setTextValue(*password);
        dialog->accept();
    });
}

/// Holds the deletion of the history folder H_7 on `disk`, and sets `deleting` once it has begun.
void hangDeletionOfFolder7(const DiskGate &disk, std::atomic<bool> &deleting)
{
    setRemoveTreeHook([hang = disk.wait(), &deleting](const std::string &path) {
        if (!path.ends_with("/H_7") && !path.ends_with("/H_7/"))
            return;
        deleting = true;
        hang();
    });
}

/// Runs events until a session whose timer runs has ticked that many times.
void waitForTicksOfSessionsStartedBefore(int ticks)
{
    // A timer started after the session's, with the same interval, fires after each of its ticks.
    int fired = 0;
    QTimer later;
    QObject::connect(&later, &QTimer::timeout, [&] { ++fired; });
    later.start(250);
    EXPECT_TRUE(waitUntil([&] { return fired >= ticks; }));
}

} // namespace

TEST_F(ScanLayer, BacksAPhoneUpIntoItsHistoryFolderWithRisingProgress)
{
    AppleDevice *device = plugIn();
    DeviceSession *session = scanOpenDeviceSession(device);
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(waitUntil([] { return !shell.read(&ShellSide::results).empty(); }));
    EXPECT_EQ(shell.read(&ShellSide::results).front(), (std::pair<int, std::string>{1, ""}));
    EXPECT_EQ(readFile(backupOf(7) + "Manifest.db"), "catalogue");
    EXPECT_EQ(session->state(), SessionIdle);
    // The phone's own reports carry the bar past the estimate's ceiling of 45, every one above the last.
    const std::vector<float> progress = shell.read(&ShellSide::progress);
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(std::adjacent_find(progress.begin(), progress.end(), std::greater_equal<>()), progress.end());
    EXPECT_GT(progress.back(), 45.0f);
    EXPECT_LE(progress.back(), 100.0f);
}

TEST_F(ScanLayer, AnEncryptingPhoneGivesUpItsEncryptionOnlyForTheRightPassword)
{
    fake_phone::PhoneSettings settings;
    settings.encryptsBackups = true;
    settings.backupPassword = "密码 1";
    settings.waits.passwordChange = std::chrono::milliseconds(20);
    AppleDevice *device = plugIn(settings);
    MessageBoxResponder boxes;
    int asked = 0;

    {
        // Cancel sends the phone nothing.
        const ModalResponder answer = passwordAnswer(std::nullopt, asked);
        EXPECT_EQ(scanOpenDeviceSession(device), nullptr);
        const auto names = m_phone->requests().names("com.apple.mobilebackup2");
        EXPECT_EQ(std::ranges::count(names, std::string("ChangePassword")), 0);
    }
    {
        const ModalResponder answer = passwordAnswer(QStringLiteral("wrong"), asked);
        EXPECT_EQ(scanOpenDeviceSession(device), nullptr);
        EXPECT_TRUE(m_phone->encryptsBackups());
    }
    EXPECT_EQ(boxes.messages, (QStringList{T("解密失败，操作已取消。"), T("解密失败，操作已取消。")}));

    {
        // A password that is not ASCII reaches the phone whole.
        const ModalResponder answer = passwordAnswer(QStringLiteral("密码 1"), asked);
        ASSERT_NE(scanOpenDeviceSession(device), nullptr);
    }
    EXPECT_EQ(asked, 3);
    EXPECT_FALSE(m_phone->encryptsBackups());
    ASSERT_TRUE(waitUntil([] { return !shell.read(&ShellSide::results).empty(); }));
    EXPECT_EQ(shell.read(&ShellSide::results).front().first, 1);
    EXPECT_EQ(readFile(backupOf(7) + "Manifest.db"), "catalogue");
}

// The password box is the program's own: its buttons speak the user's language, as the rest of the window does.
TEST_F(ScanLayer, ThePasswordBoxSpeaksTheUsersLanguage)
{
    fake_phone::PhoneSettings settings;
    settings.encryptsBackups = true;
    settings.backupPassword = "right";
    AppleDevice *device = plugIn(settings);
    MessageBoxResponder boxes;
    for (const LanguageType language : {LanguageType::ChineseSimplified, LanguageType::German}) {
        useLanguage(language);
        QStringList buttons;
        {
            const ModalResponder answer("QInputDialog", [&](QWidget *dialog) {
                for (const QAbstractButton *button : dialog->findChildren<QAbstractButton *>())
                    buttons << button->text();
                static_cast<QDialog *>(dialog)->reject();
            });
            EXPECT_EQ(scanOpenDeviceSession(device), nullptr);
        }
        buttons.sort();
        QStringList expected{T("确定"), T("取消")};
        expected.sort();
        EXPECT_EQ(buttons, expected);
    }
    useLanguage(LanguageType::English);
}

TEST_F(ScanLayer, APhoneThatSaysItStoppedEncryptingButGoesOnIsNotBackedUp)
{
    fake_phone::PhoneSettings settings;
    settings.encryptsBackups = true;
    settings.keepsEncrypting = true;
    settings.backupPassword = "right";
    AppleDevice *device = plugIn(settings);
    MessageBoxResponder boxes;
    int asked = 0;
    const ModalResponder answer = passwordAnswer(QStringLiteral("right"), asked);
    EXPECT_EQ(scanOpenDeviceSession(device), nullptr);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(boxes.messages, QStringList(T("解密失败，操作已取消。")));
    EXPECT_EQ(requestsOf("ChangePassword"), 1);
    EXPECT_EQ(requestsOf("Backup"), 0);
}

// The phone may wait for its owner while it switches its encryption off, but not for ever, and the user may stop
// waiting: a phone that gave no answer is not told a wrong password.
TEST_F(ScanLayer, APhoneSilentWhileItsEncryptionIsSwitchedOffIsToldAsSilentAndTheWaitCanBeLeft)
{
    fake_phone::PhoneSettings settings;
    settings.encryptsBackups = true;
    settings.backupPassword = "right";
    AppleDevice *device = plugIn(settings);
    const channel_timing usualTiming = CIOSCDevice::service_timing;
    const auto usualLimit = DeviceSession::encryptionChangeLimit;
    MessageBoxResponder boxes;
    int asked = 0;
    const ModalResponder answer = passwordAnswer(QStringLiteral("right"), asked);
    m_phone->setFault("com.apple.mobilebackup2", fake_phone::ServiceFault::SilentBeforeMessage);
    const auto openedSilently = [&] {
        const DeviceSession *session = scanOpenDeviceSession(device);
        // The change on a silent phone ends at its own limit before the next one is tried.
        EXPECT_TRUE(waitUntil([&] {
            bool running = true;
            return ios_device_backup_is_running(device->handle(), &running) == 0 && !running;
        }));
        return session;
    };

    // The phone's service gives up on its own.
    CIOSCDevice::service_timing.stall_limit = std::chrono::seconds(1);
    EXPECT_EQ(openedSilently(), nullptr);
    // The phone's service would wait longer than the session does.
    CIOSCDevice::service_timing.stall_limit = std::chrono::seconds(3);
    DeviceSession::encryptionChangeLimit = std::chrono::milliseconds(500);
    EXPECT_EQ(openedSilently(), nullptr);
    const QString unanswered = T("无法获取设备状态，建议关闭程序并重新连接设备，稍后再试。");
    EXPECT_EQ(boxes.messages, (QStringList{unanswered, unanswered}));

    // The user leaves the wait: nothing more is said.
    DeviceSession::encryptionChangeLimit = std::chrono::minutes(5);
    {
        const ModalResponder leave("QProgressDialog", [](QWidget *box) { static_cast<QDialog *>(box)->reject(); });
        EXPECT_EQ(openedSilently(), nullptr);
    }
    EXPECT_EQ(boxes.messages.size(), 2);
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(m_phone->encryptsBackups());
    CIOSCDevice::service_timing = usualTiming;
    DeviceSession::encryptionChangeLimit = usualLimit;
}

namespace {

// A Scan of the phone ends with the box of a phone that cannot be connected.
void expectToldItCannotBeConnected(AppleDevice *device)
{
    MessageBoxResponder boxes;
    EXPECT_EQ(scanOpenDeviceSession(device), nullptr);
    EXPECT_EQ(boxes.messages, QStringList(T("无法连接设备，建议关闭程序并重新拔插设备，稍后再试。")));
}

// A Scan of the phone opens its session with no box.
void expectItsSessionOpens(AppleDevice *device)
{
    MessageBoxResponder boxes;
    DeviceSession *session = scanOpenDeviceSession(device);
    EXPECT_NE(session, nullptr);
    EXPECT_TRUE(boxes.messages.isEmpty()) << boxes.messages.join(' ').toStdString();
    if (session) {
        EXPECT_EQ(scanCancelDeviceSession(session), 0);
    }
}

} // namespace

// A phone that the computer's device service does not connect is told as one that cannot be connected, not as one
// whose state cannot be read; it is backed up once the service answers again.
TEST_F(ScanLayer, APhoneTheDeviceServiceDoesNotConnectIsToldAsOneThatCannotBeConnected)
{
    const auto usualDaemonLimit = transport::daemonReplyLimit;
    const auto usualWindow = CIOSCDevice::connect_retry_window;
    AppleDevice *device = plugIn();
    transport::daemonReplyLimit = std::chrono::milliseconds(500);
    CIOSCDevice::connect_retry_window = std::chrono::milliseconds(0);
    m_daemon.setFault("ReadPairRecord", fake_phone::DaemonFault::Silent);
    // The session's checks connect a phone that is not connected.
    EXPECT_NE(ios_device_connect(device->handle()), 0);
    expectToldItCannotBeConnected(device);
    m_daemon.setFault("ReadPairRecord", fake_phone::DaemonFault::None);
    transport::daemonReplyLimit = usualDaemonLimit;
    CIOSCDevice::connect_retry_window = usualWindow;
    expectItsSessionOpens(device);
}

// A phone already connected whose later connections the computer's device service does not make, silent or dripping
// past its limit, is told at Scan as one that cannot be connected, and is backed up once the service answers again.
TEST_F(ScanLayer, AConnectedPhoneWhoseConnectionsTheDeviceServiceDoesNotMakeIsToldAsOneThatCannotBeConnected)
{
    const auto usualDaemonLimit = transport::daemonReplyLimit;
    AppleDevice *device = plugIn();
    transport::daemonReplyLimit = std::chrono::milliseconds(500);
    for (const fake_phone::DaemonFault fault : {fake_phone::DaemonFault::Silent, fake_phone::DaemonFault::Drip}) {
        SCOPED_TRACE(static_cast<int>(fault));
        m_daemon.setFault("Connect", fault);
        expectToldItCannotBeConnected(device);
    }
    m_daemon.setFault("Connect", fake_phone::DaemonFault::None);
    transport::daemonReplyLimit = usualDaemonLimit;
    expectItsSessionOpens(device);
}

// Each Scan's box tells why its own checks failed: a phone that falls silent after a Scan that the device service
// failed is told as one whose state cannot be read, and the device service's failure again where it fails again.
TEST_F(ScanLayer, EachScansBoxTellsTheFailureOfItsOwnChecks)
{
    const auto usualDaemonLimit = transport::daemonReplyLimit;
    const auto usualReplyLimit = transport::lockdownReplyLimit;
    AppleDevice *device = plugIn();
    transport::daemonReplyLimit = std::chrono::milliseconds(500);
    transport::lockdownReplyLimit = std::chrono::seconds(1);
    m_daemon.setFault("Connect", fake_phone::DaemonFault::Silent);
    expectToldItCannotBeConnected(device);
    m_daemon.setFault("Connect", fake_phone::DaemonFault::None);
    m_phone->setFault(fake_phone::lockdownService, fake_phone::ServiceFault::SilentBeforeMessage);
    {
        MessageBoxResponder boxes;
        EXPECT_EQ(scanOpenDeviceSession(device), nullptr);
        EXPECT_EQ(boxes.messages, QStringList(T("无法获取设备状态，建议关闭程序并重新连接设备，稍后再试。")));
    }
    m_phone->setFault(fake_phone::lockdownService, std::nullopt);
    m_daemon.setFault("Connect", fake_phone::DaemonFault::Silent);
    expectToldItCannotBeConnected(device);
    m_daemon.setFault("Connect", fake_phone::DaemonFault::None);
    transport::daemonReplyLimit = usualDaemonLimit;
    transport::lockdownReplyLimit = usualReplyLimit;
    expectItsSessionOpens(device);
}

TEST_F(ScanLayer, APhoneThatCannotBeBackedUpSaysWhy)
{
    struct Case {
        const char *name;
        const char *udid;
        std::function<void(fake_phone::PhoneSettings &)> setUp;
        const char *message;
    };
    const Case cases[] = {
        {"untrusted", "00008030-0000000000000001", [](auto &phone) { phone.trusted = false; },
         "未信任连接的计算机，请在设备上授权后再试。"},
        {"unactivated", "00008030-0000000000000002", [](auto &phone) { phone.activationState = "Unactivated"; },
         "您的手机处于未激活状态，请激活后再进行扫描操作！"},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        fake_phone::PhoneSettings settings;
        settings.udid = test.udid;
        test.setUp(settings);
        AppleDevice *device = plugIn(settings);
        MessageBoxResponder boxes;
        EXPECT_EQ(scanOpenDeviceSession(device), nullptr);
        EXPECT_EQ(boxes.messages, QStringList(T(test.message)));
        // The session stays unstarted, and the next attempt checks again.
        EXPECT_EQ(scanOpenDeviceSession(device), nullptr);
        EXPECT_EQ(boxes.messages.size(), 2);
        const int removals = shell.read(&ShellSide::removalsHandled);
        m_daemon.detach(m_phoneId);
        // The monitor's reference goes with the removal, as the main window releases it.
        EXPECT_TRUE(waitUntil([&] { return shell.read(&ShellSide::removalsHandled) > removals; }));
    }
    EXPECT_EQ(scanCancelDeviceSession(nullptr), 0);
    EXPECT_EQ(scanCancelDeviceSession(reinterpret_cast<DeviceSession *>(&shell)), 0);
}

// The phone goes as a check asks it, and the window hears of it only once the checks have ended: the box says that
// the phone went, as where the window heard first, not that its state cannot be read.
TEST_F(ScanLayer, ChecksThatAnUnplugCutsShortSayThePhoneWentWhereTheWindowHearsOfItAfterThem)
{
    struct Check {
        const char *channel;
        const char *request;
        const char *key;
    };
    const Check checks[] = {
        {fake_phone::lockdownService, "GetValue", "SerialNumber"},
        {"com.apple.mobileactivationd", "GetActivationStateRequest", nullptr},
        {fake_phone::lockdownService, "GetValue", "WillEncrypt"},
        {"com.apple.mobilebackup2", "ChangePassword", nullptr},
    };
    const QString went =
        T("发现正在扫描的设备已断开，当前扫描已终止。") + "\n" + T("请重新插拔设备，或尝试更换数据线后再进行扫描。");
    fake_phone::PhoneSettings settings;
    settings.encryptsBackups = true;
    settings.backupPassword = "right";
    plugIn(settings);
    int asked = 0;
    const ModalResponder answer = passwordAnswer(QStringLiteral("right"), asked);
    for (const Check &check : checks) {
        SCOPED_TRACE(check.key ? check.key : check.request);
        if (check.channel != checks[0].channel || check.key != checks[0].key)
            m_phoneId = m_daemon.attach(m_phone);
        AppleDevice *device = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            const auto listed = shell.read(&ShellSide::devices);
            device = listed.empty() ? nullptr : listed.back().get();
            return device != nullptr;
        }));
        scanDeviceCallbacks()->onDeviceRemoved = &holdRemoval;
        std::atomic<bool> unplugged = false;
        m_phone->requests().watch([&, phoneId = m_phoneId](const fake_phone::Request &request) {
            if (unplugged || request.channel != check.channel || request.name != check.request ||
                (check.key && fake_phone::stringAt(request.body.get(), "Key") != check.key))
                return;
            unplugged = true;
            m_daemon.detach(phoneId);
        });
        MessageBoxResponder boxes;
        EXPECT_EQ(scanOpenDeviceSession(device), nullptr);
        EXPECT_TRUE(unplugged);
        EXPECT_EQ(boxes.messages, QStringList{went});
        m_phone->requests().watch(nullptr);
        ASSERT_TRUE(waitUntil([] { return !shell.read(&ShellSide::heldRemovals).empty(); }));
        handleHeldRemovals();
        scanDeviceCallbacks()->onDeviceRemoved = &onRemoved;
        shell.clear();
    }
}

TEST_F(ScanLayer, AnUnpluggedBackupLeavesNoFolderAndEndsItsSession)
{
    AppleDevice *device = plugIn();
    const std::string udid = m_phone->udid();
    m_phone->setBackupScript(
        {fake_phone::step::Upload{{{"big", udid + "/big", {}, std::string(300'000, 'y'), {}, fake_phone::Cut::Unplug}}},
         fake_phone::step::Final{}});
    DeviceSession *session = scanOpenDeviceSession(device);
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(waitUntil([] { return !shell.read(&ShellSide::ended).empty(); }));
    EXPECT_EQ(shell.read(&ShellSide::ended).front(), session);
    EXPECT_EQ(session->state(), SessionClosed);
    EXPECT_FALSE(std::filesystem::exists(historyFolderPath(7)));
    EXPECT_TRUE(shell.read(&ShellSide::results).empty());
    // Cancelling it now is harmless; destroying it twice too.
    EXPECT_EQ(scanCancelDeviceSession(session), 0);
    DeviceSession::destroy(session);
    EXPECT_EQ(scanCancelDeviceSession(session), 0);
    DeviceSession::destroy(session);
}

TEST_F(ScanLayer, ACancelledBackupDeletesTheFolderItStartedInEvenAfterTheRootMoved)
{
    AppleDevice *device = plugIn();
    const std::string udid = m_phone->udid();
    // Many small steps: the cancel lands between two of them, or the backup finishes first; either way it did not
    // finish for the user.
    std::vector<fake_phone::BackupStep> steps;
    for (int i = 0; i < 200; ++i)
        steps.push_back(fake_phone::step::Upload{{{"f", udid + "/f" + std::to_string(i), {}, "file", {}, {}}}});
    steps.push_back(fake_phone::step::Final{});
    m_phone->setBackupScript(steps);
    DeviceSession *session = scanOpenDeviceSession(device);
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(waitUntil([&] { return session->state() == SessionBackingUp; }));
    const std::string started = historyFolderPath(7);
    ASSERT_TRUE(std::filesystem::exists(started));

    EXPECT_EQ(scanCancelDeviceSession(session), 0);
    EXPECT_EQ(session->state(), SessionInterrupting);
    ASSERT_TRUE(setStorageRoot(m_folder.path("moved")));
    const std::string other = m_folder.write("moved/H_7/kept", "kept");

    ASSERT_TRUE(waitUntil([&] { return session->state() == SessionIdle && !std::filesystem::exists(started); }));
    EXPECT_EQ(readFile(other), "kept");
    EXPECT_TRUE(shell.read(&ShellSide::results).empty());
}

TEST(BackupEstimate, RisesSteeplyThenSlowlyAndHoldsAtItsCeiling)
{
    const std::pair<float, float> points[] = {{15, 1.84f},   {60, 3.67f},    {900, 14.05f},
                                              {3600, 27.0f}, {18000, 45.0f}, {40000, 45.0f}};
    for (const auto &[seconds, percent] : points)
        EXPECT_NEAR(DeviceSession::estimateAt(seconds), percent, 0.01f) << seconds;
}

TEST(ScanComponents, WithoutThePhoneDaemonTheMissingComponentsBoxSaysSo)
{
    const TempFolder folder;
    const char *address = std::getenv("USBMUXD_SOCKET_ADDRESS");
    const std::string savedAddress = address ? address : "";
    unsetenv("USBMUXD_SOCKET_ADDRESS");
    transport::setMultiplexerFiles({folder.path("usbmuxd"), folder.path("sbin/usbmuxd")});
    MessageBoxResponder boxes;
    EXPECT_FALSE(scanCheckAppleComponents());
    ASSERT_EQ(boxes.messages.size(), 1);
    EXPECT_TRUE(boxes.messages[0].contains("usbmuxd")) << boxes.messages[0].toStdString();
    EXPECT_TRUE(boxes.messages[0].startsWith(T("iTunes组件验证失败"))) << boxes.messages[0].toStdString();

    transport::setMultiplexerFiles({"/var/run/usbmuxd", "/usr/sbin/usbmuxd"});
    if (!savedAddress.empty())
        setenv("USBMUXD_SOCKET_ADDRESS", savedAddress.c_str(), 1);
}

TEST_F(ScanLayer, ACancelBeforeAnyRealProgressStopsTheBackupAtItsFirstReport)
{
    AppleDevice *device = plugIn();
    holdBackupAfter(0);
    DeviceSession *session = scanOpenDeviceSession(device);
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(session->state(), SessionBackupStarted);
    const std::string started = historyFolderPath(7);
    EXPECT_EQ(scanCancelDeviceSession(session), 0);
    EXPECT_EQ(session->state(), SessionCancelPending);
    // Cancelling again changes nothing: the backup is stopped once it first reports.
    EXPECT_EQ(scanCancelDeviceSession(session), 0);
    EXPECT_EQ(session->state(), SessionCancelPending);

    m_phone->goOn();
    ASSERT_TRUE(waitUntil([&] { return session->state() == SessionIdle && !std::filesystem::exists(started); }));
    // Stopped at the phone's first request, not run to its end.
    EXPECT_LT(requestsOf("DLMessageStatusResponse"), 10);
    EXPECT_TRUE(shell.read(&ShellSide::results).empty());
}

// A backup service that stays silent, or drips, before the phone asks for free space gives no report that the cancel
// could wait for: the cancel reaches the device library at once, the backup ends within two seconds, and the next
// scan runs a backup of its own.
TEST_F(ScanLayer, ACancelEndsABackupWhosePhoneIsSilentOrDripsBeforeItsFirstRequest)
{
    AppleDevice *device = plugIn();
    const std::pair<const char *, fake_phone::ServiceFault> faults[] = {
        {"silent", fake_phone::ServiceFault::SilentBeforeMessage}, {"dripping", fake_phone::ServiceFault::Drip}};
    for (const auto &[name, fault] : faults) {
        SCOPED_TRACE(name);
        m_phone->setFault("com.apple.mobilebackup2", fault);
        DeviceSession *session = scanOpenDeviceSession(device);
        ASSERT_NE(session, nullptr);
        ASSERT_TRUE(waitUntil([&] {
            const std::vector<std::string> names = m_phone->requests().names("com.apple.mobilebackup2");
            return !names.empty() && names.back() == "fault";
        }));
        const std::string started = historyFolderPath(7);
        Stopwatch took;
        EXPECT_EQ(scanCancelDeviceSession(session), 0);
        ASSERT_TRUE(waitUntil([&] { return session->state() == SessionIdle; }));
        // The backup's worker and the phone are kept from a processor as the reference thread is.
        const Span span = took.elapsed();
        EXPECT_LT(span.elsewhereMs(), 2'000) << span.text();
        std::printf("cancel of a backup whose phone is %s before its first request: %s\n", name, span.text().c_str());
        // Its folder goes once the disk has removed it, which a disk that other work keeps busy takes seconds to.
        EXPECT_TRUE(waitUntil([&] { return !std::filesystem::exists(started); }));
        std::printf("  its folder gone after %lld ms\n", static_cast<long long>(took.elapsed().ms));
        EXPECT_TRUE(waitUntil([&] {
            bool running = true;
            return ios_device_backup_is_running(device->handle(), &running) == 0 && !running;
        }));
        m_phone->setFault("com.apple.mobilebackup2", std::nullopt);
    }
    EXPECT_TRUE(shell.read(&ShellSide::results).empty());
    ASSERT_NE(scanOpenDeviceSession(device), nullptr);
    ASSERT_TRUE(waitUntil([] { return !shell.read(&ShellSide::results).empty(); }));
    EXPECT_EQ(shell.read(&ShellSide::results).front().first, 1);
}

// The cancel before real progress has already reached the device library, so a scan asked for again meanwhile
// cannot take that backup back: it waits for its end and then runs one of its own, into its own folder.
TEST_F(ScanLayer, AScanAskedForAgainBeforeACancelledBackupEndsRunsABackupOfItsOwn)
{
    AppleDevice *device = plugIn();
    holdBackupAfter(0);
    DeviceSession *session = scanOpenDeviceSession(device);
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(session->state(), SessionBackupStarted);
    const std::string cancelled = historyFolderPath(7);
    EXPECT_EQ(scanCancelDeviceSession(session), 0);
    device->historyIndex = 8;
    EXPECT_EQ(scanOpenDeviceSession(device), session);
    EXPECT_EQ(session->state(), SessionInterrupted);

    ASSERT_TRUE(waitUntil([&] {
        m_phone->goOn();
        return !shell.read(&ShellSide::results).empty();
    }));
    EXPECT_EQ(shell.read(&ShellSide::results), (std::vector<std::pair<int, std::string>>{{1, ""}}));
    EXPECT_EQ(requestsOf("Backup"), 2);
    EXPECT_TRUE(std::filesystem::exists(backupOf(8) + "Info.plist"));
    EXPECT_TRUE(waitUntil([&] { return !std::filesystem::exists(cancelled); }));
    EXPECT_TRUE(std::filesystem::exists(backupOf(8) + "Info.plist"));
}

// Opened again with the same history index, the session backs up into the folder of the backup it interrupted: the
// deletion of that backup's folder, which comes later, leaves it to the new one.
TEST_F(ScanLayer, ABackupResumedIntoTheFolderOfTheInterruptedOneKeepsIt)
{
    DeviceSession::discardDelay = std::chrono::milliseconds(500);
    std::atomic<int> removals = 0;
    setRemoveTreeHook([&removals](const std::string &path) {
        if (path.ends_with("/H_7") || path.ends_with("/H_7/"))
            ++removals;
    });
    AppleDevice *device = plugIn();
    DeviceSession *session = reopenWhileInterrupting(device);
    ASSERT_TRUE(waitUntil([&] {
        m_phone->goOn();
        return !shell.read(&ShellSide::results).empty();
    }));
    EXPECT_EQ(shell.read(&ShellSide::results), (std::vector<std::pair<int, std::string>>{{1, ""}}));
    EXPECT_EQ(requestsOf("Backup"), 2);
    // Long past the interrupted backup's delay.
    Stopwatch clock;
    EXPECT_TRUE(waitUntil([&] { return clock.elapsed().ms > 4 * DeviceSession::discardDelay.count(); }));
    EXPECT_EQ(removals, 0);
    EXPECT_TRUE(std::filesystem::exists(backupOf(7) + "Info.plist"));
    EXPECT_EQ(session->state(), SessionIdle);
    setRemoveTreeHook({});
    DeviceSession::discardDelay = std::chrono::milliseconds(10);
}

// A scan asked for again into the folder whose cancelled backup the disk is still deleting waits for the deletion,
// and then backs up into it: the deletion takes nothing of the new backup.
TEST_F(ScanLayer, AScanIntoTheFolderOfACancelledBackupBeingDeletedWaitsForTheDeletion)
{
    DiskGate disk;
    std::atomic<bool> deleting = false;
    hangDeletionOfFolder7(disk, deleting);
    AppleDevice *device = plugIn();
    holdBackupAfter(1);
    DeviceSession *session = scanOpenDeviceSession(device);
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(waitUntil([&] { return session->state() == SessionBackingUp; }));
    EXPECT_EQ(scanCancelDeviceSession(session), 0);
    ASSERT_TRUE(waitUntil([&] {
        m_phone->goOn();
        return deleting.load();
    }));
    ASSERT_TRUE(waitUntil([&] { return session->state() == SessionIdle; }));

    m_phone->setBackupScript({fake_phone::step::Final{}});
    EXPECT_EQ(scanOpenDeviceSession(device), session);
    waitForTicksOfSessionsStartedBefore(8);
    EXPECT_EQ(requestsOf("Backup"), 1);
    disk.open();
    setRemoveTreeHook({});
    ASSERT_TRUE(waitUntil([&] { return !shell.read(&ShellSide::results).empty(); }));
    EXPECT_EQ(shell.read(&ShellSide::results).back(), (std::pair<int, std::string>{1, ""}));
    EXPECT_EQ(requestsOf("Backup"), 2);
    EXPECT_TRUE(std::filesystem::exists(backupOf(7) + "Info.plist"));
}

TEST_F(ScanLayer, ACancelOfAReopenedInterruptedBackupStartsNoNewOne)
{
    AppleDevice *device = plugIn();
    DeviceSession *session = reopenWhileInterrupting(device);
    const std::string started = historyFolderPath(7);
    EXPECT_EQ(scanCancelDeviceSession(session), 0);
    EXPECT_EQ(session->state(), SessionInterrupting);

    EXPECT_TRUE(waitUntil([&] { return session->state() == SessionIdle && !std::filesystem::exists(started); }));
    EXPECT_EQ(requestsOf("Backup"), 1);
    EXPECT_TRUE(shell.read(&ShellSide::results).empty());
    m_phone->goOn();
}

TEST_F(ScanLayer, ACancelWhileABackupIsAboutToResumeKeepsItFromStarting)
{
    AppleDevice *device = plugIn();
    DeviceSession *session = reopenWhileInterrupting(device);
    // Without the event loop, no tick of the session can start the new backup meanwhile.
    for (int looks = 0; session->state() != SessionResuming && looks < 5000; ++looks)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(session->state(), SessionResuming);
    EXPECT_EQ(scanCancelDeviceSession(session), 0);

    waitForTicksOfSessionsStartedBefore(2);
    EXPECT_EQ(session->state(), SessionResuming);
    EXPECT_EQ(requestsOf("Backup"), 1);
    m_phone->goOn();
}

TEST_F(ScanLayer, ABackupThatFailsAfterItsCancelIsDiscardedLikeOneThatFinished)
{
    struct Case {
        const char *name;
        const char *udid;
        /// Opened again before the failure: the cancelled backup gives way to a new one.
        bool reopened;
    };
    const Case cases[] = {
        {"cancelled", "00008030-0000000000000011", false},
        {"cancelled and opened again", "00008030-0000000000000012", true},
    };
    const std::chrono::milliseconds usualLimit = transport::afcReplyLimit;
    transport::afcReplyLimit = std::chrono::seconds(1);
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        fake_phone::PhoneSettings settings;
        settings.udid = test.udid;
        AppleDevice *device = plugIn(settings);
        holdBackupAfter(1);
        DeviceSession *session = scanOpenDeviceSession(device);
        ASSERT_NE(session, nullptr);
        ASSERT_TRUE(waitUntil([&] { return session->state() == SessionBackingUp; }));
        const std::string started = historyFolderPath(7);
        // The backup's worker waits on a silent file service, where it cannot see the cancel; it fails instead.
        m_phone->setFault("com.apple.afc", fake_phone::ServiceFault::SilentBeforeMessage);
        m_phone->goOn();
        ASSERT_TRUE(waitUntil([&] {
            const std::vector<std::string> names = m_phone->requests().names("com.apple.afc");
            return !names.empty() && names.back() == "fault";
        }));
        EXPECT_EQ(scanCancelDeviceSession(session), 0);
        if (test.reopened) {
            EXPECT_EQ(scanOpenDeviceSession(device), session);
            m_phone->setFault("com.apple.afc", std::nullopt);
            EXPECT_TRUE(waitUntil([&] { return requestsOf("Backup") == 2; }));
            EXPECT_TRUE(waitUntil([&] {
                m_phone->goOn();
                return !shell.read(&ShellSide::results).empty();
            }));
            EXPECT_EQ(shell.read(&ShellSide::results), (std::vector<std::pair<int, std::string>>{{1, ""}}));
        } else {
            EXPECT_TRUE(
                waitUntil([&] { return session->state() == SessionIdle && !std::filesystem::exists(started); }));
            EXPECT_TRUE(shell.read(&ShellSide::results).empty());
            m_phone->setFault("com.apple.afc", std::nullopt);
        }
        {
            const std::lock_guard lock(shell.mutex);
            shell.results.clear();
        }
        const int removals = shell.read(&ShellSide::removalsHandled);
        m_daemon.detach(m_phoneId);
        EXPECT_TRUE(waitUntil([&] { return shell.read(&ShellSide::removalsHandled) > removals; }));
    }
    transport::afcReplyLimit = usualLimit;
}

TEST_F(ScanLayer, AStartRefusedWhileAnotherBackupRunsIsTriedAgainOnItsOwn)
{
    AppleDevice *device = plugIn();
    holdBackupAfter(0);
    // A backup that the session did not start still runs on the phone, so the session's own start is refused.
    const std::string other = m_folder.path("other");
    std::filesystem::create_directories(other);
    const auto ignore = [](double, int, int, const char *, void *) {};
    ASSERT_EQ(ios_device_backup_start(device->handle(), "", other.c_str(), 1, nullptr, ignore), 0);
    DeviceSession *session = scanOpenDeviceSession(device);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->state(), SessionStarting);
    // While its start waits, the session shows no progress: none of it would be its own.
    waitForTicksOfSessionsStartedBefore(4);
    EXPECT_EQ(session->state(), SessionStarting);
    EXPECT_TRUE(shell.read(&ShellSide::progress).empty());

    m_phone->goOn();
    EXPECT_TRUE(waitUntil([&] { return requestsOf("Backup") == 2; }));
    EXPECT_NE(session->state(), SessionStarting);
    EXPECT_EQ(scanCancelDeviceSession(session), 0);
    EXPECT_TRUE(waitUntil([&] {
        m_phone->goOn();
        return session->state() == SessionIdle;
    }));
}

// The phone unplugged during a backup and plugged in again while the disk holds the deletion of that backup's folder:
// it is announced again and backs up into its new folder, whatever the disk does with the old one.
TEST_F(ScanLayer, APhonePluggedInAgainWhileTheDiskHoldsItsUnpluggedBackupsFolderBacksUpAgain)
{
    AppleDevice *device = plugIn();
    const std::string oldFolder = historyFolderPath(7);
    DiskGate disk;
    setRemoveTreeHook([hang = disk.wait()](const std::string &path) {
        if (path.ends_with("/H_7") || path.ends_with("/H_7/"))
            hang();
    });
    holdBackupAfter(1);
    DeviceSession *session = scanOpenDeviceSession(device);
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(waitUntil([&] { return session->state() == SessionBackingUp; }));
    const int removals = shell.read(&ShellSide::removalsHandled);
    m_daemon.detach(m_phoneId);
    ASSERT_TRUE(waitUntil([&] { return shell.read(&ShellSide::removalsHandled) > removals; }));
    {
        const std::lock_guard lock(shell.mutex);
        shell.devices.clear();
    }

    // The same phone comes back.
    m_phoneId = m_daemon.attach(m_phone);
    AppleDevice *again = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        const std::vector<RefPtr<AppleDevice>> listed = shell.read(&ShellSide::devices);
        again = listed.empty() ? nullptr : listed.back().get();
        return again != nullptr;
    }));
    again->historyIndex = 8;
    m_phone->setBackupScript({fake_phone::step::Final{}});
    {
        MessageBoxResponder boxes;
        ASSERT_NE(scanOpenDeviceSession(again), nullptr) << boxes.messages.join(QChar(u'|')).toStdString();
    }
    EXPECT_TRUE(waitUntil([&] { return !shell.read(&ShellSide::results).empty(); }));
    EXPECT_EQ(shell.read(&ShellSide::results), (std::vector<std::pair<int, std::string>>{{1, ""}}));
    EXPECT_TRUE(std::filesystem::exists(oldFolder));
    EXPECT_TRUE(std::filesystem::exists(backupOf(8) + "Info.plist"));

    // The unplugged session ends once its folder is gone.
    EXPECT_TRUE(shell.read(&ShellSide::ended).empty());
    disk.open();
    setRemoveTreeHook({});
    EXPECT_TRUE(waitUntil([&] { return !shell.read(&ShellSide::ended).empty(); }));
    EXPECT_FALSE(std::filesystem::exists(oldFolder));
    EXPECT_EQ(shell.read(&ShellSide::ended), std::vector<DeviceSession *>{session});
    DeviceSession::destroy(session);
}

// The program closed while the disk holds the deletion of an unplugged backup's folder: the deletion ends once the
// disk lets it, and what it tells then reaches nothing that closing freed.
TEST_F(ScanLayer, AProgramClosedWhileTheDiskHoldsAnUnpluggedBackupsDeletionEndsItSafely)
{
    AppleDevice *device = plugIn();
    const std::string oldFolder = historyFolderPath(7);
    DiskGate disk;
    std::atomic<bool> deleting = false;
    hangDeletionOfFolder7(disk, deleting);
    holdBackupAfter(1);
    DeviceSession *session = scanOpenDeviceSession(device);
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(waitUntil([&] { return session->state() == SessionBackingUp; }));
    m_daemon.detach(m_phoneId);
    ASSERT_TRUE(waitUntil([&] { return deleting.load(); }));
    {
        const std::lock_guard lock(shell.mutex);
        shell.devices.clear();
    }

    // The end waits for the deletion only for a while.
    const auto usualLimit = DeviceSession::discardsEndLimit;
    DeviceSession::discardsEndLimit = std::chrono::milliseconds(500);
    scanShutdown();
    DeviceSession::discardsEndLimit = usualLimit;
    disk.open();
    setRemoveTreeHook({});
    // The deletion ends, and then tells the session's end.
    EXPECT_TRUE(waitUntil([&] { return !std::filesystem::exists(oldFolder); }));
    EXPECT_TRUE(waitUntil([&] { return !shell.read(&ShellSide::ended).empty(); }));
}

// The program closed before an unplugged backup's folder was to be deleted: the folder goes before the end, not
// left behind with no record of it.
TEST_F(ScanLayer, AProgramClosedBeforeAnUnpluggedBackupsFolderIsDeletedDeletesItFirst)
{
    AppleDevice *device = plugIn();
    const std::string oldFolder = historyFolderPath(7);
    const auto usualDelay = DeviceSession::discardDelay;
    DeviceSession::discardDelay = std::chrono::minutes(5);
    holdBackupAfter(1);
    DeviceSession *session = scanOpenDeviceSession(device);
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(waitUntil([&] { return session->state() == SessionBackingUp; }));
    ASSERT_TRUE(std::filesystem::exists(oldFolder));
    m_daemon.detach(m_phoneId);
    {
        const std::lock_guard lock(shell.mutex);
        shell.devices.clear();
    }
    scanShutdown();
    DeviceSession::discardDelay = usualDelay;
    EXPECT_FALSE(std::filesystem::exists(oldFolder));
}

TEST_F(ScanLayer, ADeviceErrorOfNoKnownMeaningIsToldWithTheLibrarysOwnWords)
{
    AppleDevice *device = plugIn();
    const std::string udid = m_phone->udid();
    m_phone->setBackupScript({fake_phone::step::FreeSpace{}, fake_phone::step::CreateDirectory{udid},
                              fake_phone::step::Final{999, "An odd failure"}});
    ASSERT_NE(scanOpenDeviceSession(device), nullptr);
    ASSERT_TRUE(waitUntil([] { return !shell.read(&ShellSide::results).empty(); }));
    const auto [kind, text] = shell.read(&ShellSide::results).front();
    EXPECT_EQ(kind, 4);
    EXPECT_TRUE(text.starts_with(T("Kestra2发生了一个内部错误: ").toStdString())) << text;
    EXPECT_NE(text.find("An odd failure"), std::string::npos) << text;
}

// Checks that the phone does not answer show a box after a moment, which the user may close, and end at their limit
// with the phone told as one that did not answer.
TEST_F(ScanLayer, ChecksThatThePhoneDoesNotAnswerCanBeLeftAndEndAtTheirLimit)
{
    AppleDevice *device = plugIn();
    const auto usualLimit = DeviceSession::checksLimit;
    MessageBoxResponder boxes;
    m_phone->setFault(fake_phone::lockdownService, fake_phone::ServiceFault::SilentBeforeMessage);
    {
        const ModalResponder leave("QProgressDialog", [](QWidget *box) { static_cast<QDialog *>(box)->reject(); });
        QElapsedTimer took;
        took.start();
        EXPECT_EQ(scanOpenDeviceSession(device), nullptr);
        EXPECT_LT(took.elapsed(), 10'000);
        EXPECT_TRUE(boxes.messages.isEmpty());
    }
    DeviceSession::checksLimit = std::chrono::seconds(1);
    EXPECT_EQ(scanOpenDeviceSession(device), nullptr);
    EXPECT_EQ(boxes.messages, QStringList(T("无法获取设备状态，建议关闭程序并重新连接设备，稍后再试。")));
    DeviceSession::checksLimit = usualLimit;

    // Once the phone speaks again, the checks that were left behind end and a scan runs.
    m_phone->setFault(fake_phone::lockdownService, std::nullopt);
    DeviceSession *session = scanOpenDeviceSession(device);
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(waitUntil([] { return !shell.read(&ShellSide::results).empty(); }));
    EXPECT_EQ(shell.read(&ShellSide::results).front().first, 1);
}

// Checks the user left while the activation service gave no answer stop at once, whatever that service's own limits:
// the end of the program does not wait for them, and none carries on past it.
TEST_F(ScanLayer, ChecksLeftWhileTheActivationServiceIsSilentEndAtOnceAndHoldUpNoEnd)
{
    AppleDevice *device = plugIn();
    const channel_timing usual = CIOSCDevice::service_timing;
    CIOSCDevice::service_timing.stall_limit = std::chrono::seconds(30);
    CIOSCDevice::service_timing.message_limit = std::chrono::seconds(30);
    m_phone->setFault("com.apple.mobileactivationd", fake_phone::ServiceFault::SilentBeforeMessage);
    {
        const ModalResponder leave("QProgressDialog", [](QWidget *box) { static_cast<QDialog *>(box)->reject(); });
        EXPECT_EQ(scanOpenDeviceSession(device), nullptr);
    }
    ASSERT_GT(std::ranges::count(m_phone->requests().names("com.apple.mobileactivationd"), "fault"), 0);
    Stopwatch took;
    DeviceSession::closeAll();
    const Span ended = took.elapsed();
    std::printf("the end after checks left at a silent activation service: %s\n", ended.text().c_str());
    EXPECT_LT(ended.elsewhereMs(), 2000) << ended.text();
    m_phone->setFault("com.apple.mobileactivationd", std::nullopt);
    CIOSCDevice::service_timing = usual;
}
