#include "recovery/scan/session/device_session.h"

#include "common/app_log.h"
#include "common/storage_layout.h"
#include "common/texts.h"
#include "common/translate.h"
#include "ios_device/kestra.h"
#include "platform/device_transport.h"
#include "recovery/history/scan_history_store.h"
#include "recovery/scan/device/device_monitor.h"
#include "uikit/commn_msg_box.h"
#include "uikit/wait_box.h"

#include <QCoreApplication>
#include <QInputDialog>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <thread>
#include <unordered_map>

namespace {

constexpr int tickMilliseconds = 250;
constexpr float tickSeconds = 0.25f;
/// A start the device library refused is tried again after this many ticks.
constexpr int retryTicks = 60;
/// The part of the checks' limit, in per cent, by which the phone's answers are in: the rest lets the checks end and
/// hand on what was told before the box gives up on them.
constexpr int answersShare = 90;
constexpr float estimateSeconds = 18000;
constexpr float estimateCeiling = 45;
/// Real progress up to this percentage still belongs to the device's preparation.
constexpr double firstRealPercent = 1;

constexpr int connectedState = 4;
constexpr int notTrustedState = 5;
constexpr int passcodeLockedState = 6;
/// Where a connection leaves a phone that did not answer it.
constexpr int unansweredState = 7;

enum BackupEvent {
    StartFailed = 0,
    Progress = 1,
    AlsoProgress = 2,
    Finished = 3,
    Failed = 4,
    Cancelled = 5,
    Disconnected = 6
};
constexpr int finishedKind = 1;
constexpr int failedKind = 4;
constexpr int sessionEndedKind = 2;
constexpr int successCode = 0;
/// Codes whose text is followed by the device library's own message.
constexpr int serviceErrorCode = 22;
constexpr int wrongPasswordCode = 20;
/// Said for nothing: the user chose to stop.
const char *const userGaveUp = "";

const char *const unknownStateText = T_NOOP("无法获取设备状态，建议关闭程序并重新连接设备，稍后再试。");
const char *const cannotConnectText = T_NOOP("无法连接设备，建议关闭程序并重新拔插设备，稍后再试。");
/// The device library's code for a handle that is no attached phone.
constexpr int unknownDeviceCode = 10;
const char *const decryptFailedText = T_NOOP("解密失败，操作已取消。");

const std::unordered_map<int, const char *> &resultTexts()
{
    static const std::unordered_map<int, const char *> texts{
        {4, T_NOOP("设备IO错误（设备内部空间不足或设备状态异常，请尝试重启设备）。")},
        {12, T_NOOP("发现设备未解锁，请解锁后再操作。")},
        {13, T_NOOP("设备服务开启失败，请保持设备解锁。")},
        {14, T_NOOP("存储路径不存在或者无写入权限。请重新选择存储路径：设置 - 扫描历史的存储位置。")},
        {15, T_NOOP("暂不支持该iOS版本。")},
        {16, T_NOOP("iOS设备上有其他扫描尚未正常结束，无法立即再次扫描。请注意iOS设备左上角，当转圈的标志消失后，即可再"
                    "次扫描。")},
        {17, T_NOOP("iOS设备有其他扫描尚未正常结束，无法立即再次扫描。请注意iOS设备左上角，当转圈的标志消失后，即可重新"
                    "扫描。")},
        {19, T_NOOP("当前磁盘空间不足，建议您清理空间或重新选择空间较大的磁盘目录：设置->扫描历史的存储位置。")},
        {20, T_NOOP("还原失败, 因为密码无效。")},
        {21, T_NOOP("扫描失败, 因为设备没有完成设置。")},
        {23, cannotConnectText},
        {serviceErrorCode, T_NOOP("Kestra2发生了一个内部错误: ")},
    };
    return texts;
}
const char *const unhandledErrorText = T_NOOP("Kestra2发生了一个未经处理的错误: ");

/// Every session that is alive, by its id, each with one reference. Sessions are reached through it from the
/// device library's threads, so that a late callback finds nothing instead of a freed session.
std::mutex registryMutex;
std::unordered_map<std::uintptr_t, DeviceSession *> registry;
std::uintptr_t lastId = 0;

/// The session of each phone; GUI thread only.
std::unordered_map<const AppleDevice *, DeviceSession *> sessionMap;

/// The deletions of ended backups' folders that still run, each on a thread of its own. At tear-down they are told
/// to delete at once and waited for a while, so that no unfinished backup outlives the program where the disk lets
/// it go.
struct Discards {
    std::mutex lock;
    std::condition_variable changed;
    int running = 0;
    bool closing = false;
};
Discards discards;

/// The checks that still ask their phone, each on a thread of its own. A check that nobody waits for any more stops
/// at its next look at the phone; at tear-down every check is told to stop and waited for, so that none still reads
/// the device library's phones once they are gone.
struct Checks {
    std::mutex lock;
    std::condition_variable changed;
    int running = 0;
    std::atomic<bool> closing = false;
};
Checks checks;
/// How long the end of the program waits for checks told to stop: each stops within a moment.
constexpr auto checksEndLimit = std::chrono::seconds(10);

DeviceUiCallbacks *callbacksOf(const AppleDevice *device)
{
    return device && device->monitor() ? device->monitor()->callbacks() : nullptr;
}

void *contextOf(std::uintptr_t id)
{
    return reinterpret_cast<void *>(id);
}

/// Whether the device library has let go of the phone: gone, whether or not the window has heard of it yet.
bool phoneGone(void *handle)
{
    int state = 0;
    return ios_device_get_state(handle, &state) == unknownDeviceCode;
}

/// Whether the phone's last connection failed because the computer's device service did not make it.
bool daemonFailed(void *handle)
{
    bool failed = false;
    return ios_device_daemon_failed(handle, &failed) == 0 && failed;
}

/// What a check of the phone that failed tells: a phone the computer's device service did not connect cannot be
/// connected; any other failure leaves its state unread.
const char *checkFailedText(void *handle)
{
    return daemonFailed(handle) ? cannotConnectText : unknownStateText;
}

} // namespace

