#include "ios_device/device/device_manager.h"
#include "ios_device/device/ios_device.h"
#include "ios_device/kestra.h"
#include "ios_device/services/install_proxy.h"
#include "platform/property_list.h"
#include "tests/ios_device/plugged_phone.h"
#include "tests/support/checked_build.h"
#include "tests/support/machine_lateness.h"
#include "tests/support/time_limit.h"
#include "tests/support/widgets.h"
#include "tools/fake_phone/byte_order.h"
#include "tools/fake_phone/plist_value.h"

#include <gmock/gmock.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>

using namespace fake_phone;
namespace fs = std::filesystem;

namespace {

constexpr int finished = 3;
constexpr int failed = 4;
constexpr int cancelled = 5;
constexpr int disconnected = 6;
// The error codes of the reports.
constexpr int deviceIoError = 4;
constexpr int serviceStartFailed = 13;
constexpr int anotherRunning = 16;
constexpr int diskFull = 19;
constexpr int setupUnfinished = 21;
constexpr int daemonFailed = 23;
const std::string udid = PhoneSettings().udid;

std::string frameOf(std::string_view bytes)
{
    return bigEndian<uint32_t>(static_cast<uint32_t>(bytes.size())).append(bytes);
}

/// A cancel is over within two seconds of the machine's own time: the backup's worker and the phone wake and sleep
/// as the reference thread does, and what the machine kept that thread from is not the cancel's.
void expectCancelledWithinTwoSeconds(const Span &took, const std::string &what)
{
    EXPECT_LT(took.elsewhereMs(), 2000) << took.text();
    std::printf("cancel of %s: %s\n", what.c_str(), took.text().c_str());
}

UploadItem largeFile(Cut cut)
{
    return {"large", udid + "/large", {}, std::string(1'000'000, 'x'), std::nullopt, cut};
}

} // namespace

class BackupFailures : public PluggedPhone
{
protected:
    explicit BackupFailures(PhoneSettings settings = {})
    {
        m_phone = plugIn(std::move(settings));
        m_handle = waitForAttach(0);
        EXPECT_NE(m_handle, nullptr);
        EXPECT_EQ(ios_device_connect(m_handle), 0);
    }

    /// Starts a backup that takes these steps after a healthy beginning.
    void start(std::vector<BackupStep> steps)
    {
        steps.insert(steps.begin(), {step::FreeSpace{}, step::CreateDirectory{udid}});
        m_phone->setBackupScript(std::move(steps));
        m_answersBefore = answers(m_phone->requests().requests());
        m_reports = std::make_unique<WorkerReports>();
        ASSERT_EQ(
            ios_device_backup_start(m_handle, "", hostFolder().c_str(), 1, m_reports.get(), &WorkerReports::onBackup),
            0);
    }
    /// The result of reading one of the phone's values, and the value read.
    [[nodiscard]] std::pair<int, std::string> valueOf(const char *key) const
    {
        char *value = nullptr;
        const int result = ios_device_copy_value(m_handle, "", key, &value);
        const std::string text = value ? value : "";
        ios_device_free_value(&value);
        return {result, text};
    }
    [[nodiscard]] BackupReport finalReport() const
    {
        const auto all = m_reports->finished();
        waitUntilIdle(m_handle);
        return all.empty() ? BackupReport{0, -1, 0, {}} : all.back();
    }
    /// Waits until the host has answered the phone's first request, after which a cancel counts.
    void waitForFirstAnswer() const
    {
        ASSERT_TRUE(m_phone->requests().waitFor(
            [this](const std::vector<Request> &requests) { return answers(requests) > m_answersBefore; }, patience));
    }
    /// Lockdown's requests that met its fault so far.
    [[nodiscard]] long lockdownFaults() const
    {
        return std::ranges::count(m_phone->requests().names(lockdownService), "fault");
    }
    /// Starts a backup whose lockdown falls silent once the phone has sent its last file; the faults before it.
    long silenceLockdownAfterTheLastFile()
    {
        start({step::Hold{}, step::Final{}});
        waitForFirstAnswer();
        const long before = lockdownFaults();
        m_phone->setFault(lockdownService, ServiceFault::SilentBeforeMessage);
        m_phone->goOn();
        return before;
    }
    [[nodiscard]] static size_t answers(const std::vector<Request> &requests)
    {
        return std::ranges::count_if(requests, [](const Request &request) {
            return request.channel == "com.apple.mobilebackup2" && request.name == "DLMessageStatusResponse";
        });
    }

    std::shared_ptr<FakePhone> m_phone;
    void *m_handle = nullptr;
    std::unique_ptr<WorkerReports> m_reports;
    size_t m_answersBefore = 0;
};

// The bound of the cancels above leaves out what the machine kept the program's threads from a processor, and no more:
// the reference thread is late just the same while the program merely waits, and that wait is the program's own.
TEST(CancelBound, ExcusesNoWaitOfTheProgramsOwnOnABusyProcessor)
{
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
    int cpu = 0;
    while (!CPU_ISSET(cpu, &allowed))
        ++cpu;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    // The reference thread starts at the first use.
    (void)MachineLateness::instance().total();
    ASSERT_TRUE(waitUntil([] { return MachineLateness::instance().threadId() != 0; }));
    const auto reference = static_cast<pid_t>(MachineLateness::instance().threadId());
    // Spinning processes beside it on its processor, which it yields to at each wake.
    const sched_param usual{};
    if (getuid() != 0)
        GTEST_SKIP() << "only root may give the reference thread its usual scheduling back";
    ASSERT_EQ(sched_setaffinity(reference, sizeof(one), &one), 0);
    ASSERT_EQ(sched_setscheduler(reference, SCHED_IDLE, &usual), 0);
    std::vector<pid_t> spinners;
    for (int i = 0; i < 2; ++i) {
        const pid_t child = fork();
        if (child == 0) {
            sched_setaffinity(0, sizeof(one), &one);
            for (;;) {
            }
        }
        EXPECT_GT(child, 0);
        if (child > 0)
            spinners.push_back(child);
    }
    Stopwatch took;
    ReadyWaitOfProcess kept;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const Span span = took.elapsed();
    const std::int64_t keptMs = kept.total().count();
    for (const pid_t spinner : spinners) {
        kill(spinner, SIGKILL);
        waitpid(spinner, nullptr, 0);
    }
    EXPECT_EQ(sched_setscheduler(reference, SCHED_OTHER, &usual), 0);
    EXPECT_EQ(sched_setaffinity(reference, sizeof(allowed), &allowed), 0);
    std::printf("a wait of 1500 ms beside a busy processor: %s\n", span.text().c_str());
    EXPECT_GT(span.machineLateMs, 100) << span.text();
    EXPECT_GE(span.elsewhereMs(), 1300) << span.text();
    EXPECT_LT(keptMs, 200) << "the process's threads kept from a processor " << keptMs
                           << " ms, the reference's included";
}

