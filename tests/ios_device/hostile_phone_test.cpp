#include "ios_device/backup/backup_exchange.h"
#include "ios_device/device/device_manager.h"
#include "ios_device/device/ios_device.h"
#include "ios_device/kestra.h"
#include "ios_device/services/install_proxy.h"
#include "ios_device/util/c_error.h"
#include "platform/device_transport.h"
#include "tests/ios_device/plugged_phone.h"
#include "tests/support/checked_build.h"
#include "tests/support/process_memory.h"
#include "tests/support/time_limit.h"
#include "tests/support/widgets.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

using namespace fake_phone;
namespace fs = std::filesystem;

namespace {

constexpr int finished = 3;
constexpr int failed = 4;
constexpr int cancelled = 5;
// The error code of a report that a connection to the phone failed.
constexpr int deviceIoError = 4;
const std::string udid = PhoneSettings().udid;
const std::string secret = "the victim's own bytes";

UploadItem upload(const std::string &target, const std::string &content = "written by the phone")
{
    return {"file", target, {}, content};
}

} // namespace

class HostilePhone : public PluggedPhone
{
protected:
    explicit HostilePhone(PhoneSettings settings = {})
    {
        m_victim = m_folder.write("victim.txt", secret);
        m_phone = plugIn(std::move(settings));
        m_handle = waitForAttach(0);
        EXPECT_NE(m_handle, nullptr);
        EXPECT_EQ(ios_device_connect(m_handle), 0);
    }

    /// Backs up with the phone taking this step among healthy ones, and returns the final report.
    BackupReport backUpWith(BackupStep hostile)
    {
        m_phone->setBackupScript({step::FreeSpace{}, step::CreateDirectory{udid}, std::move(hostile), step::Final{}});
        WorkerReports reports;
        const auto all = backUp(m_handle, reports);
        return all.empty() ? BackupReport{0, -1, 0, {}} : all.back();
    }
    [[nodiscard]] std::shared_ptr<CIOSCDevice> device() const
    {
        return CIOSCDeviceMgr::GetInstance()->FindDevice(static_cast<transport::am_device>(m_handle));
    }

    /// How long the call takes while the service fails that way; the fault must have met it.
    long long msFailing(const char *service, ServiceFault fault, const std::function<void()> &call)
    {
        m_phone->setFault(service, fault);
        const auto since = std::chrono::steady_clock::now();
        call();
        const auto took = std::chrono::steady_clock::now() - since;
        m_phone->setFault(service, std::nullopt);
        EXPECT_THAT(m_phone->requests().names(service), testing::Contains("fault"));
        return std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    }

    /// A call to each of the phone's services that speak property lists, by the service's name, which checks that
    /// the call failed; lockdown's comes last.
    using ServiceCall = std::pair<const char *, std::function<void()>>;
    std::vector<ServiceCall> failingCalls(CIOSCDevice &phone)
    {
        return {
            {"com.apple.mobileactivationd",
             [this] {
                 bool activated = true;
                 EXPECT_NE(ios_device_is_activated(m_handle, &activated), 0);
             }},
            {"com.apple.mobilebackup2",
             [this] {
                 const BackupReport report = backUpWith(step::Final{});
                 EXPECT_EQ(report.kind, failed);
                 EXPECT_EQ(report.errorCode, deviceIoError) << report.message;
             }},
            {"com.apple.mobile.installation_proxy",
             [&phone] {
                 plist::Array apps;
                 EXPECT_THROW(phone.InstallProxy()->Browse(apps, "User", {}), CError);
                 EXPECT_TRUE(apps.empty());
             }},
            {"com.apple.springboardservices",
             [&phone] { EXPECT_THROW((void)phone.GetIconPNGData("com.example.app"), CError); }},
            {lockdownService,
             [this] {
                 int64_t capacity = 0;
                 EXPECT_NE(ios_device_get_int_value(m_handle, "com.apple.disk_usage", "TotalDiskCapacity", &capacity),
                           0);
             }},
        };
    }

    std::shared_ptr<FakePhone> m_phone;
    void *m_handle = nullptr;
    std::string m_victim;
};