DeviceSession::DeviceSession(AppleDevice *device)
    : m_device(device), m_handle(device->handle()), m_timer(std::make_unique<QTimer>())
{
    m_timer->setInterval(tickMilliseconds);
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] { onTimer(); });
    const std::lock_guard lock(registryMutex);
    m_id = ++lastId;
    registry.emplace(m_id, this);
}

DeviceSession::~DeviceSession()
{
    // The last reference may go on a device library thread: the timer is deleted on its own.
    m_timer.release()->deleteLater();
}

RefPtr<DeviceSession> DeviceSession::find(std::uintptr_t id)
{
    const std::lock_guard lock(registryMutex);
    const auto found = registry.find(id);
    return RefPtr<DeviceSession>(found == registry.end() ? nullptr : found->second);
}

RefPtr<DeviceSession> DeviceSession::find(const DeviceSession *session)
{
    const std::lock_guard lock(registryMutex);
    for (const auto &[id, alive] : registry) {
        if (alive == session)
            return RefPtr<DeviceSession>(alive);
    }
    return {};
}

DeviceSession *DeviceSession::open(AppleDevice *device, const std::function<bool()> &userLeft)
{
    if (!device)
        return nullptr;
    auto &entry = sessionMap[device];
    if (!entry)
        entry = new DeviceSession(device);
    // Dialogs below run events, in which the phone may go away and its session be closed.
    const RefPtr<DeviceSession> session(entry);

    std::unique_lock lock(session->m_mutex);
    if (session->m_state == SessionIdle) {
        const char *message = session->checkDevice(lock, userLeft);
        // A phone that went away during the checks fails them too, but the user is told it went, even where the
        // checks ended before the window heard of it.
        if (session->m_state == SessionClosed || (message && *message && phoneGone(session->m_handle))) {
            lock.unlock();
            showUnplugged();
            return nullptr;
        }
        if (message) {
            lock.unlock();
            if (*message)
                CommnMsgBox::showMsg(T(message), {}, T("确定"));
            return nullptr;
        }
    }
    session->step();
    return session.get();
}