TEST_F(BackupFailures, EveryBrokenEndingIsReportedAsAFailure)
{
    struct Case {
        const char *name;
        std::vector<BackupStep> steps;
        const char *text;
        /// The code that the application is told; 0 for any but 0.
        int code = 0;
    };
    const Case cases[] = {
        {"device error 105", {step::Final{105, "Insufficient free disk space"}}, "", diskFull},
        {"device error 212", {step::Final{212, "Backup failed"}}, "", setupUnfinished},
        {"error without description", {step::Final{17, std::nullopt}}, "unknown error", anotherRunning},
        {"closed socket", {step::Close{}}, "", deviceIoError},
        {"garbage frame", {step::Raw{frameOf("no property list at all")}}, ""},
        {"empty frame", {step::Raw{frameOf("")}}, ""},
        {"unknown command", {step::Message{Plist::array().append(Plist::string("DLMessageNonsense"))}}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start(c.steps);
        const BackupReport report = finalReport();
        EXPECT_EQ(report.kind, failed);
        if (c.code)
            EXPECT_EQ(report.errorCode, c.code);
        else
            EXPECT_NE(report.errorCode, 0);
        EXPECT_THAT(report.message, testing::HasSubstr(c.text));
        EXPECT_FALSE(fs::exists(hostFolder() + "/" + udid + "/Info.plist"));
    }
}

// A start of the backup service that the phone does not answer (it hangs up on the request, and again on the
// connection made anew) fails as a phone that gave no answer, not as one that refused the service for want of an
// unlocked screen; a start it refuses still does.
TEST_F(BackupFailures, AServiceStartThatThePhoneDoesNotAnswerIsToldAsNoRefusal)
{
    for (const bool refuses : {false, true}) {
        SCOPED_TRACE(refuses ? "refused" : "hung up on");
        m_phone->addRefusal({"com.apple.mobilebackup2", refuses ? "InvalidService" : "", refuses ? 1 : 2});
        start({});
        const BackupReport report = finalReport();
        EXPECT_EQ(report.kind, failed);
        EXPECT_EQ(report.errorCode, refuses ? serviceStartFailed : deviceIoError) << report.message;
        EXPECT_EQ(ios_device_connect(m_handle), 0);
    }
}

// A lockdown that hangs up at every request as the backup service starts fails the backup as a phone that closed its
// connection, a silent one as a phone that did not answer, and a connection to the started service that the daemon
// refuses as a refusal: the same device input/output error, told apart in the log. A daemon that hangs up on that
// connection refused nothing: it failed, and the phone was not asked.
TEST_F(BackupFailures, ALockdownThatHangsUpStaysSilentOrIsRefusedAsTheBackupStartsIsToldAsWhatItDid)
{
    const TimeLimit limit(std::chrono::seconds(90));
    const auto usualReply = transport::lockdownReplyLimit;
    transport::lockdownReplyLimit = std::chrono::seconds(1) * std::min(checkedBuildSlowdown, 3);
    struct Way {
        std::optional<ServiceFault> lockdown;
        DaemonFault connect;
        int errorCode;
        const char *told;
    };
    const Way ways[] = {{ServiceFault::HangUp, DaemonFault::None, deviceIoError, "closed the connection"},
                        {ServiceFault::SilentBeforeMessage, DaemonFault::None, deviceIoError, "did not answer"},
                        {std::nullopt, DaemonFault::Refuses, deviceIoError, "refused the connection"},
                        {std::nullopt, DaemonFault::HangUp, daemonFailed, "device service did not answer"}};
    for (const auto &[fault, connect, errorCode, told] : ways) {
        SCOPED_TRACE(told);
        m_phone->setFault(lockdownService, fault);
        m_daemon.setFault("Connect", connect);
        start({step::Final{}});
        const BackupReport report = finalReport();
        m_daemon.setFault("Connect", DaemonFault::None);
        m_phone->setFault(lockdownService, std::nullopt);
        EXPECT_EQ(report.kind, failed);
        EXPECT_EQ(report.errorCode, errorCode) << report.message;
        EXPECT_THAT(report.message, testing::HasSubstr(told));
        waitUntilIdle(m_handle);
    }
    transport::lockdownReplyLimit = usualReply;
}

TEST_F(BackupFailures, AFailingDiskWriteEndsTheBackup)
{
    fs::create_directories(hostFolder() + "/" + udid);
    fs::create_symlink("/dev/full", hostFolder() + "/" + udid + "/full");
    start({step::Upload{{{"full", udid + "/full", {}, "bytes for a full disk"}}}, step::Final{}});
    const BackupReport report = finalReport();
    EXPECT_EQ(report.kind, failed);
    EXPECT_EQ(report.errorCode, diskFull);
}

TEST_F(BackupFailures, ACancelEndsTheBackupPromptlyAtAnyStage)
{
    const std::vector<std::pair<const char *, std::vector<BackupStep>>> stages{
        {"between messages", {step::Stall{}}},
        {"mid-file", {step::Upload{{largeFile(Cut::Stall)}}}},
    };
    for (const auto &[name, steps] : stages) {
        SCOPED_TRACE(name);
        start(steps);
        waitForFirstAnswer();
        EXPECT_EQ(ios_device_backup_interrupt(m_handle), 0);
        EXPECT_EQ(finalReport().kind, cancelled);
    }
}

// A phone that drips its answers, faster or slower than the worker looks at the stop, is stopped within two
// seconds of the cancel, wherever it drips.
TEST_F(BackupFailures, ACancelEndsADrippingBackupWithinTwoSeconds)
{
    using std::chrono::milliseconds;
    const std::pair<const char *, milliseconds> paces[] = {{"a byte every 20 ms", milliseconds(20)},
                                                           {"a byte every 3 s", milliseconds(3000)}};
    // The phone holds before the stage until its fault is set, so that the stage drips however late that is, and
    // nothing before it does.
    const std::pair<const char *, std::vector<BackupStep>> stages[] = {
        {"a message", {step::Hold{}, step::FreeSpace{}, step::Final{}}},
        {"a file", {step::Hold{}, step::Upload{{largeFile(Cut::None)}}, step::Final{}}},
    };
    const auto faults = [](const std::vector<Request> &requests) {
        return std::ranges::count_if(requests, [](const Request &request) {
            return request.channel == "com.apple.mobilebackup2" && request.name == "fault";
        });
    };
    for (const auto &[pace, drip] : paces) {
        for (const auto &[stage, steps] : stages) {
            SCOPED_TRACE(std::string(pace) + ", " + stage);
            PhoneWaits waits;
            waits.drip = drip;
            m_phone->setWaits(waits);
            start(steps);
            // Both healthy requests answered: the phone's next answer is the stage's.
            ASSERT_TRUE(m_phone->requests().waitFor(
                [this](const std::vector<Request> &requests) { return answers(requests) >= m_answersBefore + 2; },
                patience));
            const auto faultsBefore = faults(m_phone->requests().requests());
            m_phone->setFault("com.apple.mobilebackup2", ServiceFault::Drip);
            m_phone->goOn();
            ASSERT_TRUE(m_phone->requests().waitFor(
                [&](const std::vector<Request> &requests) { return faults(requests) > faultsBefore; }, patience));
            // Some bytes have come meanwhile.
            std::this_thread::sleep_for(milliseconds(300));
            Stopwatch took;
            EXPECT_EQ(ios_device_backup_interrupt(m_handle), 0);
            const BackupReport report = finalReport();
            EXPECT_EQ(report.kind, cancelled) << report.message;
            expectCancelledWithinTwoSeconds(took.elapsed(), std::string("a backup dripping ") + pace + " in " + stage);
            m_phone->setFault("com.apple.mobilebackup2", std::nullopt);
        }
    }
}

// Before the phone asks for free space a cancel waits for the phone's next answer; a phone that keeps it back, or
// drips it, is left within two seconds all the same, and so is a lockdown that does not answer the service's start.
TEST_F(BackupFailures, ACancelBeforeTheFreeSpaceRequestEndsASilentOrDrippingBackupWithinTwoSeconds)
{
    using std::chrono::milliseconds;
    struct Case {
        const char *name;
        ServiceFault fault;
        milliseconds drip{20};
        /// The backup service, or lockdown while the backup service is started.
        const char *service = "com.apple.mobilebackup2";
    };
    const Case cases[] = {
        {"silent", ServiceFault::SilentBeforeMessage},
        {"a byte every 20 ms", ServiceFault::Drip, milliseconds(20)},
        {"a byte every 3 s", ServiceFault::Drip, milliseconds(3000)},
        {"silent at lockdown", ServiceFault::SilentBeforeMessage, milliseconds(20), lockdownService},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PhoneWaits waits;
        waits.drip = c.drip;
        m_phone->setWaits(waits);
        const size_t before = m_phone->requests().requests().size();
        m_phone->setFault(c.service, c.fault);
        start({step::Final{}});
        ASSERT_TRUE(m_phone->requests().waitFor(c.service, "fault", patience, before));
        std::this_thread::sleep_for(milliseconds(300));
        Stopwatch took;
        EXPECT_EQ(ios_device_backup_interrupt(m_handle), 0);
        const std::vector<BackupReport> reports = m_reports->finished();
        const Span span = took.elapsed();
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().kind, cancelled) << reports.back().message;
        expectCancelledWithinTwoSeconds(span, std::string("a backup before the free-space request, phone ") + c.name);
        m_phone->setFault(c.service, std::nullopt);
        waitUntilIdle(m_handle);
    }
    // A phone that answers is cancelled at its free-space request, as before.
    start({step::Upload{{largeFile(Cut::None)}}, step::Final{}});
    EXPECT_EQ(ios_device_backup_interrupt(m_handle), 0);
    EXPECT_EQ(finalReport().kind, cancelled);
    EXPECT_FALSE(fs::exists(hostFolder() + "/" + udid + "/large"));
}