TEST_F(HostilePhone, PathsThatClimbOutFailTheBackupAndTouchNothingOutside)
{
    const std::string up = udid + "/../../";
    const std::string upBackslash = udid + "\\..\\..\\";
    const std::vector<std::pair<const char *, BackupStep>> cases{
        {"create", step::CreateDirectory{up + "made"}},
        {"create, backslashes", step::CreateDirectory{upBackslash + "made"}},
        {"upload", step::Upload{{upload(up + "victim.txt")}}},
        {"upload, backslashes", step::Upload{{upload(upBackslash + "victim.txt")}}},
        {"upload, no identifier", step::Upload{{upload("../victim.txt")}}},
        {"upload, identifier replaced", step::Upload{{upload(udid + "/../other/../../victim.txt")}}},
        {"move from", step::Move{{{up + "victim.txt", udid + "/stolen"}}}},
        {"move onto", step::Move{{{udid + "/nothing", up + "victim.txt"}}}},
        {"move, backslashes", step::Move{{{upBackslash + "victim.txt", udid + "/stolen"}}}},
        {"remove", step::Remove{{up + "victim.txt"}}},
        {"remove, backslashes", step::Remove{{upBackslash + "victim.txt"}}},
        {"list", step::List{up}},
        {"list, backslashes", step::List{upBackslash}},
        {"download", step::Download{{up + "victim.txt"}}},
        {"download, backslashes", step::Download{{upBackslash + "victim.txt"}}},
    };
    for (const auto &[name, hostile] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(backUpWith(hostile).kind, failed);
        EXPECT_EQ(readFile(m_victim), secret);
        EXPECT_FALSE(fs::exists(m_folder.path("made")));
        EXPECT_FALSE(fs::exists(hostFolder() + "/" + udid + "/stolen"));
    }
    for (const SentFile &file : m_phone->requests().files())
        EXPECT_THAT(file.content, testing::Not(testing::HasSubstr(secret))) << file.path;
}

TEST_F(HostilePhone, AnAbsolutePathStaysInsideTheBackup)
{
    EXPECT_EQ(backUpWith(step::Upload{{upload("/absolute.txt", "inside")}}).kind, finished);
    EXPECT_EQ(readFile(hostFolder() + "/" + udid + "/absolute.txt"), "inside");
}