void DeviceSession::showUnplugged()
{
    CommnMsgBox::showMsg(T("发现正在扫描的设备已断开，当前扫描已终止。"),
                         T("请重新插拔设备，或尝试更换数据线后再进行扫描。"), T("确定"));
}

int DeviceSession::checksAsking()
{
    const std::lock_guard counted(checks.lock);
    return checks.running;
}

const char *DeviceSession::checkDevice(std::unique_lock<std::mutex> &lock, const std::function<bool()> &userLeft)
{
    // A phone may take its time over each answer, or give none: it is asked on a thread of its own while the
    // window goes on. The thread shares what it finds with the session, so that a user who stops waiting leaves it
    // to end on its own, at its next look at the phone.
    struct Asking {
        std::atomic<bool> done = false;
        /// Nobody waits for the answers any more.
        std::atomic<bool> left = false;
        DeviceAnswers answers;
    };
    const auto asking = std::make_shared<Asking>();
    // The limit holds for the checks as a whole, a phone read anew included: what it told by then is kept.
    const auto answeredBy = std::chrono::steady_clock::now() + checksLimit * answersShare / 100;
    {
        const std::lock_guard counted(checks.lock);
        ++checks.running;
    }
    std::thread([asking, handle = m_handle, answeredBy] {
        asking->answers = askDevice(handle, [asking, answeredBy] {
            return asking->left || checks.closing || std::chrono::steady_clock::now() >= answeredBy;
        });
        asking->done = true;
        const std::lock_guard counted(checks.lock);
        --checks.running;
        checks.changed.notify_all();
    }).detach();
    lock.unlock();
    // A user who went elsewhere before the box showed has given the checks up as well.
    const auto left = [&userLeft] { return userLeft && userLeft(); };
    const WaitEnd end = waitInBox(
        T_NOOP("正在检测设备，请稍候..."), checksLimit, checksBoxDelay, [&asking] { return asking->done.load(); },
        [this, &left] { return m_state == SessionClosed || left(); });
    // Checks that nobody waits for ask the phone nothing more, so that they hold up no later checks of it.
    if (end != WaitEnd::Answered)
        asking->left = true;
    // Outside the session's lock: the shell takes its own locks to show the phone anew.
    if (end == WaitEnd::Answered && asking->answers.connectedNow)
        if (DeviceMonitor *monitor = m_device->monitor())
            monitor->connectedLater(m_device.get(), std::move(*asking->answers.connectedNow));
    lock.lock();
    switch (end) {
    case WaitEnd::GaveUp: return userGaveUp;
    case WaitEnd::Ended: return m_state == SessionClosed ? unknownStateText : userGaveUp;
    case WaitEnd::Overdue: return unknownStateText;
    case WaitEnd::Answered: break;
    }
    if (left())
        return userGaveUp;
    if (asking->answers.message)
        return asking->answers.message;
    return asking->answers.encrypts ? switchEncryptionOff(lock) : nullptr;
}