// Answers that come a few bytes at a time are read as whole ones: the backup service's, and those of the file
// service through which the backup asks for free space and copies the phone's own files at its end.
TEST_F(BackupFailures, ABackupWhoseAnswersComeInSmallPiecesFinishes)
{
    for (const char *service : {"com.apple.mobilebackup2", "com.apple.afc"}) {
        SCOPED_TRACE(service);
        m_phone->setFault(service, ServiceFault::Pieces);
        start({step::Upload{{{"small", udid + "/small", {}, std::string(2000, 's'), std::nullopt, Cut::None}}},
               step::Final{}});
        const BackupReport report = finalReport();
        EXPECT_EQ(report.kind, finished) << report.message;
        EXPECT_EQ(fs::file_size(hostFolder() + "/" + udid + "/small"), 2000u);
        m_phone->setFault(service, std::nullopt);
    }
}

TEST_F(BackupFailures, AnUnplugEndsTheBackupAndPluggingInAgainWorks)
{
    const std::vector<std::pair<const char *, std::vector<BackupStep>>> stages{
        {"between messages", {step::Unplug{}}},
        {"mid-file", {step::Upload{{largeFile(Cut::Unplug)}}}},
        {"stalled", {step::Stall{}}},
    };
    for (const auto &[name, steps] : stages) {
        SCOPED_TRACE(name);
        start(steps);
        waitForFirstAnswer();
        if (std::holds_alternative<step::Stall>(steps.front()))
            unplug();
        const BackupReport report = finalReport();
        EXPECT_EQ(report.kind, disconnected) << report.message;
        ASSERT_TRUE(waitForDetach(m_handle));

        const size_t before = attachCount();
        m_deviceId = m_daemon.attach(m_phone);
        m_handle = waitForAttach(before);
        ASSERT_NE(m_handle, nullptr);
        ASSERT_EQ(ios_device_connect(m_handle), 0);
    }
    start({step::Upload{{largeFile(Cut::None)}}, step::Final{}});
    EXPECT_EQ(finalReport().kind, finished);
    EXPECT_EQ(fs::file_size(hostFolder() + "/" + udid + "/large"), 1'000'000u);
}

/// A phone whose backup service speaks TLS.
class EncryptedBackupService : public BackupFailures
{
protected:
    EncryptedBackupService() : BackupFailures(encrypted()) {}
    ~EncryptedBackupService() override { CIOSCDevice::service_timing = m_usual; }

    static PhoneSettings encrypted()
    {
        PhoneSettings settings;
        settings.tlsServices = {"com.apple.mobilebackup2"};
        return settings;
    }

