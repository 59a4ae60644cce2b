#include "ios_device/backup/mobile_backup2.h"

#include "ios_device/backup/backup_exchange.h"
#include "ios_device/backup/backup_outcome.h"
#include "ios_device/backup/backup_protocol.h"
#include "ios_device/backup/device_link_session.h"
#include "ios_device/device/ios_device.h"
#include "ios_device/product_names.h"
#include "ios_device/services/install_proxy.h"
#include "ios_device/services/scoped_service_connection.h"
#include "ios_device/util/debug_print.h"
#include "ios_device/util/device_link.h"
#include "ios_device/util/file_utils.h"
#include "ios_device/util/log_line.h"
#include "ios_device/util/plist_conversions.h"
#include "ios_device/util/string_printf.h"
#include "ios_device/util/thread_support.h"
#include "platform/device_transport.h"
#include "platform/whole_file.h"

#include <charconv>
#include <chrono>
#include <random>

namespace {

/// How long a request waits for a worker that has made its last report to return from it.
constexpr std::chrono::seconds reportedWorkerReturn{2};
constexpr const char *backupService = "com.apple.mobilebackup2";
constexpr const char *backupDomain = "com.apple.mobile.backup";
// Icons left unanswered one after the other tell a springboard that has stopped answering, not an app it cannot show.
constexpr int iconsUnansweredInARow = 2;
const char *const iTunesFiles[] = {"ApertureAlbumPrefs", "IC-Info.sidb",     "IC-Info.sidv",
                                   "PhotosFolderAlbums", "PhotosFolderName", "PhotosFolderPrefs",
                                   "VoiceMemos.plist",   "iPhotoAlbumPrefs", "iTunesApplicationIDs",
                                   "iTunesPrefs",        "iTunesPrefs.plist"};
const char *const zeroUsage[] = {"uAudioUsage", "uBooksUsage", "ustorageusage",          "uPhotoUsage",
                                 "uVideoUsage", "uAppUsage",   "uMobileApplicationUsage"};
const char *const diskUsageKeys[][2] = {{"uTotalDataAvailable", "TotalDataAvailable"},
                                        {"uTotalDataCapacity", "TotalDataCapacity"},
                                        {"uTotalSystemAvailable", "TotalSystemAvailable"},
                                        {"uTotalSystemCapacity", "TotalSystemCapacity"}};

// Whether the failure was the computer's device service's, which made no connection to the phone: the phone was asked
// nothing, and failed in nothing.
bool daemonFailed(const CError &error)
{
    return error.sub_code() == transport::kAMDDaemonFailed;
}

std::string newGuid()
{
    std::random_device random;
    std::string guid;
    for (int i = 0; i < 4; ++i)
        guid += util::string_printf("%08X", random());
    return guid;
}

int64_t decimal(const plist::Dictionary &info, const char *key)
{
    const std::string text = plist_value::text(plist_value::entry(info, key));
    int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

plist::Data bytesOf(const std::string &text)
{
    return plist::Data(text.begin(), text.end());
}

} // namespace

CMobileBackup2::CMobileBackup2(const std::shared_ptr<CIOSCDevice> &device) : m_device(device)
{
    KESTRA_LOG(APP, backup_log_module).append(std::string(31, '-'));
    KESTRA_LOG(APP, backup_log_module).append("instantiate mobile backup2.1...");
}

CMobileBackup2::~CMobileBackup2() // NOLINT(bugprone-exception-escape): joins with interruption disabled
{
    if (!m_worker)
        return;
    m_worker->interrupt();
    // Joining is an interruption point: a thread asked to stop must still wait here rather than throw.
    const boost::this_thread::disable_interruption uninterrupted;
    // The worker never owns the last reference to its phone; should it, it cannot wait for itself.
    if (m_worker->get_id() == boost::this_thread::get_id())
        m_worker->detach();
    else
        m_worker->join();
    delete m_worker;
}

std::shared_ptr<CIOSCDevice> CMobileBackup2::LockDevice() const
{
    return lock_device(m_device);
}

void CMobileBackup2::SetTarget(const std::string &root, const std::string &folder)
{
    EnsureIdle();
    const std::string udid = LockDevice()->UniqueDeviceID();
    // The folder is made by the backup's own thread: a disk that is slow to answer holds up no caller.
    m_target = backup_target(root, folder.empty() ? udid : folder, udid);
}

void CMobileBackup2::SetProgressCallback(BackupProgressFn callback)
{
    EnsureIdle();
    m_progressCallback = std::move(callback);
}

bool CMobileBackup2::IsRunning()
{
    const std::lock_guard lock(m_lock);
    if (!m_worker)
        return false;
    if (m_workerAlive.load() || m_worker->get_id() == boost::this_thread::get_id())
        return true;
    m_worker->join();
    delete m_worker;
    m_worker = nullptr;
    return false;
}

void CMobileBackup2::EnsureIdle()
{
    {
        // A worker that has made its last report has only to return from it: what is asked for next waits for that
        // rather than being refused as if the phone were still busy.
        std::unique_lock lock(m_lock);
        if (m_worker && m_worker->get_id() != boost::this_thread::get_id())
            m_workerEnded.wait_for(lock, reportedWorkerReturn, [this] { return !m_workerAlive || !m_workerReported; });
    }
    if (IsRunning())
        throw make_general_error(KESTRA_HERE, "A pending operation is underway");
}

void CMobileBackup2::TryInterrupt()
{
    if (!IsRunning())
        return;
    KESTRA_LOG(WAR, backup_log_module).append("Try to interrupt the full backup...");
    m_stop.fetch_or(util::interrupt::stop_requested);
}

double CMobileBackup2::GetProgress() const
{
    const std::lock_guard lock(m_lock);
    return m_progress;
}

void CMobileBackup2::SetProgress(double value)
{
    const std::lock_guard lock(m_lock);
    m_progress = value;
}

void CMobileBackup2::StartWorker(std::function<void()> body)
{
    (void)LockDevice();
    const std::lock_guard lock(m_lock);
    if (m_worker)
        return;
    m_workerAlive = true;
    m_workerReported = false;
    try {
        m_worker = new boost::thread([this, body = std::move(body)] {
            body();
            {
                const std::lock_guard ended(m_lock);
                m_workerAlive = false;
            }
            m_workerEnded.notify_all();
        });
    } catch (...) {
        m_workerAlive = false;
        throw;
    }
}

void CMobileBackup2::InterruptWorker()
{
    const std::lock_guard lock(m_lock);
    if (m_worker)
        m_worker->interrupt();
}

void CMobileBackup2::StartBackup(bool forceFull)
{
    EnsureIdle();
    if (!m_target)
        throw make_general_error(KESTRA_HERE, "No backup target is set");
    SetProgress(0);
    m_stop = 0;
    StartWorker([this, forceFull] { DoBackuper(forceFull); });
}

void CMobileBackup2::Report(double percent, const char *text, int kind, const CError &error) const
{
    if (m_progressCallback)
        m_progressCallback(percent, text, kind, error);
}

void CMobileBackup2::DoBackuper(bool forceFull)
{
    KESTRA_LOG(APP, backup_log_module).append("start the full backup...");
    util::set_thread_name("kestra2_backup");
    // A backup that ends well says goodbye to the phone only once it has been reported finished.
    std::unique_ptr<DeviceLinkSession> session;
    backup_outcome::run([&] { RunBackup(forceFull, session); }, [this] { return GetProgress(); },
                        [this](double percent, const char *text, int kind, const CError &error) {
                            Report(percent, text, kind, error);
                        });
    m_workerReported = true;
}

void CMobileBackup2::RunBackup(bool forceFull, std::unique_ptr<DeviceLinkSession> &session)
{
    if (!m_target)
        throw make_general_error(KESTRA_HERE, "No backup target is set");
    const backup_target &target = *m_target;
    util::error_record missing;
    if (!util::path_exists(target.directory(), missing))
        util::create_directories(target.directory(), missing);
    const std::string status = util::join_path(target.directory(), "Status.plist");
    KESTRA_LOG(APP, backup_log_module).append("check if there is an incremental version available...");
    bool snapshotFinished = false;
    util::error_record ignored;
    if (GetPackageInfo(target.directory(), snapshotFinished) && !snapshotFinished) {
        util::remove_all(status, ignored);
        KESTRA_LOG(APP, backup_log_module)
            .append("the backup package is incomplete or does not exist, try to remove the status.plist file...");
    }
    if (forceFull)
        util::remove_all(status, ignored);
    // Until the phone asks for free space a cancel waits for its next answer, but not for one that does not come.
    const auto stop = std::make_shared<patient_stop>([this] { return m_stop.load() & util::interrupt::stop_requested; },
                                                     CIOSCDevice::service_timing.stop_grace);
    try {
        {
            const transport::StopCheck stopping([&stop] { return stop->due() != 0; });
            session = std::make_unique<DeviceLinkSession>(OpenService());
        }
        message_channel &channel = session->channel();
        backup_exchange exchange(channel, target, [this](double percent) {
            SetProgress(percent);
            Report(percent, "processing...", BackupProgress, no_error());
            util::debug_print("%2.2f - processing", percent);
        });
        exchange.set_stop_flag(&m_stop);
        channel.set_stop_check(
            [&] { return exchange.free_space_asked() ? m_stop.load() & util::interrupt::stop_requested : 0; });
        channel.set_patient_stop(stop);
        // Until the phone asks for the free space, it may be waiting for its owner to enter the passcode.
        channel.set_unlimited_first_byte([&] { return !exchange.free_space_asked(); });
        // The session's channel outlives the exchange, and says goodbye after it: what the channel asks of the
        // exchange is settled as the exchange ends.
        struct settled_at_end {
            message_channel &channel;
            const backup_exchange &exchange;
            const util::interrupt::flag &stopFlag;
            ~settled_at_end()
            {
                channel.set_unlimited_first_byte(nullptr);
                channel.set_stop_check([asked = exchange.free_space_asked(), &flag = stopFlag] {
                    return asked ? flag.load() & util::interrupt::stop_requested : 0;
                });
            }
        } const settled{channel, exchange, m_stop};
        BackuperPrepare(channel);
        SendRequest(channel, "Backup", "", "");
        exchange.BackupCommandHandle();
        try {
            BackupWriteBackupInfo(target);
        } catch (const CError &) {
            // A request that was given up because of the cancel fails as the cancel.
            if (const int32_t reasons = m_stop.load() & util::interrupt::stop_requested)
                throw util::interrupt::thread_interrupted{reasons, 0};
            throw;
        }
    } catch (...) {
        session.reset();
        throw;
    }
}

std::unique_ptr<ScopedServiceConnection> CMobileBackup2::OpenService() const
{
    return std::make_unique<ScopedServiceConnection>(m_device, backupService, largest_message, true);
}

bool CMobileBackup2::BackuperPrepare(message_channel &connection)
{
    return backup_protocol::prepare(connection);
}

bool CMobileBackup2::SendRequest(message_channel &connection, const std::string &name, const std::string &newPassword,
                                 const std::string &oldPassword) const
{
    backup_protocol::send_request(connection, name, LockDevice()->UniqueDeviceID(), newPassword, oldPassword);
    return true;
}

bool CMobileBackup2::CheckResponse(const plist::Array &message)
{
    return backup_protocol::check_response(message);
}

std::string CMobileBackup2::LocalPath(std::string_view devicePath) const
{
    if (!m_target)
        throw make_general_error(KESTRA_HERE, "No backup target is set");
    return m_target->local_path(devicePath);
}

bool CMobileBackup2::GetPackageInfo(const std::string &directory, bool &snapshotFinished)
{
    util::error_record error;
    if (!util::path_exists(util::join_path(directory, "Status.plist"), error)) {
        KESTRA_LOG(WAR, backup_log_module).append("the backup file does not exist or is invalid.");
        return false;
    }
    plist::Dictionary status;
    try {
        for (const char *name : {"Info.plist", "Status.plist", "Manifest.plist"}) {
            const std::optional<std::string> bytes = readFileBytes(util::join_path(directory, name));
            if (!bytes)
                throw std::runtime_error(name);
            plist::Dictionary read = plist_data::bytes_to_dictionary(*bytes);
            if (std::string_view(name) == "Status.plist")
                status = std::move(read);
        }
    } catch (...) {
        KESTRA_LOG(WAR, backup_log_module).append("the backup is not complete.");
        return false;
    }
    if (const auto state = status.find("SnapshotState"); state != status.end())
        snapshotFinished = plist_value::text(state->second) == "finished";
    return true;
}

void CMobileBackup2::BackupWriteBackupInfo(const backup_target &target)
{
    KESTRA_LOG(APP, backup_log_module).append("try writing to the info.plist file...");
    // Every question to the phone from here on, the check of its connection first, ends at a cancel.
    const auto stopped = [this] { return m_stop.load() & util::interrupt::stop_requested; };
    const transport::StopCheck stopping([&stopped] { return stopped() != 0; });
    // Lockdown is asked at many steps here, each starting a service or reading a value: a phone that stopped
    // answering is waited for once in all, and then asked nothing more.
    const transport::OneWaitForSilence oneWait;
    const std::shared_ptr<CIOSCDevice> device = LockDevice();
    device->ConnectInvalidReset();

    // The backup's files have all come: what a connection the computer's device service does not make would add here
    // is left out, as values the phone lacks are, and no further connection is asked of that service, so that the
    // backup is kept.
    bool connectionsFailed = false;
    const auto unlessDaemonFailed = [&connectionsFailed](const std::function<void()> &read) {
        if (connectionsFailed)
            return;
        try {
            read();
        } catch (const CError &error) {
            if (!daemonFailed(error))
                throw;
            connectionsFailed = true;
            KESTRA_LOG(ERR, backup_log_module)
                .append("The computer's device service made no connection, the rest is left out: {1}")
                .arg(error.FullText());
        }
    };

    KESTRA_LOG(APP, backup_log_module).append("Record for installed application information...");
    plist::Array apps;
    unlessDaemonFailed([&] {
        device->InstallProxy()->Browse(apps, "User", {"CFBundleIdentifier", "ApplicationSINF", "iTunesMetadata"},
                                       stopped);
    });
    plist::Dictionary applications;
    plist::Array installed;
    int unanswered = 0;
    const auto iconsUntil = std::chrono::steady_clock::now() + CIOSCDevice::service_timing.message_limit;
    for (plist::Value &app : apps) {
        auto *fields = boost::any_cast<plist::Dictionary>(&app);
        if (!fields)
            continue;
        const std::string bundle = plist_value::text(plist_value::entry(*fields, "CFBundleIdentifier"));
        // Any failure of the icon leaves the app without one; only the phone going away or a cancel ends the backup.
        // A springboard that stopped answering, or whose icons have taken a message limit in all, is asked no more:
        // each icon would wait out its limit, or nearly.
        try {
            if (!connectionsFailed && unanswered < iconsUnansweredInARow &&
                std::chrono::steady_clock::now() < iconsUntil) {
                (*fields)["PlaceholderIcon"] = bytesOf(device->GetIconPNGData(bundle, stopped));
                unanswered = 0;
            }
        } catch (const std::exception &error) {
            const auto *failed = dynamic_cast<const CError *>(&error);
            connectionsFailed = connectionsFailed || (failed && daemonFailed(*failed));
            const bool noAnswer =
                failed && (failed->code() == error_code::receive_failed || failed->code() == error_code::send_failed);
            unanswered = noAnswer ? unanswered + 1 : 0;
            KESTRA_LOG(ERR, backup_log_module)
                .append("The INCO specified by appid cannot be obtained: appid[{1}]")
                .arg(bundle);
        }
        installed.push_back(bundle);
        applications[bundle] = std::move(*fields);
    }

    KESTRA_LOG(APP, backup_log_module).append("Record basic equipment information...");
    // A lockdown that left a value unanswered, or whose answers have taken a reply limit in all, is asked for no more:
    // each value would wait out its limit, or nearly. The rest are left empty, as values the phone lacks are.
    bool lockdownSilent = false;
    std::chrono::steady_clock::duration waited{};
    const auto asked = [&lockdownSilent, &waited](const auto &read) {
        int32_t error = 0;
        const auto begun = std::chrono::steady_clock::now();
        auto got = lockdownSilent ? decltype(read(&error)){} : read(&error);
        waited += std::chrono::steady_clock::now() - begun;
        lockdownSilent = lockdownSilent || error == transport::kAMDNoAnswer || error == transport::kAMDHungUp ||
                         error == transport::kAMDConnectionRefused || error == transport::kAMDDaemonFailed ||
                         waited >= transport::lockdownReplyLimit;
        return got;
    };
    const auto value = [&](const char *key) {
        return asked([&](int32_t *error) { return device->GetStringValue({}, key, error); });
    };
    plist::Dictionary info{
        {"Applications", applications},
        {"Installed Applications", installed},
        {"Build Version", value("BuildVersion")},
        {"Device Name", value("DeviceName")},
        {"Display Name", value("DeviceName")},
        {"GUID", newGuid()},
        {"Product Name", product_name(value("ProductType"))},
        {"Product Type", value("ProductType")},
        {"Product Version", value("ProductVersion")},
        {"Serial Number", value("SerialNumber")},
        {"Target Type", value("Device")},
        {"Unique Identifier", target.udid()},
        {"Target Identifier", target.udid()},
        {"Last Backup Date", plist::Date::fromUnix(static_cast<double>(::time(nullptr)))},
        {"iTunes Settings", plist::Dictionary{}},
        {"iTunes Version", std::string("12.5.5.5")},
    };

    KESTRA_LOG(APP, backup_log_module).append("Record device spatial information...");
    plist::Dictionary space;
    unlessDaemonFailed([&] { space = device->AFCDeviceInfo(); });
    plist::Dictionary usage{
        {"MobileFreeSpace", decimal(space, "FSFreeBytes")},
        {"MobileUsedSpace", decimal(space, "FSTotalBytes") - decimal(space, "FSFreeBytes")},
    };
    for (const auto &[name, key] : diskUsageKeys)
        usage[name] = asked([&](int32_t *error) { return device->GetInt64Value("com.apple.disk_usage", key, error); });
    for (const char *name : zeroUsage)
        usage[name] = int64_t{0};
    info["diskusage"] = usage;

    KESTRA_LOG(APP, backup_log_module).append("Record the device's iTunes configuration...");
    // The files are read for one reply limit in all: a file service that takes nearly a limit for each answer would
    // hold the end for a limit at each step of each file. Those not read by then are left out, as unreadable ones are.
    const auto filesUntil = std::chrono::steady_clock::now() + transport::afcReplyLimit;
    const auto read = [&](const std::string &path, std::string &bytes) {
        return !connectionsFailed && std::chrono::steady_clock::now() < filesUntil &&
               device->ReadRemoteFile(path, bytes);
    };
    std::string bytes;
    if (read("/Books/iBooksData2.plist", bytes))
        info["iBooks Data 2"] = bytesOf(bytes);
    plist::Dictionary files;
    for (const char *name : iTunesFiles)
        if (read(std::string("/iTunes_Control/iTunes/") + name, bytes))
            files[name] = bytesOf(bytes);
    info["iTunes Files"] = files;

    KESTRA_LOG(APP, backup_log_module).append("Write to the info.plist file...");
    util::write_whole_file(LocalPath("Info.plist"), plist::writeXml(info));
}

bool CMobileBackup2::WillEncrypt()
{
    const std::shared_ptr<CIOSCDevice> device = LockDevice();
    device->ConnectInvalidReset();
    int32_t error = 0;
    const plist::Value value = device->CopyValue(backupDomain, "WillEncrypt", &error);
    if (error != 0)
        throw make_general_error(KESTRA_HERE, "WillEncrypt query failed, code[%x]", static_cast<unsigned>(error))
            .SetSubCode(error);
    const bool *flag = boost::any_cast<bool>(&value);
    return flag && *flag;
}

void CMobileBackup2::StartEncrypt(const std::string &password, bool enable, EncryptDoneFn done)
{
    EnsureIdle();
    m_stop = 0;
    StartWorker([this, password, enable, done = std::move(done)] { DoBackupEncrypt(password, enable, done); });
}

// A state that cannot be read counts as the one the change was meant to leave, so that a failed switch-off is
// never taken for done. A change that its owner gave up waiting for stops at once, so that the phone is free for
// the next request rather than held until the change's own limits.
void CMobileBackup2::DoBackupEncrypt(const std::string &password, bool enable, const EncryptDoneFn &done)
{
    const transport::StopCheck stopping([this] { return (m_stop.load() & util::interrupt::stop_requested) != 0; });
    const auto stateNow = [&] {
        try {
            return WillEncrypt();
        } catch (...) {
            return !enable;
        }
    };
    CError outcome = no_error();
    try {
        ChangeEncryption(password, enable);
    } catch (const util::interrupt::thread_interrupted &interrupted) {
        const bool stopped = interrupted.reasons == util::interrupt::stop_requested;
        KESTRA_LOG(ERR, backup_log_module)
            .append(stopped ? "the change of the backup encryption was stopped" : "unhandled exception");
        outcome = make_general_error(KESTRA_HERE, stopped ? "The change of the backup encryption was stopped"
                                                          : "Unhandled exception");
    } catch (const CError &error) {
        KESTRA_LOG(ERR, backup_log_module).append(error.FullText());
        outcome = error;
    } catch (...) {
        KESTRA_LOG(ERR, backup_log_module).append("unhandled exception");
        outcome = make_general_error(KESTRA_HERE, "Unhandled exception");
    }
    const bool encryptedNow = stateNow();
    m_workerReported = true;
    done(encryptedNow, outcome);
}

void CMobileBackup2::ChangeEncryption(const std::string &password, bool enable)
{
    if (WillEncrypt() == enable)
        return;
    const DeviceLinkSession session(OpenService());
    message_channel &channel = session.channel();
    channel.set_stop_check([this] { return m_stop.load() & util::interrupt::stop_requested; });
    BackuperPrepare(channel);
    SendRequest(channel, "ChangePassword", enable ? password : std::string(), enable ? std::string() : password);
    plist::Array reply;
    if (!CIOSCDevice::ReceivePlistArray(channel, reply))
        throw make_error(KESTRA_HERE, error_code::receive_failed, "An IO error occurred while receiving the data.");
    if (dl_find_string(reply, 0, "DLMessageProcessMessage") >= 0)
        CheckResponse(reply);
    KESTRA_LOG(WAR, backup_log_module).append(enable ? "Enable Encrypt: " : "Disable Encrypt: ");
}