DeviceSession::DeviceAnswers DeviceSession::askDevice(void *handle, const std::function<bool()> &over)
{
    const transport::StopCheck bounded(over);
    int deviceState = 0;
    if (ios_device_get_state(handle, &deviceState) != 0)
        return {unknownStateText};
    if (deviceState != connectedState && ios_device_connect(handle) != 0) {
        // A phone that gave no answer in time is told as one that did not answer, not as one that refused; one that
        // the computer's device service did not connect, as one that cannot be connected.
        if (over() || ios_device_get_state(handle, &deviceState) != 0)
            return {unknownStateText};
        if (deviceState == unansweredState)
            return {checkFailedText(handle)};
        if (deviceState == notTrustedState)
            return {T_NOOP("未信任连接的计算机，请在设备上授权后再试。")};
        if (deviceState == passcodeLockedState)
            return {T_NOOP("iOS设备处于密码保护中，请解锁后再试。")};
        return {cannotConnectText};
    }
    DeviceAnswers answers;
    // A phone that its plug-in could not connect was read then for nothing it could tell.
    if (deviceState != connectedState)
        answers.connectedNow = AppleDevice::readInfo(handle);
    bool activated = false;
    if (over() || ios_device_is_activated(handle, &activated) != 0)
        answers.message = checkFailedText(handle);
    else if (!activated)
        answers.message = T_NOOP("您的手机处于未激活状态，请激活后再进行扫描操作！");
    else if (over() || ios_device_backup_will_encrypt(handle, &answers.encrypts) != 0)
        answers.message = checkFailedText(handle);
    return answers;
}

const char *DeviceSession::switchEncryptionOff(std::unique_lock<std::mutex> &lock)
{
    lock.unlock();
    QInputDialog asking;
    asking.setWindowTitle(T("输入密码"));
    asking.setLabelText(
        QStringLiteral("  ") +
        T("检测到设备设置了iTunes备份密码，请在下面输入密码：\n\n（解密过程中，可能需要解锁手机，否则程序将一直等待"
          "设备响应）\n"));
    asking.setTextEchoMode(QLineEdit::Password);
    // The buttons speak the program's language, not that of the toolkit's own words.
    asking.setOkButtonText(T("确定"));
    asking.setCancelButtonText(T("取消"));
    const bool accepted = asking.exec() == QDialog::Accepted;
    const QString password = asking.textValue();
    lock.lock();
    if (!accepted || m_state == SessionClosed)
        return decryptFailedText;

    m_encryptionDone = false;
    m_stillEncrypted = true;
    m_encryptionResult = successCode;
    if (ios_device_backup_set_encryption(m_handle, 0, password.toUtf8().constData(), contextOf(m_id),
                                         &DeviceSession::onEncryptionChanged) != 0)
        return unknownStateText;
    if (const char *unanswered = waitForEncryptionChange(lock))
        return unanswered;
    if (m_state == SessionClosed)
        return decryptFailedText;
    // Only the phone's word on the password, or its saying that it still encrypts, is a failed decryption.
    const int result = m_encryptionResult;
    if (result == wrongPasswordCode || (result == successCode && m_stillEncrypted))
        return decryptFailedText;
    return result == successCode ? nullptr : unknownStateText;
}

// The phone may wait for its owner to unlock it: the window goes on meanwhile, with a box the user may close to
// stop waiting, and the wait ends at its limit, when the phone answers or when it goes away. Null once the phone
// has answered.
const char *DeviceSession::waitForEncryptionChange(std::unique_lock<std::mutex> &lock)
{
    lock.unlock();
    const WaitEnd end = waitInBox(
        T_NOOP("正在关闭设备的iTunes备份加密，请保持设备解锁。"), encryptionChangeLimit, std::chrono::milliseconds(0),
        [this] { return m_encryptionDone.load(); }, [this] { return m_state == SessionClosed; });
    lock.lock();
    switch (end) {
    case WaitEnd::Answered:
    case WaitEnd::Ended: return nullptr;
    case WaitEnd::Overdue: break;
    case WaitEnd::GaveUp: break;
    }
    // Nobody waits for the change any more: it is stopped, so that the next scan finds the phone free.
    ios_device_backup_interrupt(m_handle);
    return end == WaitEnd::Overdue ? unknownStateText : userGaveUp;
}

void DeviceSession::onEncryptionChanged(bool encrypted, int result, void *context)
{
    const RefPtr<DeviceSession> session = find(reinterpret_cast<std::uintptr_t>(context));
    if (!session)
        return;
    session->m_stillEncrypted = encrypted;
    session->m_encryptionResult = result;
    session->m_encryptionDone = true;
}