    /// Sets the fault on the backup service, lets a phone that holds go on, and waits until an answer has met it.
    void silenceInsideARecord(bool held = false)
    {
        const auto faults = [this] { return std::ranges::count(m_phone->requests().names(service), "fault"); };
        const auto before = faults();
        m_phone->setFault(service, ServiceFault::SilentMidRecord);
        if (held)
            m_phone->goOn();
        ASSERT_TRUE(waitUntil([&] { return faults() > before; }));
        // Longer than a wait of the worker: a read of the record has begun.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

    static constexpr const char *service = "com.apple.mobilebackup2";
    const channel_timing m_usual = CIOSCDevice::service_timing;
};

// A TLS record that stops after its first bytes is read on once the rest comes; one whose rest never comes ends
// the backup within two seconds of a cancel, or as a failure at the limit of a stalled answer.
TEST_F(EncryptedBackupService, APauseInsideOneRecordIsWaitedOutCancelledOrEndedAtItsLimit)
{
    using std::chrono::milliseconds;
    const TimeLimit limit(std::chrono::seconds(120));
    start({step::Upload{{{"small", udid + "/small", {}, std::string(2000, 's'), std::nullopt, Cut::None}}},
           step::Final{}});
    silenceInsideARecord();
    m_phone->setFault(service, std::nullopt);
    BackupReport report = finalReport();
    EXPECT_EQ(report.kind, finished) << report.message;
    EXPECT_EQ(fs::file_size(hostFolder() + "/" + udid + "/small"), 2000u);

    start({step::Final{}});
    silenceInsideARecord();
    auto since = std::chrono::steady_clock::now();
    EXPECT_EQ(ios_device_backup_interrupt(m_handle), 0);
    report = finalReport();
    auto took = std::chrono::steady_clock::now() - since;
    EXPECT_EQ(report.kind, cancelled) << report.message;
    EXPECT_LT(took, std::chrono::seconds(2));
    std::printf("cancel inside a TLS record: %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<milliseconds>(took).count()));
    m_phone->setFault(service, std::nullopt);
    waitUntilIdle(m_handle);

    // Once the phone has asked for free space its answers are limited; before, it may wait for its owner.
    CIOSCDevice::service_timing.stall_limit = std::chrono::seconds(1);
    CIOSCDevice::service_timing.message_limit = std::chrono::seconds(2);
    start({step::Hold{}, step::FreeSpace{}, step::Final{}});
    ASSERT_TRUE(m_phone->requests().waitFor(
        [this](const std::vector<Request> &requests) { return answers(requests) >= m_answersBefore + 2; }, patience));
    since = std::chrono::steady_clock::now();
    silenceInsideARecord(true);
    report = finalReport();
    took = std::chrono::steady_clock::now() - since;
    EXPECT_EQ(report.kind, failed) << report.message;
    EXPECT_LT(took, std::chrono::seconds(20));
    std::printf("a record that never ends, limit of 2 s: %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<milliseconds>(took).count()));
    m_phone->setFault(service, std::nullopt);
}

// Before the phone asks for free space its first byte may wait for the owner's passcode; a record that has begun is
// no such wait but a message on its way, held to the stall limit as plain bytes are.
TEST_F(EncryptedBackupService, AFirstAnswerThatStopsInsideItsRecordEndsAtTheStallLimit)
{
    const TimeLimit limit(std::chrono::seconds(120));
    CIOSCDevice::service_timing.stall_limit = std::chrono::seconds(1);
    CIOSCDevice::service_timing.message_limit = std::chrono::seconds(2);
    m_phone->setFault(service, ServiceFault::SilentMidRecord);
    const auto since = std::chrono::steady_clock::now();
    start({step::Final{}});
    const BackupReport report = finalReport();
    const auto took = std::chrono::steady_clock::now() - since;
    EXPECT_EQ(report.kind, failed) << report.message;
    EXPECT_LT(took, std::chrono::seconds(20));
    std::printf("a first answer that stops inside its record, limit of 2 s: %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    m_phone->setFault(service, std::nullopt);
    waitUntilIdle(m_handle);
    start({step::Final{}});
    EXPECT_EQ(finalReport().kind, finished);
}

class SilentSpringboard : public PluggedPhone
{
protected:
    ~SilentSpringboard() override { CIOSCDevice::service_timing = m_usual; }

    /// A reply that does not come is given up on after a second instead of two minutes.
    static void shortenStallLimit() { CIOSCDevice::service_timing.stall_limit = std::chrono::seconds(1); }

    /// A phone whose first app's icon the springboard leaves unanswered, with a second app after it or none, plugged
    /// in and attached as `handle`, with the stall limit shortened.
    std::shared_ptr<fake_phone::FakePhone> plugInWithASilentIcon(void *&handle, bool withAnAppAfter = true)
    {
        shortenStallLimit();
        PhoneSettings settings;
        settings.apps = {{"com.example.silent", "icon", false, false, true}};
        if (withAnAppAfter)
            settings.apps.push_back({"com.example.after", "icon"});
        auto phone = plugIn(settings);
        handle = waitForAttach(0);
        return phone;
    }

    /// Connects the phone, starts a backup and waits until it asks for its first icon: the moment for a fault of the
    /// backup's end, when the first app's icon goes unanswered.
    void startUntilTheIcons(void *handle, WorkerReports &reports, fake_phone::FakePhone &phone) const
    {
        const size_t before = phone.requests().requests().size();
        ASSERT_EQ(ios_device_connect(handle), 0);
        ASSERT_EQ(ios_device_backup_start(handle, "", hostFolder().c_str(), 1, &reports, &WorkerReports::onBackup), 0);
        ASSERT_TRUE(phone.requests().waitFor("com.apple.springboardservices", "getIconPNGData", patience, before));
    }

    /// A reply limit of the transport, a second while it lives.
    class ShortReplyLimit
    {
    public:
        explicit ShortReplyLimit(std::chrono::milliseconds &limit) : m_limit(limit), m_usual(limit)
        {
            limit = std::chrono::seconds(1);
        }
        ~ShortReplyLimit() { m_limit = m_usual; }
        ShortReplyLimit(const ShortReplyLimit &) = delete;
        ShortReplyLimit &operator=(const ShortReplyLimit &) = delete;

    private:
        std::chrono::milliseconds &m_limit;
        const std::chrono::milliseconds m_usual;
    };

    const channel_timing m_usual = CIOSCDevice::service_timing;
};

TEST_F(SilentSpringboard, ACancelEndsTheBackupWhileAnIconGoesUnanswered)
{
    PhoneSettings settings;
    settings.apps = {{"com.example.silent", "icon", false, false, true}};
    const auto phone = plugIn(settings);
    void *handle = waitForAttach(0);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(ios_device_connect(handle), 0);

    WorkerReports reports;
    ASSERT_EQ(ios_device_backup_start(handle, "", hostFolder().c_str(), 1, &reports, &WorkerReports::onBackup), 0);
    ASSERT_TRUE(phone->requests().waitFor("com.apple.springboardservices", "getIconPNGData", patience));
    EXPECT_EQ(ios_device_backup_interrupt(handle), 0);
    EXPECT_EQ(reports.finalKind(), cancelled);
    waitUntilIdle(handle);
    EXPECT_FALSE(fs::exists(hostFolder() + "/" + udid + "/Info.plist"));

    // The next backup asks on a connection of its own, where a late answer to the cancelled request cannot be
    // taken for its own.
    shortenStallLimit();
    WorkerReports again;
    const auto second = backUp(handle, again);
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second.back().kind, finished) << second.back().message;
    const auto requests = phone->requests().requests();
    EXPECT_EQ(std::ranges::count_if(requests,
                                    [](const Request &request) {
                                        return request.channel == "lockdown" && request.name == "StartService" &&
                                               stringAt(request.body.get(), "Service") ==
                                                   "com.apple.springboardservices";
                                    }),
              2);
}

TEST_F(SilentSpringboard, AnIconThatStaysUnansweredLeavesOnlyItsAppWithoutOne)
{
    shortenStallLimit();
    PhoneSettings settings;
    settings.apps = {{"com.example.silent", "icon", false, false, true}, {"com.example.after", "icon"}};
    void *handle = connected(settings);

    WorkerReports reports;
    const auto all = backUp(handle, reports);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().kind, finished) << all.back().message;
    const auto info =
        boost::any_cast<plist::Dictionary>(plist::read(readFile(hostFolder() + "/" + udid + "/Info.plist")));
    const auto &apps = boost::any_cast<const plist::Dictionary &>(info.at("Applications"));
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_FALSE(boost::any_cast<const plist::Dictionary &>(apps.at("com.example.silent")).contains("PlaceholderIcon"));
    EXPECT_TRUE(boost::any_cast<const plist::Dictionary &>(apps.at("com.example.after")).contains("PlaceholderIcon"));
}

// A springboard that leaves the icons unanswered one after the other has stopped answering: each further icon would
// wait out its limit, so that a phone with many apps held the backup's end for as many limits. It is let go after two
// in a row, and every app is still listed; an icon answered between two unanswered ones starts the count again, and
// so does an app that has no icon to give, which the springboard answers.
TEST_F(SilentSpringboard, ASpringboardThatLeavesTwoIconsInARowUnansweredIsAskedForNoMore)
{
    enum class Icon { Answered, Unanswered, None };
    // Of each app in order, how its icon is answered: the springboard is let go after the fifth and sixth.
    const Icon icons[] = {Icon::Unanswered, Icon::None,       Icon::Unanswered, Icon::Answered,
                          Icon::Unanswered, Icon::Unanswered, Icon::Answered,   Icon::Unanswered};
    const long asked = 6;
    shortenStallLimit();
    PhoneSettings settings;
    for (size_t i = 0; i < std::size(icons); ++i)
        settings.apps.push_back({"com.example.app" + std::to_string(i),
                                 icons[i] == Icon::None ? std::nullopt : std::optional<std::string>("icon"), false,
                                 false, icons[i] == Icon::Unanswered});
    const auto phone = plugIn(settings);
    void *handle = waitForAttach(0);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(ios_device_connect(handle), 0);

    WorkerReports reports;
    const auto all = backUp(handle, reports);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().kind, finished) << all.back().message;
    EXPECT_EQ(std::ranges::count(phone->requests().names("com.apple.springboardservices"), "getIconPNGData"), asked);
    const auto info =
        boost::any_cast<plist::Dictionary>(plist::read(readFile(hostFolder() + "/" + udid + "/Info.plist")));
    const auto &apps = boost::any_cast<const plist::Dictionary &>(info.at("Applications"));
    EXPECT_EQ(apps.size(), std::size(icons));
    for (size_t i = 0; i < std::size(icons); ++i) {
        const std::string bundle = "com.example.app" + std::to_string(i);
        const bool shown = static_cast<long>(i) < asked && icons[i] == Icon::Answered;
        EXPECT_EQ(boost::any_cast<const plist::Dictionary &>(apps.at(bundle)).contains("PlaceholderIcon"), shown)
            << bundle;
    }
}

// A springboard that drips each icon a little within the limit of its message would hold the backup's end for as many
// limits as the phone has apps: the icons are asked for during one message limit in all, and every app is still
// listed.
TEST_F(SilentSpringboard, ASpringboardThatDripsItsIconsIsAskedForThemForOneMessageLimitInAll)
{
    const TimeLimit limit(std::chrono::seconds(120));
    shortenStallLimit();
    CIOSCDevice::service_timing.message_limit = std::chrono::seconds(2);
    PhoneSettings settings;
    for (int i = 0; i < 12; ++i)
        settings.apps.push_back({"com.example.app" + std::to_string(i), "icon"});
    const auto phone = plugIn(settings);
    void *handle = waitForAttach(0);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(ios_device_connect(handle), 0);
    // One byte every 20 ms: an icon's answer of some 60 bytes takes more than a second, and never less.
    phone->setWaits({.drip = std::chrono::milliseconds(20)});
    phone->setFault("com.apple.springboardservices", fake_phone::ServiceFault::Drip);

    WorkerReports reports;
    const auto all = backUp(handle, reports);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().kind, finished) << all.back().message;
    EXPECT_LE(std::ranges::count(phone->requests().names("com.apple.springboardservices"), "getIconPNGData"), 3);
    const auto info =
        boost::any_cast<plist::Dictionary>(plist::read(readFile(hostFolder() + "/" + udid + "/Info.plist")));
    EXPECT_EQ(boost::any_cast<const plist::Dictionary &>(info.at("Applications")).size(), settings.apps.size());
}