// Each service's answers have a length that none of its real answers comes near. An answer announced as longer is
// refused before any of it is read, however fast the phone streams it: the call fails as when the connection is lost,
// and the memory it took stays small.
TEST_F(HostilePhone, AnAnswerLongerThanAnyOfItsServiceIsRefusedUnread)
{
    const std::shared_ptr<CIOSCDevice> phone = device();
    ASSERT_NE(phone, nullptr);
    std::vector<ServiceCall> cases = failingCalls(*phone);
    // Before lockdown's, whose session is lost with it: the next service start makes a new one.
    cases.insert(cases.end() - 1, {"com.apple.afc", [&] {
                                       std::string bytes;
                                       EXPECT_THROW(phone->ReadRemoteFile("/Books/iBooksData2.plist", bytes), CError);
                                       EXPECT_TRUE(bytes.empty());
                                   }});
    for (const auto &[service, call] : cases) {
        SCOPED_TRACE(service);
        resetPeakMemory();
        const long before = residentMegabytes();
        const long long tookMs = msFailing(service, ServiceFault::Huge, call);
        EXPECT_LT(peakMegabytes() - before, 64);
        EXPECT_LT(tookMs, 20'000);
        std::printf("%s, an answer of 1 GiB announced: %lld ms, %ld MB more at the most\n", service, tookMs,
                    peakMegabytes() - before);
    }
    // A lost lockdown session is replaced at the next connection.
    EXPECT_EQ(ios_device_connect(m_handle), 0);
    int64_t capacity = 0;
    EXPECT_EQ(ios_device_get_int_value(m_handle, "com.apple.disk_usage", "TotalDiskCapacity", &capacity), 0);
    EXPECT_EQ(backUpWith(step::Final{}).kind, finished);
}

// An answer is given room as its bytes come, not on the length it announces: lockdown's answer of the most that it
// may be, and the file service's answer of all that a read asked for, whose bytes never come, cost next to nothing
// while they are awaited.
TEST_F(HostilePhone, AnAnnouncedAnswerTakesRoomOnlyAsItsBytesCome)
{
    const TimeLimit limit(std::chrono::seconds(120));
    const auto usualLockdown = transport::lockdownReplyLimit;
    const auto usualFiles = transport::afcReplyLimit;
    transport::lockdownReplyLimit = std::chrono::seconds(2) * std::min(checkedBuildSlowdown, 3);
    transport::afcReplyLimit = transport::lockdownReplyLimit;
    const std::shared_ptr<CIOSCDevice> phone = device();
    ASSERT_NE(phone, nullptr);
    const auto device = static_cast<transport::am_device>(m_handle);

    PhoneWaits waits;
    waits.announced = 16u << 20;
    m_phone->setWaits(waits);
    resetPeakMemory();
    long before = residentMegabytes();
    (void)msFailing(lockdownService, ServiceFault::AnnouncesThenSilent, [&] {
        int64_t capacity = 0;
        EXPECT_NE(ios_device_get_int_value(m_handle, "com.apple.disk_usage", "TotalDiskCapacity", &capacity), 0);
    });
    const long lockdownMore = peakMegabytes() - before;
    std::printf("lockdown, 16 MiB announced and never sent: %ld MB more at the most\n", lockdownMore);
    EXPECT_LT(lockdownMore, 8);
    // Without a session lockdown speaks in plain text, where a read asks for more than a byte.
    transport::AMDeviceStopSession(device);
    resetPeakMemory();
    before = residentMegabytes();
    (void)msFailing(lockdownService, ServiceFault::AnnouncesThenSilent, [&] {
        int32_t error = 0;
        (void)transport::AMDeviceCopyValueWithError(device, {}, "SerialNumber", &error);
        EXPECT_NE(error, 0);
    });
    const long plainMore = peakMegabytes() - before;
    std::printf("lockdown without a session, 16 MiB announced and never sent: %ld MB more at the most\n", plainMore);
    EXPECT_LT(plainMore, 8);

    ASSERT_EQ(ios_device_connect(m_handle), 0);
    uint32_t files = 0;
    ASSERT_EQ(transport::AFCConnectionOpen(device, &files), 0);
    uint64_t file = 0;
    ASSERT_EQ(transport::AFCFileRefOpen(files, "/Books/iBooksData2.plist", &file), 0);
    constexpr uint32_t asked = 64u << 20;
    waits.announced = asked;
    m_phone->setWaits(waits);
    resetPeakMemory();
    before = residentMegabytes();
    (void)msFailing("com.apple.afc", ServiceFault::AnnouncesThenSilent, [&] {
        // The caller's own room, left untouched, costs nothing until it is written.
        const std::unique_ptr<char[]> buffer(new char[asked]);
        uint32_t length = asked;
        EXPECT_NE(transport::AFCFileRefRead(files, file, buffer.get(), &length), 0);
    });
    const long filesMore = peakMegabytes() - before;
    std::printf("file service, a read of 64 MiB answered by its announcement alone: %ld MB more at the most\n",
                filesMore);
    // A checked build marks the caller's room in a shadow an eighth its size.
    EXPECT_LT(filesMore, 16);
    transport::AFCConnectionClose(files);
    transport::lockdownReplyLimit = usualLockdown;
    transport::afcReplyLimit = usualFiles;
}

// A file service that stays silent, on a connection that the daemon leaves open after the unplug, is let go at the
// unplug, not at the end of its answer's limit.
TEST_F(HostilePhone, AnUnplugEndsAFileServicesWaitForAnAnswer)
{
    const TimeLimit limit(std::chrono::seconds(100));
    const auto usualFiles = transport::afcReplyLimit;
    transport::afcReplyLimit = std::chrono::minutes(5);
    const std::shared_ptr<CIOSCDevice> phone = device();
    ASSERT_NE(phone, nullptr);
    m_phone->setFault("com.apple.afc", ServiceFault::SilentBeforeMessage);
    auto reading = std::async(std::launch::async, [&] {
        std::string bytes;
        try {
            return phone->ReadRemoteFile("/Books/iBooksData2.plist", bytes);
        } catch (...) {
            return false;
        }
    });
    ASSERT_TRUE(waitUntil([&] { return !m_phone->requests().names("com.apple.afc").empty(); }));
    ASSERT_TRUE(waitUntil([&] { return std::ranges::count(m_phone->requests().names("com.apple.afc"), "fault") > 0; }));
    const auto since = std::chrono::steady_clock::now();
    m_daemon.detach(m_deviceId, false);
    const bool ended = reading.wait_for(std::chrono::seconds(3) * checkedBuildSlowdown) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the read still waits for the file service";
    m_phone->setFault("com.apple.afc", std::nullopt);
    EXPECT_FALSE(reading.get());
    std::printf(
        "the file service's wait ended %lld ms after the unplug\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count()));
    transport::afcReplyLimit = usualFiles;
}

// A file's name, or the phone's error text about it, is no longer than a path on the phone can be, far less than a
// phone may announce: a longer one ends the backup as a lost connection, before it is read.
TEST_F(HostilePhone, AFileNameOrErrorTextLongerThanAnyPathFailsTheBackup)
{
    const std::string tooLong(1 << 20, 'n');
    const std::pair<const char *, UploadItem> cases[] = {
        {"name on the phone", {tooLong, udid + "/named", {}, "bytes"}},
        {"target name", {"file", udid + "/" + tooLong, {}, "bytes"}},
        {"error text", {"file", udid + "/failed", {}, "bytes", tooLong}},
    };
    for (const auto &[name, item] : cases) {
        SCOPED_TRACE(name);
        const BackupReport report = backUpWith(step::Upload{{item}});
        EXPECT_EQ(report.kind, failed);
        EXPECT_EQ(report.errorCode, deviceIoError) << report.message;
    }
    // A name as long as a path may be is taken.
    const std::string longPath = udid + "/" + std::string(250, 'p');
    EXPECT_EQ(backUpWith(step::Upload{{{std::string(1000, 'd'), longPath, {}, "long"}}}).kind, finished);
    // The bound itself: a name on the phone, or an error text, of exactly that many bytes is taken, one more is not.
    constexpr size_t bound = backup_exchange::largest_name;
    for (const size_t length : {bound, bound + 1}) {
        SCOPED_TRACE(length);
        const int expected = length == bound ? finished : failed;
        EXPECT_EQ(backUpWith(step::Upload{{{std::string(length, 'd'), udid + "/named", {}, "bytes"}}}).kind, expected);
        EXPECT_EQ(backUpWith(step::Upload{{{"file", udid + "/failed", {}, "bytes", std::string(length, 'e')}}}).kind,
                  expected);
    }
}

/// A phone whose services speak TLS, as its lockdown session does.
class TlsPhone : public HostilePhone
{
protected:
    TlsPhone() : HostilePhone(allInTls()) { CIOSCDevice::service_timing.stall_limit = std::chrono::seconds(30); }
    ~TlsPhone() override { CIOSCDevice::service_timing = m_usual; }

    static PhoneSettings allInTls()
    {
        PhoneSettings settings;
        settings.tlsServices = {"com.apple.mobilebackup2", "com.apple.mobileactivationd",
                                "com.apple.mobile.installation_proxy", "com.apple.springboardservices"};
        return settings;
    }

    const channel_timing m_usual = CIOSCDevice::service_timing;
};

// A phone that ends TLS with its close notice and then says nothing more on a socket it leaves open has gone as
// surely as one that hangs up: the call fails at once, not at the limit of a silent answer.
TEST_F(TlsPhone, AServiceThatClosesItsTlsIsALostConnectionAtOnce)
{
    const std::shared_ptr<CIOSCDevice> phone = device();
    ASSERT_NE(phone, nullptr);
    const std::vector<ServiceCall> cases = failingCalls(*phone);
    for (const ServiceFault way : {ServiceFault::ClosesTls, ServiceFault::ClosesTlsAfterAByte, ServiceFault::HangUp}) {
        for (const auto &[service, call] : cases) {
            SCOPED_TRACE(std::string(service) + ", way " + std::to_string(static_cast<int>(way)));
            const long long tookMs = msFailing(service, way, call);
            EXPECT_LT(tookMs, 10'000);
            std::printf("%s: ended after %lld ms\n", service, tookMs);
        }
    }
    EXPECT_EQ(backUpWith(step::Final{}).kind, finished);
}

// A close notice right behind a one-byte record, in one write, later in an exchange than its first answer: in the
// middle of a backup, and as the answer to a change of the backup's encryption. Either ends at once.
TEST_F(TlsPhone, ACloseRightBehindAOneByteRecordLaterInAnExchangeEndsItAtOnce)
{
    const TimeLimit limit(std::chrono::seconds(120));
    const char *service = "com.apple.mobilebackup2";
    const auto asked = [&](const char *request) {
        return waitUntil([&] { return m_phone->requests().last(service, request).has_value(); });
    };
    const auto msUntil = [](const std::function<void()> &ended) {
        const auto since = std::chrono::steady_clock::now();
        ended();
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
    };

    m_phone->setBackupScript({step::FreeSpace{}, step::Hold{}, step::CreateDirectory{udid}, step::Final{}});
    WorkerReports backup;
    ASSERT_EQ(ios_device_backup_start(m_handle, "", hostFolder().c_str(), 1, &backup, &WorkerReports::onBackup), 0);
    ASSERT_TRUE(asked("Backup"));
    m_phone->setFault(service, ServiceFault::ClosesTlsAfterAByte);
    m_phone->goOn();
    const long long backupMs = msUntil([&] { EXPECT_EQ(backup.finalKind(), failed); });
    waitUntilIdle(m_handle);
    m_phone->setFault(service, std::nullopt);

    PhoneWaits waits;
    waits.passwordChange = std::chrono::milliseconds(300);
    m_phone->setWaits(waits);
    WorkerReports change;
    ASSERT_EQ(ios_device_backup_set_encryption(m_handle, 1, "password", &change, &WorkerReports::onEncrypt), 0);
    ASSERT_TRUE(asked("ChangePassword"));
    m_phone->setFault(service, ServiceFault::ClosesTlsAfterAByte);
    const long long changeMs = msUntil([&] { EXPECT_NE(change.encryption().second, 0); });
    waitUntilIdle(m_handle);
    m_phone->setFault(service, std::nullopt);
    EXPECT_THAT(m_phone->requests().names(service), testing::Contains("fault"));
    std::printf("a close behind a one-byte record: the backup ended %lld ms after it, the change %lld ms after it\n",
                backupMs, changeMs);
    EXPECT_LT(backupMs, 10'000);
    EXPECT_LT(changeMs, 10'000);
    EXPECT_EQ(backUpWith(step::Final{}).kind, finished);
}

// A service's TLS handshake that the phone leaves unfinished, silent or hung up on, fails the service's start within
// the limit of an answer, as any start the phone does not answer: nothing waits for it for ever.
TEST_F(TlsPhone, AServiceWhoseHandshakeIsNeverFinishedFailsWithinTheLimitOfAnAnswer)
{
    const TimeLimit limit(std::chrono::seconds(150));
    const auto usualReply = transport::lockdownReplyLimit;
    transport::lockdownReplyLimit = std::chrono::seconds(2) * std::min(checkedBuildSlowdown, 3);
    const std::shared_ptr<CIOSCDevice> phone = device();
    ASSERT_NE(phone, nullptr);
    std::vector<ServiceCall> cases = failingCalls(*phone);
    cases.pop_back();
    for (const ServiceFault way : {ServiceFault::SilentBeforeMessage, ServiceFault::HangUp}) {
        for (const auto &[service, call] : cases) {
            SCOPED_TRACE(std::string(service) + ", way " + std::to_string(static_cast<int>(way)));
            const long long tookMs = msFailing(handshakeOf(service).c_str(), way, call);
            EXPECT_LT(tookMs, 10'000 * std::min(checkedBuildSlowdown, 3));
            std::printf("%s, a handshake never finished: ended after %lld ms\n", service, tookMs);
        }
    }
    transport::lockdownReplyLimit = usualReply;
    EXPECT_EQ(backUpWith(step::Final{}).kind, finished);
}

// A record that stops at any of its bytes, its first included, and goes on after a pause far longer than the wait
// of a record's first byte is read whole once the rest comes: what TLS took of it before the pause is not lost.
TEST_F(TlsPhone, ARecordThatPausesAtAnyByteIsReadOnceItsRestComes)
{
    const TimeLimit limit(std::chrono::seconds(150));
    const char *service = "com.apple.mobileactivationd";
    const auto faults = [&] { return std::ranges::count(m_phone->requests().names(service), "fault"); };
    for (size_t cut = 1; cut <= 120; cut += cut < 12 ? 1 : 9) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
        PhoneWaits waits;
        waits.keptOfRecord = cut;
        m_phone->setWaits(waits);
        const auto before = faults();
        m_phone->setFault(service, ServiceFault::SilentMidRecord);
        auto answer = std::async(std::launch::async, [this] {
            bool activated = false;
            return ios_device_is_activated(m_handle, &activated) == 0 && activated;
        });
        ASSERT_TRUE(waitUntil([&] { return faults() > before; }));
        // Many times the wait of a record's first byte: the host has polled and found only the record's beginning.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        m_phone->setFault(service, std::nullopt);
        EXPECT_TRUE(answer.get());
    }
    // Records of one byte each, with nothing behind the last one, are no close.
    PhoneWaits waits;
    waits.drip = std::chrono::milliseconds(2);
    m_phone->setWaits(waits);
    m_phone->setFault(service, ServiceFault::Drip);
    bool activated = false;
    EXPECT_EQ(ios_device_is_activated(m_handle, &activated), 0);
    EXPECT_TRUE(activated);
    m_phone->setFault(service, std::nullopt);
}

// A backup that waits in its service's TLS handshake, which the phone leaves unanswered, is cancelled within two
// seconds, long before the handshake's limit, and leaves the phone free for the next call.
TEST_F(TlsPhone, ABackupCancelledInItsServicesHandshakeEndsAtOnceAndLeavesThePhoneFree)
{
    const TimeLimit limit(std::chrono::seconds(120));
    const auto usualReply = transport::lockdownReplyLimit;
    transport::lockdownReplyLimit = std::chrono::minutes(5);
    const char *backup = "com.apple.mobilebackup2";
    const std::string handshake = handshakeOf(backup);
    m_phone->setFault(handshake, ServiceFault::SilentBeforeMessage);
    m_phone->setBackupScript({step::FreeSpace{}, step::Final{}});
    WorkerReports reports;
    ASSERT_EQ(ios_device_backup_start(m_handle, "", hostFolder().c_str(), 1, &reports, &WorkerReports::onBackup), 0);
    ASSERT_TRUE(m_phone->requests().waitFor(handshake, "fault", patience));
    Stopwatch took;
    EXPECT_EQ(ios_device_backup_interrupt(m_handle), 0);
    const std::vector<BackupReport> all = reports.finished();
    const Span span = took.elapsed();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().kind, cancelled) << all.back().message;
    EXPECT_LT(span.elsewhereMs(), 2000) << span.text();
    std::printf("a backup waiting in its handshake, cancelled: %s\n", span.text().c_str());
    // The phone is free at once, its handshake still unanswered: nothing that was left holds it.
    int64_t capacity = 0;
    took.restart();
    EXPECT_EQ(ios_device_get_int_value(m_handle, "com.apple.disk_usage", "TotalDiskCapacity", &capacity), 0);
    EXPECT_LT(took.elapsed().elsewhereMs(), 2000) << took.elapsed().text();
    m_phone->setFault(handshake, std::nullopt);
    waitUntilIdle(m_handle);
    transport::lockdownReplyLimit = usualReply;
    EXPECT_EQ(backUpWith(step::Final{}).kind, finished);
}

using HostileIdentifier = PluggedPhone;

TEST_F(HostileIdentifier, AClimbingIdentifierFailsBeforeAnythingIsMade)
{
    PhoneSettings settings;
    settings.udid = "../x";
    void *handle = connected(settings);
    WorkerReports reports;
    EXPECT_NE(ios_device_backup_start(handle, "", hostFolder().c_str(), 1, &reports, &WorkerReports::onBackup), 0);
    const auto all = reports.finished();
    ASSERT_FALSE(all.empty());
    EXPECT_NE(all.back().kind, finished);
    EXPECT_FALSE(fs::exists(m_folder.path("x")));
    EXPECT_FALSE(fs::exists(hostFolder()));
}