void DeviceSession::resetProgress()
{
    m_shownProgress = 0;
    m_elapsed = 0;
    m_ticks = 0;
}

void DeviceSession::step()
{
    switch (m_state) {
    case SessionIdle:
        resetProgress();
        m_state = SessionStarting;
        m_historyIndex = m_device->historyIndex;
        startBackup();
        break;
    case SessionStarting:
        m_ticks = 0;
        startBackup();
        break;
    case SessionCancelPending:
    case SessionInterrupting:
        resetProgress();
        m_state = SessionInterrupted;
        break;
    case SessionResuming:
        m_state = SessionStarting;
        m_historyIndex = m_device->historyIndex;
        startBackup();
        break;
    case SessionClosed: return;
    default: break;
    }
    m_timer->start();
}

void DeviceSession::startBackup()
{
    int deviceState = 0;
    if (ios_device_get_state(m_handle, &deviceState) != 0 || deviceState != connectedState)
        return;
    // A folder that a cancelled backup's deletion is emptying cannot take a new one yet: the start waits as one the
    // device library refused.
    const std::string folder = historyFolderPath(m_historyIndex);
    if (std::ranges::find(m_deleting, folder) != m_deleting.end())
        return;
    // Chosen before the start: a failure may be reported before the start returns.
    m_historyFolder = folder;
    ++m_starts;
    constexpr int forceFull = 1;
    if (ios_device_backup_start(m_handle, "", m_historyFolder.c_str(), forceFull, contextOf(m_id),
                                &DeviceSession::onBackupProgress) == 0)
        m_state = SessionBackupStarted;
}

bool DeviceSession::backupRunning() const
{
    bool running = false;
    return ios_device_backup_is_running(m_handle, &running) == 0 && running;
}

float DeviceSession::estimateAt(float elapsedSeconds)
{
    if (elapsedSeconds >= estimateSeconds)
        return estimateCeiling;
    const float left = estimateSeconds - elapsedSeconds;
    const float ceilingSquare = estimateCeiling * estimateCeiling;
    const float radicand = ceilingSquare - left * ceilingSquare * left / estimateSeconds / estimateSeconds;
    return static_cast<float>(std::sqrt(static_cast<double>(radicand)));
}

float DeviceSession::shownProgress() const
{
    const std::lock_guard lock(m_mutex);
    return m_shownProgress;
}

void DeviceSession::reportProgress(float percent) const
{
    int unused = -3;
    if (DeviceUiCallbacks *callbacks = callbacksOf(m_device.get()); callbacks && callbacks->onProgress)
        callbacks->onProgress(0, percent, &unused);
}

void DeviceSession::onTimer()
{
    const std::lock_guard lock(m_mutex);
    const DeviceSessionState state = m_state;
    if (state != SessionStarting && state != SessionBackupStarted && state != SessionInterrupted &&
        state != SessionResuming) {
        m_timer->stop();
        return;
    }
    // The estimate belongs to a backup that the device library took: before that, the page shows nothing, so that
    // a scan that waits for the phone shows no progress that is not its own.
    if (state == SessionBackupStarted) {
        m_elapsed += tickSeconds;
        m_shownProgress = estimateAt(m_elapsed);
        reportProgress(m_shownProgress);
    }
    ++m_ticks;
    // The backup that was interrupted has reported its end; its worker has only to return before the new one starts.
    if ((state == SessionStarting && m_ticks > retryTicks) || (state == SessionResuming && !backupRunning()))
        step();
    else if (state == SessionInterrupted && m_ticks > retryTicks)
        m_ticks = 0;
}

void DeviceSession::onBackupProgress(double percent, int kind, int code, const char *message, void *context)
{
    if (kind <= StartFailed || kind > Disconnected)
        return;
    if (const RefPtr<DeviceSession> session = find(reinterpret_cast<std::uintptr_t>(context)))
        session->onBackupEvent(percent, kind, code, message ? message : "");
}