// Lockdown falls silent, drips, hangs up or answers garbage while the icons are asked for: the backup's end still reads
// a dozen of the phone's values at it, each of which would wait out, or nearly, the reply limit. Once one is
// unanswered, or they have taken a reply limit in all, the rest are left empty, as a value the phone lacks is, and the
// finished backup is kept, whatever the phone did at the backup before.
TEST_F(SilentSpringboard, ALockdownThatLeavesAValueUnansweredOrDripsAtTheBackupsEndIsAskedForNoMore)
{
    const TimeLimit limit(std::chrono::seconds(120));
    void *handle = nullptr;
    const auto phone = plugInWithASilentIcon(handle);
    ASSERT_NE(handle, nullptr);
    // The values that lockdown is asked for once the icons are done, from its first on: the build.
    const auto valuesAsked = [&](size_t from) {
        const std::vector<Request> requests = phone->requests().requests();
        const auto asked = [](const Request &request, const char *key = nullptr) {
            return request.channel == fake_phone::lockdownService && request.name == "GetValue" &&
                   (!key || stringAt(request.body.get(), "Key") == key);
        };
        const auto first = std::find_if(requests.begin() + static_cast<std::ptrdiff_t>(from), requests.end(),
                                        [&](const Request &request) { return asked(request, "BuildVersion"); });
        return std::count_if(first, requests.end(), [&](const Request &request) { return asked(request); });
    };

    // Silent, or answering each value a little within its limit: a dozen answers would take a dozen limits. Hanging up
    // or answering garbage, each value fails at once.
    const std::pair<const char *, fake_phone::ServiceFault> ways[] = {
        {"silent", fake_phone::ServiceFault::SilentBeforeMessage},
        {"dripping", fake_phone::ServiceFault::Drip},
        {"hanging up", fake_phone::ServiceFault::HangUp},
        {"garbage", fake_phone::ServiceFault::Garbage},
    };
    // One byte every 2 ms: an answer of some 400 bytes takes most of a second, and never less.
    phone->setWaits({.drip = std::chrono::milliseconds(2)});
    for (const auto &[name, fault] : ways) {
        SCOPED_TRACE(name);
        // The connection made anew makes the session that the last silence cost, as the next scan's checks do.
        WorkerReports reports;
        ASSERT_NO_FATAL_FAILURE(startUntilTheIcons(handle, reports, *phone));
        // What lockdown is asked from here on waits a second for its answer, not half a minute.
        const ShortReplyLimit shortLimit(transport::lockdownReplyLimit);
        phone->setFault(fake_phone::lockdownService, fault);
        const size_t before = phone->requests().requests().size();
        const auto ends = reports.finished();
        ASSERT_FALSE(ends.empty());
        EXPECT_EQ(ends.back().kind, finished) << ends.back().message;
        // The backup's values for a second in all: a dripping answer takes most of one.
        EXPECT_LE(valuesAsked(before), 3);
        phone->setFault(fake_phone::lockdownService, std::nullopt);
        waitUntilIdle(handle);
        const auto info =
            boost::any_cast<plist::Dictionary>(plist::read(readFile(hostFolder() + "/" + udid + "/Info.plist")));
        EXPECT_EQ(boost::any_cast<std::string>(info.at("Serial Number")), "");
        EXPECT_EQ(boost::any_cast<const plist::Dictionary &>(info.at("Applications")).size(), 2u);
    }
}

// A lockdown connection that the phone drops once near the backup's end, as one it closed while the files went, cost
// no wait: the phone answers a connection made anew, and the backup's values are read from it.
TEST_F(SilentSpringboard, ALockdownConnectionDroppedOnceAtTheBackupsEndIsMadeAnewAndItsValuesRead)
{
    const TimeLimit limit(std::chrono::seconds(120));
    void *handle = nullptr;
    const auto phone = plugInWithASilentIcon(handle);
    ASSERT_NE(handle, nullptr);
    WorkerReports reports;
    ASSERT_NO_FATAL_FAILURE(startUntilTheIcons(handle, reports, *phone));
    phone->setFaultOnce(fake_phone::lockdownService, fake_phone::ServiceFault::HangUp);
    const auto ends = reports.finished();
    ASSERT_FALSE(ends.empty());
    EXPECT_EQ(ends.back().kind, finished) << ends.back().message;
    waitUntilIdle(handle);
    EXPECT_EQ(std::ranges::count(phone->requests().names(fake_phone::lockdownService), "fault"), 1);
    const auto info =
        boost::any_cast<plist::Dictionary>(plist::read(readFile(hostFolder() + "/" + udid + "/Info.plist")));
    EXPECT_EQ(boost::any_cast<std::string>(info.at("Serial Number")), PhoneSettings().serialNumber);
    EXPECT_EQ(boost::any_cast<const plist::Dictionary &>(info.at("Applications")).size(), 2u);
}

// Lockdown falling silent while the apps are listed meets the backup's end at each step that starts a service or
// reads a value: the icons' service, the next icon's, the first value. The end waits for it once in all, and asks it
// nothing more, nor tries the connection again for the while in which a reconnect asks a silent phone anew.
TEST_F(SilentSpringboard, ALockdownSilentWhileTheAppsAreListedCostsTheBackupsEndOneWait)
{
    const TimeLimit limit(std::chrono::seconds(150));
    const auto usualWindow = CIOSCDevice::connect_retry_window;
    CIOSCDevice::connect_retry_window = std::chrono::seconds(30);
    shortenStallLimit();
    PhoneSettings settings;
    settings.apps = {{"com.example.first", "icon"}, {"com.example.second", "icon"}, {"com.example.third", "icon"}};
    const auto phone = plugIn(settings);
    void *handle = waitForAttach(0);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(ios_device_connect(handle), 0);
    const long before = std::ranges::count(phone->requests().names(fake_phone::lockdownService), "fault");
    // The listing comes in pieces, slowly enough for lockdown to fall silent while it comes.
    const char *proxy = "com.apple.mobile.installation_proxy";
    phone->setWaits({.splitPause = std::chrono::milliseconds(20)});
    phone->setFault(proxy, fake_phone::ServiceFault::Pieces);
    const ShortReplyLimit shortLimit(transport::lockdownReplyLimit);
    WorkerReports reports;
    ASSERT_EQ(ios_device_backup_start(handle, "", hostFolder().c_str(), 1, &reports, &WorkerReports::onBackup), 0);
    ASSERT_TRUE(phone->requests().waitFor(proxy, "Browse", patience));
    phone->setFault(fake_phone::lockdownService, fake_phone::ServiceFault::SilentBeforeMessage);
    Stopwatch took;
    const auto ends = reports.finished();
    const Span ended = took.elapsed();
    CIOSCDevice::connect_retry_window = usualWindow;
    ASSERT_FALSE(ends.empty());
    EXPECT_LT(ended.elsewhereMs(), 20'000) << ended.text();
    waitUntilIdle(handle);
    const long waits = std::ranges::count(phone->requests().names(fake_phone::lockdownService), "fault") - before;
    phone->setFault(fake_phone::lockdownService, std::nullopt);
    phone->setFault(proxy, std::nullopt);
    EXPECT_EQ(waits, 1) << "lockdown's requests that waited for its silence; the backup " << ends.back().kind << " "
                        << ends.back().message;
}

// A file service that drips each answer a little within its limit would hold the backup's end for a limit at each
// step of the dozen files of the media area that it reads: they are read for one reply limit in all, and those not
// read by then are left out, as unreadable files are.
TEST_F(SilentSpringboard, AFileServiceThatDripsAtTheBackupsEndIsReadForOneReplyLimitInAll)
{
    const TimeLimit limit(std::chrono::seconds(120));
    void *handle = nullptr;
    const auto phone = plugInWithASilentIcon(handle, false);
    ASSERT_NE(handle, nullptr);
    WorkerReports reports;
    ASSERT_NO_FATAL_FAILURE(startUntilTheIcons(handle, reports, *phone));
    // From here on the file service waits a second for each answer, which comes one byte every 2 ms: a step of a file
    // takes a tenth of a second or more.
    const ShortReplyLimit shortLimit(transport::afcReplyLimit);
    phone->setWaits({.drip = std::chrono::milliseconds(2)});
    phone->setFault("com.apple.afc", fake_phone::ServiceFault::Drip);
    const auto opened = [&] { return std::ranges::count(phone->requests().names("com.apple.afc"), "FileOpen"); };
    const auto before = opened();
    const auto ends = reports.finished();
    ASSERT_FALSE(ends.empty());
    EXPECT_EQ(ends.back().kind, finished) << ends.back().message;
    // Of the twelve files, those begun within the second.
    EXPECT_LE(opened() - before, 4);
    phone->setFault("com.apple.afc", std::nullopt);
    waitUntilIdle(handle);
    const auto info =
        boost::any_cast<plist::Dictionary>(plist::read(readFile(hostFolder() + "/" + udid + "/Info.plist")));
    EXPECT_LT(boost::any_cast<const plist::Dictionary &>(info.at("iTunes Files")).size(), 11u);
}

// The last steps of a backup list the installed apps, ask for their icons, read lockdown values and read the phone's
// media area, where a reply may never come: a cancel then ends the backup as promptly as anywhere else.
TEST_F(SilentSpringboard, ACancelEndsTheBackupWhileItsLastStepsGoUnanswered)
{
    struct Case {
        const char *service;
        /// The request after which the service falls silent; none for at once.
        const char *afterChannel = nullptr;
        const char *after = nullptr;
    };
    const Case cases[] = {
        {"com.apple.mobile.installation_proxy"},
        {"com.apple.afc"},
        // The icon that goes unanswered gives the test its moment to silence lockdown.
        {fake_phone::lockdownService, "com.apple.springboardservices", "getIconPNGData"},
    };
    void *handle = nullptr;
    const auto phone = plugInWithASilentIcon(handle, false);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(ios_device_connect(handle), 0);
    const auto count = [&](const std::string &channel, const char *name) {
        return std::ranges::count(phone->requests().names(channel), name);
    };
    const auto grows = [&](const std::string &channel, const char *name) {
        const auto before = count(channel, name);
        return [&, channel, name, before] { return count(channel, name) > before; };
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.service);
        const auto faulted = grows(c.service, "fault");
        const auto asked = grows(c.afterChannel ? c.afterChannel : c.service, c.after ? c.after : "");
        if (!c.after)
            phone->setFault(c.service, fake_phone::ServiceFault::SilentBeforeMessage);
        WorkerReports reports;
        ASSERT_EQ(ios_device_backup_start(handle, "", hostFolder().c_str(), 1, &reports, &WorkerReports::onBackup), 0);
        if (c.after) {
            ASSERT_TRUE(waitUntil(asked));
            phone->setFault(c.service, fake_phone::ServiceFault::SilentBeforeMessage);
        }
        ASSERT_TRUE(waitUntil(faulted));
        Stopwatch took;
        EXPECT_EQ(ios_device_backup_interrupt(handle), 0);
        EXPECT_EQ(reports.finalKind(), cancelled);
        expectCancelledWithinTwoSeconds(took.elapsed(),
                                        std::string("a backup while ") + c.service + " goes unanswered");
        phone->setFault(c.service, std::nullopt);
        waitUntilIdle(handle);
        EXPECT_FALSE(fs::exists(hostFolder() + "/" + udid + "/Info.plist"));
    }
}

// A backup is started from the window's thread, which must not wait on the phone: what the start needs of the phone
// was asked when it was connected, so a lockdown that falls silent after that holds the start up for no reply limit.
// The backup's own thread meets the silence, and a cancel ends it.
TEST_F(BackupFailures, AStartAsksThePhoneNothingWhenItsLockdownFellSilentAfterItsConnection)
{
    const TimeLimit limit(std::chrono::seconds(90));
    m_phone->setFault(lockdownService, ServiceFault::SilentBeforeMessage);
    m_phone->setBackupScript({step::FreeSpace{}, step::Final{}});
    m_reports = std::make_unique<WorkerReports>();
    Stopwatch took;
    EXPECT_EQ(ios_device_backup_start(m_handle, "", hostFolder().c_str(), 1, m_reports.get(), &WorkerReports::onBackup),
              0);
    const Span start = took.elapsed();
    std::printf("a start beside a silent lockdown: %s\n", start.text().c_str());
    EXPECT_LT(start.elsewhereMs(), 5000) << start.text();
    EXPECT_EQ(ios_device_backup_interrupt(m_handle), 0);
    EXPECT_EQ(finalReport().kind, cancelled);
    m_phone->setFault(lockdownService, std::nullopt);
}

// Once the backup service has sent the last of its files, the backup reads the phone's values at lockdown to write
// what it knows of the phone beside them: a lockdown that falls silent there holds a cancel up no longer than one
// silent anywhere else.
TEST_F(BackupFailures, ACancelEndsTheBackupWhileLockdownIsSilentAfterTheLastFile)
{
    const TimeLimit limit(std::chrono::seconds(120));
    const long before = silenceLockdownAfterTheLastFile();
    ASSERT_TRUE(waitUntil([&] { return lockdownFaults() > before; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Stopwatch took;
    EXPECT_EQ(ios_device_backup_interrupt(m_handle), 0);
    const BackupReport report = finalReport();
    EXPECT_EQ(report.kind, cancelled) << report.message;
    expectCancelledWithinTwoSeconds(took.elapsed(), "a backup whose lockdown is silent after its last file");
    m_phone->setFault(lockdownService, std::nullopt);
    EXPECT_FALSE(fs::exists(hostFolder() + "/" + udid + "/Info.plist"));
}

// With no cancel, the same silence ends the backup as a phone that did not answer after one wait for it: the check of
// the connection waits out its limit, and the reconnect, which would wait as long again at each of its tries, asks
// the phone nothing more.
TEST_F(BackupFailures, ALockdownSilentAfterTheLastFileCostsTheBackupOneWait)
{
    const TimeLimit limit(std::chrono::seconds(120));
    const auto usualReply = transport::lockdownReplyLimit;
    transport::lockdownReplyLimit = std::chrono::seconds(1) * std::min(checkedBuildSlowdown, 3);
    const long before = silenceLockdownAfterTheLastFile();
    const BackupReport report = finalReport();
    const long waits = lockdownFaults() - before;
    transport::lockdownReplyLimit = usualReply;
    m_phone->setFault(lockdownService, std::nullopt);
    EXPECT_EQ(report.kind, failed) << report.message;
    EXPECT_EQ(waits, 1) << "lockdown's requests that waited for its silence";
    EXPECT_FALSE(fs::exists(hostFolder() + "/" + udid + "/Info.plist"));
}

// A lockdown connection that the phone drops once as a service starts, at the backup's start (the backup service) or at
// its end (the installation proxy), cost no wait: the connection is made anew and the service started again.
TEST_F(BackupFailures, ALockdownConnectionDroppedOnceAsAServiceStartsIsMadeAnewAndTheBackupFinishes)
{
    const TimeLimit limit(std::chrono::seconds(90));
    const std::pair<const char *, ServiceFault> ways[] = {{"hanging up", ServiceFault::HangUp},
                                                          {"garbage", ServiceFault::Garbage}};
    for (const auto &[name, fault] : ways) {
        for (const bool atTheEnd : {false, true}) {
            SCOPED_TRACE(std::string(name) + (atTheEnd ? " at the end" : " at the start"));
            const long before = lockdownFaults();
            if (atTheEnd) {
                start({step::Hold{}, step::Final{}});
                waitForFirstAnswer();
                m_phone->setFaultOnce(lockdownService, fault, "StartService");
                m_phone->goOn();
            } else {
                m_phone->setFaultOnce(lockdownService, fault, "StartService");
                start({step::Final{}});
            }
            const BackupReport report = finalReport();
            EXPECT_EQ(report.kind, finished) << report.message;
            EXPECT_EQ(lockdownFaults() - before, 1);
        }
    }
}

// A value asked for by a caller that stops while another request holds the phone is never sent, so lockdown's
// conversation stays in step: once the phone answers again, the next value reads.
TEST_F(BackupFailures, AValueLeftWhileItWaitedForThePhoneLeavesTheNextOneReadable)
{
    const TimeLimit limit(std::chrono::seconds(90));
    const auto read = [this](const char *key) { return valueOf(key); };
    m_phone->setFault(lockdownService, ServiceFault::SilentBeforeMessage);
    std::thread holding([&read] { (void)read("DeviceName"); });
    ASSERT_TRUE(waitUntil([this] { return lockdownFaults() > 0; }));
    std::atomic<bool> stopped = false;
    std::thread leaving([&] {
        const transport::StopCheck stopping([&stopped] { return stopped.load(); });
        (void)read("DeviceClass");
    });
    // Longer than a wait of the transport: the second request waits for the phone.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stopped = true;
    leaving.join();
    m_phone->setFault(lockdownService, std::nullopt);
    holding.join();
    EXPECT_EQ(read("SerialNumber"), std::make_pair(0, PhoneSettings().serialNumber));
}

// A value whose answer stopped halfway leaves lockdown's conversation out of step, and that session is ended: the
// next request starts another, once, so that values and services answer again as soon as the phone does. Cut inside
// the answer, between its length and the rest, or by an answer that drips past its limit.
TEST_F(BackupFailures, AValueCutInTheMiddleOfItsAnswerLeavesTheNextOneReadable)
{
    const TimeLimit limit(std::chrono::seconds(90));
    const auto usualReply = transport::lockdownReplyLimit;
    transport::lockdownReplyLimit = std::chrono::seconds(1) * std::min(checkedBuildSlowdown, 3);
    const auto read = [this](const char *key) { return valueOf(key); };
    const auto device = static_cast<transport::am_device>(m_handle);
    const auto sessions = [this] {
        return std::ranges::count(m_phone->requests().names(lockdownService), "StartSession");
    };
    for (const bool serviceFirst : {false, true})
        for (const ServiceFault fault :
             {ServiceFault::SilentMidMessage, ServiceFault::AnnouncesThenSilent, ServiceFault::Drip}) {
            const std::string what =
                std::to_string(static_cast<int>(fault)) + (serviceFirst ? ", a service first" : "");
            m_phone->setWaits({.drip = std::chrono::milliseconds(200)});
            m_phone->setFault(lockdownService, fault);
            EXPECT_NE(read("DeviceName").first, 0) << what;
            m_phone->setFault(lockdownService, std::nullopt);
            const long sessionsBefore = sessions();
            if (serviceFirst) {
                uint32_t connection = 0;
                EXPECT_EQ(transport::AMDeviceSecureStartService(device, "com.apple.afc", false, &connection), 0)
                    << what;
                transport::AMDServiceConnectionInvalidate(connection);
            }
            EXPECT_EQ(read("SerialNumber"), std::make_pair(0, PhoneSettings().serialNumber)) << what;
            EXPECT_EQ(read("DeviceName").first, 0) << what;
            bool activated = false;
            EXPECT_EQ(ios_device_is_activated(m_handle, &activated), 0) << what;
            EXPECT_TRUE(activated) << what;
            EXPECT_EQ(sessions() - sessionsBefore, 1) << what;
        }
    // The phone is still silent when the next request starts the session again: the one after it starts it anew.
    m_phone->setFault(lockdownService, ServiceFault::SilentMidMessage);
    EXPECT_NE(read("DeviceName").first, 0);
    EXPECT_NE(read("DeviceName").first, 0);
    m_phone->setFault(lockdownService, std::nullopt);
    uint32_t connection = 0;
    EXPECT_EQ(transport::AMDeviceSecureStartService(device, "com.apple.afc", false, &connection), 0);
    transport::AMDServiceConnectionInvalidate(connection);
    EXPECT_EQ(read("SerialNumber"), std::make_pair(0, PhoneSettings().serialNumber));
    transport::lockdownReplyLimit = usualReply;
}

// A session started again after a cut answer asks three requests and shakes hands, under the phone's lock: a phone
// that drips through each of them, every answer well within its own limit, is let go within one reply limit in all.
TEST_F(BackupFailures, ASessionStartedAgainWhileEachAnswerDripsIsLetGoWithinOneReplyLimit)
{
    const TimeLimit limit(std::chrono::seconds(90));
    const auto usualReply = transport::lockdownReplyLimit;
    transport::lockdownReplyLimit = std::chrono::seconds(2) * std::min(checkedBuildSlowdown, 3);
    const auto device = static_cast<transport::am_device>(m_handle);
    const auto read = [device](const char *key) {
        int32_t error = 0;
        (void)transport::AMDeviceCopyValueWithError(device, "", key, &error);
        return error;
    };
    m_phone->setFault(lockdownService, ServiceFault::SilentMidMessage);
    EXPECT_NE(read("DeviceName"), 0);
    // Lockdown's answers are a few hundred bytes: each comes in about half the limit.
    m_phone->setWaits(
        {.drip = std::chrono::duration_cast<std::chrono::milliseconds>(transport::lockdownReplyLimit) / 700});
    m_phone->setFault(lockdownService, ServiceFault::Drip);
    Stopwatch took;
    const int32_t dripped = read("SerialNumber");
    const Span span = took.elapsed();
    m_phone->setFault(lockdownService, std::nullopt);
    std::printf("a session started again through dripping answers: %s, code %x\n", span.text().c_str(),
                static_cast<unsigned>(dripped));
    EXPECT_NE(dripped, 0);
    EXPECT_LE(span.elsewhereMs(),
              std::chrono::duration_cast<std::chrono::milliseconds>(transport::lockdownReplyLimit).count() * 3 / 2)
        << span.text();
    EXPECT_EQ(read("SerialNumber"), 0);
    transport::lockdownReplyLimit = usualReply;
}

// The checks before a scan ask the phone on a thread whose owner may stop them: a service that gives no answer holds
// such a thread no longer than a wait of its own once the stop is asked, whatever its own limits are.
TEST_F(BackupFailures, AStopOfTheAskingThreadEndsTheWaitOfEveryService)
{
    const TimeLimit limit(std::chrono::seconds(120));
    const channel_timing usual = CIOSCDevice::service_timing;
    CIOSCDevice::service_timing.stall_limit = std::chrono::seconds(20);
    CIOSCDevice::service_timing.message_limit = std::chrono::seconds(20);
    const auto device = CIOSCDeviceMgr::GetInstance()->FindDevice(static_cast<transport::am_device>(m_handle));
    ASSERT_NE(device, nullptr);
    struct Case {
        const char *service;
        std::function<void()> ask;
    };
    const Case cases[] = {
        {"com.apple.mobileactivationd",
         [this] {
             bool activated = false;
             EXPECT_NE(ios_device_is_activated(m_handle, &activated), 0);
         }},
        {"com.apple.mobile.installation_proxy",
         [&device] {
             plist::Array apps;
             EXPECT_ANY_THROW(device->InstallProxy()->Browse(apps, "User", {}));
         }},
    };
    for (const Case &c : cases) {
        m_phone->setFault(c.service, ServiceFault::SilentBeforeMessage);
        std::atomic<bool> stopped = false;
        std::atomic<bool> done = false;
        std::thread asking([&] {
            const transport::StopCheck stopping([&stopped] { return stopped.load(); });
            c.ask();
            done = true;
        });
        ASSERT_TRUE(waitUntil([&] { return std::ranges::count(m_phone->requests().names(c.service), "fault") > 0; }))
            << c.service;
        Stopwatch took;
        stopped = true;
        EXPECT_TRUE(waitUntil([&] { return done.load(); })) << c.service;
        asking.join();
        expectCancelledWithinTwoSeconds(took.elapsed(), std::string("a wait for ") + c.service);
        m_phone->setFault(c.service, std::nullopt);
    }
    CIOSCDevice::service_timing = usual;
}

/// A phone whose pair record carries an escrow bag large enough to fill the connection to its lockdown, which
/// the start of a backup shows it inside the encrypted session.
class LargeEscrowBag : public BackupFailures
{
protected:
    LargeEscrowBag() : BackupFailures(settings()) {}

    static PhoneSettings settings()
    {
        PhoneSettings settings;
        settings.escrowBagBytes = 4u << 20;
        return settings;
    }

    /// Starts a backup against a lockdown that stops reading, and waits until the backup's request has met it. The
    /// phone still reads the short requests: it stops at the service's start, which carries the bag.
    void startAgainstAStoppedReader()
    {
        m_phone->setWaits({.stillReadsUpTo = 64u << 10});
        m_phone->setFault(lockdownService, ServiceFault::StopsReading);
        m_phone->setBackupScript({step::FreeSpace{}, step::Final{}});
        m_reports = std::make_unique<WorkerReports>();
        ASSERT_EQ(
            ios_device_backup_start(m_handle, "", hostFolder().c_str(), 1, m_reports.get(), &WorkerReports::onBackup),
            0);
        ASSERT_TRUE(
            waitUntil([this] { return std::ranges::count(m_phone->requests().names(lockdownService), "fault"); }));
        // Longer than a wait of the transport: the request waits for the phone.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
};

// A backup whose service start waits for a lockdown that stopped reading it ends at the cancel as a cancel, and the
// request left behind gives up its send then: the next call to the phone does not wait for it.
TEST_F(LargeEscrowBag, AServiceStartThatLockdownStopsReadingEndsAtTheCancelAndLeavesThePhoneFree)
{
    const TimeLimit limit(std::chrono::seconds(90));
    startAgainstAStoppedReader();
    Stopwatch took;
    EXPECT_EQ(ios_device_backup_interrupt(m_handle), 0);
    EXPECT_EQ(finalReport().kind, cancelled);
    expectCancelledWithinTwoSeconds(took.elapsed(), "a service start that lockdown stopped reading");
    Stopwatch next;
    char *value = nullptr;
    (void)ios_device_copy_value(m_handle, "", "DeviceName", &value);
    ios_device_free_value(&value);
    const Span asked = next.elapsed();
    std::printf("the next call to the phone: %s\n", asked.text().c_str());
    EXPECT_LT(asked.elsewhereMs(), 2000) << asked.text();
    m_phone->setFault(lockdownService, std::nullopt);
}

// A lockdown request that the phone stopped reading ends at the unplug as an unplug, though the daemon closes the
// phone's connections a moment before it announces the phone gone.
TEST_F(LargeEscrowBag, ALockdownRequestThatThePhoneStopsReadingEndsAtTheUnplugAsAnUnplug)
{
    const TimeLimit limit(std::chrono::seconds(90));
    startAgainstAStoppedReader();
    Stopwatch took;
    unplug();
    const BackupReport end = finalReport();
    EXPECT_EQ(end.kind, disconnected) << end.message;
    const Span span = took.elapsed();
    std::printf("unplug of a service start that lockdown stopped reading: %s\n", span.text().c_str());
    EXPECT_LT(span.elsewhereMs(), 3000) << span.text();
}

/// A phone with an app whose icon the springboard gives, and the service whose answer is cut.
class CutAnswer : public BackupFailures, public ::testing::WithParamInterface<const char *>
{
protected:
    CutAnswer() : BackupFailures(settings()) {}

    static PhoneSettings settings()
    {
        PhoneSettings settings;
        settings.apps = {{"com.example.app", std::string(100, 'p')}};
        return settings;
    }

    /// Asks the service once; whether it answered.
    [[nodiscard]] bool ask(std::string_view service)
    {
        const auto device = CIOSCDeviceMgr::GetInstance()->FindDevice(static_cast<transport::am_device>(m_handle));
        try {
            if (service == lockdownService)
                return valueOf("DeviceName") == std::make_pair(0, PhoneSettings().deviceName);
            if (service == "com.apple.mobileactivationd") {
                bool activated = false;
                return ios_device_is_activated(m_handle, &activated) == 0 && activated;
            }
            if (service == "com.apple.afc") {
                std::string bytes;
                return device->ReadRemoteFile("/Books/iBooksData2.plist", bytes) &&
                       bytes == standardMediaFiles().at("/Books/iBooksData2.plist");
            }
            if (service == "com.apple.mobile.installation_proxy") {
                plist::Array apps;
                device->InstallProxy()->Browse(apps, "User", {});
                return apps.size() == 1;
            }
            if (service == "com.apple.springboardservices")
                return device->GetIconPNGData("com.example.app") == std::string(100, 'p');
            start({step::Final{}});
            return finalReport().kind == finished;
        } catch (const CError &) {
            return false;
        }
    }
};

/// The bytes after which the answer is cut: each of the first ones, where a frame's length and a TLS record's header
/// lie, the end of a file service's packet header, then ever further into the body, until the answer is whole. A
/// developer who sets LUMENO_CUT_EVERY_BYTE has every byte cut, which takes minutes.
size_t nextCut(size_t cut)
{
    static const bool everyByte = std::getenv("LUMENO_CUT_EVERY_BYTE") != nullptr;
    constexpr size_t afcHeader = 40;
    if (everyByte || cut < 8 || cut == afcHeader - 1)
        return cut + 1;
    return cut < afcHeader ? afcHeader - 1 : cut * 3 / 2;
}

// An answer cut at any of its bytes (in a frame's length, a file service's packet header, a TLS record's header or
// seal, or the body) fails its request within seconds, far inside any limit of an answer: the second in which a
// dropped connection waits for the phone's removal, and for a backup that of its goodbye. The service then answers
// the next request whole.
TEST_P(CutAnswer, FailsItsRequestAtOnceAndTheNextOneIsAnswered)
{
    const char *service = GetParam();
    const TimeLimit limit(
        std::chrono::seconds(std::getenv("LUMENO_CUT_EVERY_BYTE") ? 3600 : 60 * std::min(checkedBuildSlowdown, 3)));
    const auto faults = [&] { return std::ranges::count(m_phone->requests().names(service), "fault"); };
    Span longest;
    size_t cut = 0;
    int cuts = 0;
    for (;; cut = nextCut(cut), ++cuts) {
        const std::string what = std::string(service) + " cut after " + std::to_string(cut) + " bytes";
        m_phone->setWaits({.keptOfCut = cut});
        const long before = faults();
        m_phone->setFaultOnce(service, ServiceFault::CutShort);
        Stopwatch took;
        const bool answered = ask(service);
        const Span span = took.elapsed();
        ASSERT_EQ(faults(), before + 1) << what << ": the answer was not cut";
        // The whole answer went out: no byte was cut.
        if (answered)
            break;
        if (span.elsewhereMs() > longest.elsewhereMs())
            longest = span;
        EXPECT_LT(span.elsewhereMs(), 5000) << what << ": " << span.text();
        ASSERT_TRUE(ask(service)) << what << ": the next request was not answered";
    }
    std::printf("[ cut ] %s: %d cuts up to its whole answer of at most %zu bytes, the longest failure %s\n", service,
                cuts, cut, longest.text().c_str());
    EXPECT_GT(cut, 8u);
}

INSTANTIATE_TEST_SUITE_P(EveryService, CutAnswer,
                         ::testing::Values(lockdownService, "com.apple.mobileactivationd", "com.apple.afc",
                                           "com.apple.mobile.installation_proxy", "com.apple.springboardservices",
                                           "com.apple.mobilebackup2"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             std::string name;
                             for (const char c : std::string_view(info.param))
                                 if (std::isalnum(static_cast<unsigned char>(c)))
                                     name += c;
                             return name;
                         });

// A phone whose lockdown hung up at every request while a service was started, until its connection made anew
// failed, is left with no session: once it answers again, the next backup makes its connection anew and finishes,
// rather than failing each service's start for want of a session until the phone is plugged in again.
TEST_F(BackupFailures, ABackupAfterAConnectionMadeAnewInVainStartsOnceThePhoneAnswers)
{
    const TimeLimit limit(std::chrono::seconds(90));
    const auto usualWindow = CIOSCDevice::connect_retry_window;
    CIOSCDevice::connect_retry_window = std::chrono::seconds(1);
    m_phone->setFault(lockdownService, ServiceFault::HangUp);
    start({step::Final{}});
    const BackupReport lost = finalReport();
    EXPECT_EQ(lost.kind, failed) << lost.message;
    m_phone->setFault(lockdownService, std::nullopt);
    CIOSCDevice::connect_retry_window = usualWindow;
    start({step::Final{}});
    const BackupReport next = finalReport();
    EXPECT_EQ(next.kind, finished) << next.message;
}