void DeviceSession::onBackupEvent(double percent, int kind, int code, const char *message)
{
    std::unique_lock lock(m_mutex);
    const DeviceSessionState state = m_state;
    switch (kind) {
    case Progress:
    case AlsoProgress: onProgressReport(percent); return;
    case Finished:
    case Failed:
        // A backup that was cancelled may still finish, or fail where it could not see the cancel: either way it
        // is not this scan's result, and its folder goes like that of any cancelled backup.
        if (state == SessionCancelPending || state == SessionInterrupting || state == SessionInterrupted) {
            m_state = state == SessionInterrupted ? SessionResuming : SessionIdle;
            discardHistoryLater(lock);
            return;
        }
        if (kind == Finished) {
            if (state != SessionClosed)
                m_state = SessionIdle;
            reportResult(code, message);
            return;
        }
        if (state != SessionClosed)
            m_state = SessionIdle;
        reportResult(code, message);
        discardHistoryLater(lock);
        return;
    case Cancelled:
        if (state == SessionInterrupting || state == SessionCancelPending)
            m_state = SessionIdle;
        else if (state == SessionInterrupted)
            m_state = SessionResuming;
        discardHistoryLater(lock);
        return;
    case Disconnected:
        m_state = SessionClosed;
        discardHistoryLater(lock, true);
        return;
    default: return;
    }
}

void DeviceSession::onProgressReport(double percent)
{
    if (percent <= firstRealPercent) {
        m_lastResultKind = 0;
        return;
    }
    switch (m_state) {
    case SessionBackupStarted: m_state = SessionBackingUp; [[fallthrough]];
    case SessionBackingUp:
        reportProgress(m_shownProgress + (100 - m_shownProgress) * static_cast<float>(percent) / 100);
        m_lastResultKind = 0;
        break;
    case SessionCancelPending: {
        bool running = false;
        if (ios_device_backup_is_running(m_handle, &running) == 0 && running) {
            m_state = SessionInterrupting;
            ios_device_backup_interrupt(m_handle);
        } else {
            m_state = SessionIdle;
        }
        break;
    }
    default: break;
    }
}

void DeviceSession::reportResult(int code, const char *message)
{
    std::string *text = nullptr;
    if (code == successCode) {
        m_lastResultKind = finishedKind;
    } else {
        m_lastResultKind = failedKind;
        const auto found = resultTexts().find(code);
        text = new std::string(toUtf8String(T(found != resultTexts().end() ? found->second : unhandledErrorText)));
        if (code == serviceErrorCode || found == resultTexts().end())
            text->append(message);
    }
    DeviceUiCallbacks *callbacks = callbacksOf(m_device.get());
    if (callbacks && callbacks->onSessionResult)
        callbacks->onSessionResult(m_lastResultKind, text);
    else
        delete text;
}

void DeviceSession::discardHistoryLater(std::unique_lock<std::mutex> &lock, bool sessionEnds)
{
    // The wait and the deletion run on a thread of their own: the backup's worker returns at once, so that the phone
    // is free for the next scan, and a disk that is slow to delete holds up nothing but the deletion.
    const std::string folder = m_historyFolder;
    const int start = m_starts;
    // Taken now: the program may close while the deletion runs, and the device monitor that holds the callbacks goes
    // with it.
    const DeviceUiCallbacks *callbacks = callbacksOf(m_device.get());
    const DeviceUiCallbacks::SessionEnded ended = sessionEnds && callbacks ? callbacks->onSessionEnded : nullptr;
    lock.unlock();
    {
        const std::lock_guard counted(discards.lock);
        ++discards.running;
    }
    std::thread([session = RefPtr<DeviceSession>(this), folder, start, ended]() mutable {
        {
            std::unique_lock held(discards.lock);
            discards.changed.wait_for(held, discardDelay, [] { return discards.closing; });
        }
        session->deleteUnlessInUse(folder, start);
        if (ended)
            ended(sessionEndedKind, session.get(), 0);
        session = RefPtr<DeviceSession>();
        const std::lock_guard held(discards.lock);
        --discards.running;
        discards.changed.notify_all();
    }).detach();
}

void DeviceSession::deleteUnlessInUse(const std::string &folder, int start)
{
    {
        const std::lock_guard lock(m_mutex);
        // A backup started since into the same folder owns it now.
        if (m_starts != start && m_historyFolder == folder)
            return;
        m_deleting.push_back(folder);
    }
    if (!ScanHistoryStore::deleteFolder(folder))
        logError("Could not delete the unfinished backup in %s", folder.c_str());
    const std::lock_guard lock(m_mutex);
    m_deleting.erase(std::ranges::find(m_deleting, folder));
}

int DeviceSession::cancel(DeviceSession *session)
{
    const RefPtr<DeviceSession> alive = find(session);
    if (!alive)
        return 0;
    const std::lock_guard lock(alive->m_mutex);
    alive->m_timer->stop();
    switch (alive->m_state) {
    case SessionStarting: alive->m_state = SessionIdle; break;
    case SessionBackupStarted:
        // The device library stops a phone that answers at its first question for free space, and one that does
        // not answer within its grace: either way no report of this backup is waited for.
        alive->m_state = SessionCancelPending;
        ios_device_backup_interrupt(alive->m_handle);
        break;
    case SessionBackingUp:
        alive->m_state = SessionInterrupting;
        ios_device_backup_interrupt(alive->m_handle);
        break;
    case SessionInterrupted: alive->m_state = SessionInterrupting; break;
    default: break;
    }
    return 0;
}

void DeviceSession::closeForDevice(AppleDevice *device)
{
    const auto found = sessionMap.find(device);
    if (found == sessionMap.end())
        return;
    DeviceSession *session = found->second;
    {
        const std::lock_guard lock(session->m_mutex);
        session->m_state = SessionClosed;
        session->m_timer->stop();
    }
    sessionMap.erase(found);
}

void DeviceSession::destroy(DeviceSession *session)
{
    DeviceSession *registered = nullptr;
    {
        const std::lock_guard lock(registryMutex);
        for (auto it = registry.begin(); it != registry.end(); ++it) {
            if (it->second == session) {
                registered = session;
                registry.erase(it);
                break;
            }
        }
    }
    if (!registered)
        return;
    const auto entry = sessionMap.find(registered->m_device.get());
    if (entry != sessionMap.end() && entry->second == registered)
        sessionMap.erase(entry);
    registered->m_timer->stop();
    registered->m_timer->disconnect();
    registered->decRef();
}

void DeviceSession::closeAll()
{
    {
        // The device library has stopped: a check still asking its phone stops at once.
        std::unique_lock held(checks.lock);
        checks.closing = true;
        if (!checks.changed.wait_for(held, checksEndLimit, [] { return checks.running == 0; }))
            logError("%d checks of a phone still ran at the end", checks.running);
        checks.closing = false;
    }
    {
        // The device library has stopped, so the folders of ended backups may go at once.
        std::unique_lock held(discards.lock);
        discards.closing = true;
        discards.changed.notify_all();
        if (!discards.changed.wait_for(held, discardsEndLimit, [] { return discards.running == 0; }))
            logError("%d unfinished backups were still being deleted at the end", discards.running);
        discards.closing = false;
    }
    std::vector<DeviceSession *> sessions;
    {
        const std::lock_guard lock(registryMutex);
        for (const auto &[id, session] : registry)
            sessions.push_back(session);
    }
    for (DeviceSession *session : sessions) {
        {
            const std::lock_guard lock(session->m_mutex);
            session->m_state = SessionClosed;
        }
        destroy(session);
    }
}
