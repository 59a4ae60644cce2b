#include "ios_device/device/device_manager.h"
#include "ios_device/device/ios_device.h"
#include "ios_device/kestra.h"
#include "ios_device/util/c_error.h"
#include "platform/device_transport.h"
#include "tests/ios_device/plugged_phone.h"
#include "tests/support/checked_build.h"
#include "tests/support/machine_lateness.h"
#include "tests/support/time_limit.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <thread>

using namespace fake_phone;

namespace {

constexpr int64_t january2022 = 1640995200;

std::string pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t index = 0; index < bytes.size(); ++index)
        bytes[index] = static_cast<char>(index * 13 % 251);
    return bytes;
}

} // namespace

class RemoteFiles : public PluggedPhone
{
protected:
    ~RemoteFiles() override { CIOSCDevice::service_timing = m_usualTiming; }

    /// A phone whose connections found closed wait far longer than a test for its unplug, with its file service open.
    std::pair<std::shared_ptr<CIOSCDevice>, uint32_t> withLongWaitForUnplug()
    {
        CIOSCDevice::service_timing.detach_grace = std::chrono::seconds(600);
        const std::shared_ptr<CIOSCDevice> phone = device({});
        return {phone, phone ? phone->AFCConnection() : 0};
    }

    std::shared_ptr<CIOSCDevice> device(PhoneSettings settings)
    {
        settings.mediaFiles["/large.bin"] = pattern(1'200'000);
        settings.mediaFiles["/empty.bin"] = "";
        m_phone = plugIn(settings);
        void *handle = waitForAttach(0);
        EXPECT_NE(handle, nullptr);
        EXPECT_EQ(ios_device_connect(handle), 0);
        return CIOSCDeviceMgr::GetInstance()->FindDevice(static_cast<transport::am_device>(handle));
    }

    [[nodiscard]] size_t reads() const { return count("FileRead"); }
    [[nodiscard]] size_t count(const char *operation) const
    {
        const auto names = m_phone->requests().names("com.apple.afc");
        return static_cast<size_t>(std::count(names.begin(), names.end(), std::string(operation)));
    }
    /// Every file that was opened has been closed again.
    [[nodiscard]] bool noFileLeftOpen() const
    {
        return m_phone->requests().waitFor(
            [](const std::vector<Request> &requests) {
                const auto named = [&](const char *operation) {
                    return std::ranges::count_if(requests, [&](const Request &request) {
                        return request.channel == "com.apple.afc" && request.name == operation;
                    });
                };
                return named("FileOpen") > 0 && named("FileOpen") == named("FileClose");
            },
            std::chrono::seconds(5));
    }

    /// Reads the large file on the file-service connection, asked to stop 100 ms in where `stop` says: the reasons of
    /// the interruption that ended the read, 0 where none did.
    static int32_t interruptionOfRead(CIOSCDevice &phone, uint32_t afc, bool stop)
    {
        std::atomic<bool> stopped = false;
        std::thread stopping([&stopped, stop] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            stopped = stop;
        });
        int32_t reasons = 0;
        try {
            const transport::StopCheck check([&stopped] { return stopped.load(); });
            std::string bytes;
            (void)phone.ReadRemoteFile(afc, "/large.bin", bytes);
        } catch (const util::interrupt::thread_interrupted &interrupted) {
            reasons = interrupted.reasons;
        } catch (const CError &) {
        }
        stopping.join();
        return reasons;
    }

    std::shared_ptr<FakePhone> m_phone;
    const channel_timing m_usualTiming = CIOSCDevice::service_timing;
};

TEST_F(RemoteFiles, AFileIsReadWholeInPiecesAndWhatIsNotWholeIsNoFile)
{
    const std::shared_ptr<CIOSCDevice> phone = device({});
    ASSERT_NE(phone, nullptr);
    std::string bytes = "stale";
    const size_t before = reads();
    EXPECT_TRUE(phone->ReadRemoteFile("/large.bin", bytes));
    EXPECT_TRUE(bytes == pattern(1'200'000));
    EXPECT_EQ(reads() - before, 3u);
    EXPECT_TRUE(noFileLeftOpen());

    EXPECT_FALSE(phone->ReadRemoteFile("/empty.bin", bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(phone->ReadRemoteFile("/missing.bin", bytes));
    EXPECT_THROW(phone->ReadRemoteFile("", bytes), CError);
}

TEST_F(RemoteFiles, AReadThatFailsPartWayGivesNoFile)
{
    PhoneSettings settings;
    settings.mediaReadsFailFrom = 600'000;
    const std::shared_ptr<CIOSCDevice> phone = device(settings);
    ASSERT_NE(phone, nullptr);
    std::string bytes;
    EXPECT_FALSE(phone->ReadRemoteFile("/large.bin", bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_TRUE(noFileLeftOpen());
    // Files short of the failing offset still read.
    EXPECT_TRUE(phone->ReadRemoteFile("/iTunes_Control/iTunes/iTunesPrefs", bytes));
}

TEST_F(RemoteFiles, AFileThatEndsBeforeItsAnnouncedSizeIsNoFile)
{
    // The file shrinks on the phone while it is read: its last read brings nothing.
    PhoneSettings settings;
    settings.overstatedSizes = 10;
    const std::shared_ptr<CIOSCDevice> phone = device(settings);
    ASSERT_NE(phone, nullptr);
    std::string bytes = "stale";
    EXPECT_FALSE(phone->ReadRemoteFile("/large.bin", bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_TRUE(noFileLeftOpen());
}

// A file read whole into memory is one of the small files that a backup's metadata holds: one that the phone
// announces larger than any of them is left out unread, whatever the phone would send of it.
TEST_F(RemoteFiles, AFileAnnouncedLargerThanTheLargestReadIsLeftOutUnread)
{
    const std::shared_ptr<CIOSCDevice> phone = device({});
    ASSERT_NE(phone, nullptr);
    const int64_t usualLargest = CIOSCDevice::largest_remote_file;
    CIOSCDevice::largest_remote_file = 1'000'000;
    std::string bytes = "stale";
    const size_t before = reads();
    EXPECT_FALSE(phone->ReadRemoteFile("/large.bin", bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(reads(), before);
    EXPECT_TRUE(noFileLeftOpen());
    EXPECT_TRUE(phone->ReadRemoteFile("/iTunes_Control/iTunes/iTunesPrefs", bytes));
    CIOSCDevice::largest_remote_file = usualLargest;
}

TEST_F(RemoteFiles, AttributeKeysAreReadWhateverTheirCase)
{
    PhoneSettings settings;
    settings.capitalAttributeKeys = true;
    const std::shared_ptr<CIOSCDevice> phone = device(settings);
    ASSERT_NE(phone, nullptr);
    const IOSFileAttr attributes = phone->AFCFileInfo("/large.bin");
    EXPECT_EQ(attributes.size, 1'200'000);
    EXPECT_EQ(attributes.modified, january2022);
    EXPECT_EQ(attributes.created, january2022);
    EXPECT_FALSE(attributes.directory);
    std::string bytes;
    EXPECT_TRUE(phone->ReadRemoteFile("/large.bin", bytes));
    EXPECT_EQ(bytes.size(), 1'200'000u);
}

TEST_F(RemoteFiles, AFileServiceLostOnAPluggedPhoneFailsTheReadAndTheNextOneOpensAnother)
{
    const std::shared_ptr<CIOSCDevice> phone = device({});
    ASSERT_NE(phone, nullptr);
    const uint32_t lost = phone->AFCConnection();
    std::string bytes;
    for (const ServiceFault fault : {ServiceFault::HangUp, ServiceFault::Garbage}) {
        m_phone->setFault("com.apple.afc", fault);
        EXPECT_THROW(phone->ReadRemoteFile("/large.bin", bytes), CError);
        EXPECT_TRUE(bytes.empty());
        m_phone->setFault("com.apple.afc", std::nullopt);
        EXPECT_TRUE(phone->ReadRemoteFile("/large.bin", bytes));
        EXPECT_NE(phone->AFCConnection(), lost);
    }
}

// The wait for the unplug of a file service found closed ends at a stop, as every other wait does, where the daemon's
// list does not tell the phone still plugged in.
TEST_F(RemoteFiles, AStopEndsTheWaitForTheUnplugOfAFileServiceFoundClosed)
{
    const TimeLimit limit(std::chrono::seconds(30 * checkedBuildSlowdown));
    const auto [phone, afc] = withLongWaitForUnplug();
    ASSERT_NE(phone, nullptr);
    m_daemon.setListingFault(DaemonFault::Silent);
    m_phone->setFault("com.apple.afc", ServiceFault::HangUp);
    const int32_t reasons = interruptionOfRead(*phone, afc, true);
    m_phone->setFault("com.apple.afc", std::nullopt);
    m_daemon.setListingFault(DaemonFault::None);
    EXPECT_EQ(reasons, util::interrupt::stop_requested);
}

// A service that hangs up on a phone still plugged in fails as soon as the daemon's list tells it plugged in: the wait
// for an unplug, here far longer than the test, is not waited out. So for the file service and a service of messages.
TEST_F(RemoteFiles, AServiceThatHangsUpOnAPhoneStillListedFailsWithoutWaitingForAnUnplug)
{
    const TimeLimit limit(std::chrono::seconds(30 * checkedBuildSlowdown));
    const auto [phone, afc] = withLongWaitForUnplug();
    ASSERT_NE(phone, nullptr);
    m_phone->setFault("com.apple.afc", ServiceFault::HangUp);
    EXPECT_EQ(interruptionOfRead(*phone, afc, false), 0);
    m_phone->setFault("com.apple.afc", std::nullopt);
    const char *proxy = "com.apple.mobile.installation_proxy";
    const uint32_t started = phone->StartService(proxy);
    m_phone->setFault(proxy, ServiceFault::HangUp);
    const auto channel = phone->Channel(started, 1u << 20);
    EXPECT_THROW(
        {
            CIOSCDevice::SendPlistDictionary(*channel, {{"Command", std::string("Browse")}});
            (void)CIOSCDevice::ReceiveMessage(*channel);
        },
        CError);
    m_phone->setFault(proxy, std::nullopt);
    phone->InvalidateService(started);
}

// A file service found closed asks the daemon whether the phone is still listed: a daemon that drips its list holds
// the read no longer than the wait for the unplug, a stop ends it, and the subscription's end is not held either.
TEST_F(RemoteFiles, AFileServiceFoundClosedWhileTheDaemonDripsItsListEndsItsReadAndAStopOrTheEndIsNotHeld)
{
    const TimeLimit limit(std::chrono::seconds(40 * checkedBuildSlowdown));
    const std::shared_ptr<CIOSCDevice> phone = device({});
    ASSERT_NE(phone, nullptr);
    m_daemon.setListingFault(DaemonFault::Drip);
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "not stopped");
        const uint32_t afc = phone->AFCConnection();
        m_phone->setFault("com.apple.afc", ServiceFault::HangUp);
        const int32_t reasons = interruptionOfRead(*phone, afc, stop);
        m_phone->setFault("com.apple.afc", std::nullopt);
        EXPECT_EQ(reasons, stop ? util::interrupt::stop_requested : 0);
        // The lost connection is let go, stopped or not: the next read opens another.
        EXPECT_NE(phone->AFCConnection(), afc);
        std::string bytes;
        EXPECT_TRUE(phone->ReadRemoteFile("/large.bin", bytes));
    }
    // As at the program's end: the watch for phones not announced, which waits for the same list, lets go at once
    // rather than at its own limit of seconds.
    Stopwatch ending;
    subscribeAgain([] {});
    const Span ended = ending.elapsed();
    m_daemon.setListingFault(DaemonFault::None);
    EXPECT_LT(ended.elsewhereMs(), 5000) << ended.text();
}

// The file service lost, the next read opens another through lockdown: a lockdown connection that the phone drops once
// then, hanging up or answering garbage, is made anew and the file read.
TEST_F(RemoteFiles, AFileServiceOpenedWhileLockdownDropsItsConnectionOnceIsOpenedOnTheConnectionMadeAnew)
{
    const std::shared_ptr<CIOSCDevice> phone = device({});
    ASSERT_NE(phone, nullptr);
    std::string bytes;
    for (const ServiceFault fault : {ServiceFault::HangUp, ServiceFault::Garbage}) {
        m_phone->setFault("com.apple.afc", ServiceFault::HangUp);
        EXPECT_THROW(phone->ReadRemoteFile("/large.bin", bytes), CError);
        m_phone->setFault("com.apple.afc", std::nullopt);
        m_phone->setFaultOnce(fake_phone::lockdownService, fault, "StartService");
        EXPECT_TRUE(phone->ReadRemoteFile("/large.bin", bytes)) << static_cast<int>(fault);
        EXPECT_EQ(std::ranges::count(m_phone->requests().names(fake_phone::lockdownService), "fault"),
                  fault == ServiceFault::HangUp ? 1 : 2);
    }
}

// Connecting probes the file service while it holds the phone's connection: a lockdown that hangs up on that service's
// start, and again on the first request of the connection made anew, ends that attempt rather than holding the
// phone's connection for ever, and the phone connects once lockdown answers again.
TEST_F(RemoteFiles, ALockdownThatHangsUpAsTheConnectionProbesTheFileServiceHoldsNoConnection)
{
    const TimeLimit limit(std::chrono::seconds(60 * checkedBuildSlowdown));
    m_phone = plugIn({});
    void *handle = waitForAttach(0);
    ASSERT_NE(handle, nullptr);
    m_phone->setFaultOnce(lockdownService, ServiceFault::HangUp, "StartService");
    std::thread hangingUp([phone = m_phone] {
        (void)phone->requests().waitFor(
            [](const std::vector<Request> &requests) {
                return std::ranges::any_of(requests, [](const Request &request) {
                    return request.channel == lockdownService && request.name == "fault";
                });
            },
            std::chrono::seconds(30));
        phone->setFault(lockdownService, ServiceFault::HangUp);
    });
    (void)ios_device_connect(handle);
    hangingUp.join();
    m_phone->setFault(lockdownService, std::nullopt);
    EXPECT_EQ(ios_device_connect(handle), 0);
}

// An answer that is well formed but not the one asked for (another operation's, another packet's, with lengths that
// disagree, or longer than what was asked) fails the call: nothing of it is taken for the file.
TEST_F(RemoteFiles, AnAnswerThatIsNotTheOneAskedForFailsTheReadAndGivesNoFile)
{
    const std::shared_ptr<CIOSCDevice> phone = device({});
    ASSERT_NE(phone, nullptr);
    for (int way = 0; way < lieCount; ++way) {
        SCOPED_TRACE(way);
        const uint32_t afc = phone->AFCConnection();
        const uint64_t file = phone->AFCOpenFile(afc, "/large.bin", 1);
        m_phone->setFault("com.apple.afc", ServiceFault::Lies);
        EXPECT_THROW((void)phone->AFCRead(afc, file, 100), CError);
        m_phone->setFault("com.apple.afc", std::nullopt);
    }
    std::string bytes;
    m_phone->setFault("com.apple.afc", ServiceFault::Lies);
    for (int way = 0; way < lieCount; ++way) {
        EXPECT_THROW(phone->ReadRemoteFile("/large.bin", bytes), CError);
        EXPECT_TRUE(bytes.empty());
    }
    m_phone->setFault("com.apple.afc", std::nullopt);
    EXPECT_TRUE(phone->ReadRemoteFile("/large.bin", bytes));
    EXPECT_TRUE(bytes == pattern(1'200'000));
}

TEST_F(RemoteFiles, AFileServiceThatAsksForTlsIsToldAsAServiceFailure)
{
    PhoneSettings settings;
    settings.tlsServices = {"com.apple.afc"};
    const std::shared_ptr<CIOSCDevice> phone = device(settings);
    ASSERT_NE(phone, nullptr);
    try {
        (void)phone->AFCConnection();
        ADD_FAILURE() << "an encrypted file service was taken for a plain one";
    } catch (const CError &error) {
        EXPECT_EQ(error.code(), error_code::service_failed);
        EXPECT_THAT(error.what(), testing::HasSubstr("AMDServiceConnectionGetSecureIOContext failed"));
        EXPECT_THAT(error.what(), testing::HasSubstr("com.apple.afc"));
    }
}

// A phone whose lockdown hung up until its connection made anew failed is left with no session; once it answers
// again, a new file-service connection makes it anew rather than failing until some service's start does.
TEST_F(RemoteFiles, AFileServiceOpenedAfterAConnectionMadeAnewInVainConnectsThePhoneAgain)
{
    const TimeLimit limit(std::chrono::seconds(60 * checkedBuildSlowdown));
    const std::shared_ptr<CIOSCDevice> phone = device({});
    ASSERT_NE(phone, nullptr);
    std::string bytes;
    m_phone->setFault("com.apple.afc", ServiceFault::HangUp);
    EXPECT_THROW(phone->ReadRemoteFile("/large.bin", bytes), CError);
    m_phone->setFault("com.apple.afc", std::nullopt);
    const auto usualWindow = CIOSCDevice::connect_retry_window;
    CIOSCDevice::connect_retry_window = std::chrono::seconds(1);
    m_phone->setFault(lockdownService, ServiceFault::HangUp);
    EXPECT_THROW((void)phone->StartService("com.apple.mobile.installation_proxy"), CError);
    CIOSCDevice::connect_retry_window = usualWindow;
    ASSERT_EQ(phone->GetState(), CIOSCDevice::Disconnected);
    m_phone->setFault(lockdownService, std::nullopt);
    EXPECT_TRUE(phone->ReadRemoteFile("/large.bin", bytes));
    EXPECT_TRUE(bytes == pattern(1'200'000));
}

// A phone that let a reply limit pass within one wait for its silence is asked nothing more there: a service's start
// then does not end the phone's session to make it anew.
TEST_F(RemoteFiles, AServiceStartedAfterThePhoneWasWaitedForOnceLeavesItsSession)
{
    const TimeLimit limit(std::chrono::seconds(60 * checkedBuildSlowdown));
    const std::shared_ptr<CIOSCDevice> phone = device({});
    ASSERT_NE(phone, nullptr);
    const auto usualReply = transport::lockdownReplyLimit;
    transport::lockdownReplyLimit = std::chrono::seconds(1) * checkedBuildSlowdown;
    {
        const transport::OneWaitForSilence oneWait;
        m_phone->setFault(lockdownService, ServiceFault::SilentBeforeMessage);
        int32_t error = 0;
        (void)phone->GetStringValue({}, "DeviceName", &error);
        EXPECT_NE(error, 0);
        m_phone->setFault(lockdownService, std::nullopt);
        EXPECT_THROW((void)phone->StartService("com.apple.mobile.installation_proxy"), CError);
        EXPECT_NE(phone->GetState(), CIOSCDevice::Disconnected);
    }
    transport::lockdownReplyLimit = usualReply;
    const uint32_t started = phone->StartService("com.apple.mobile.installation_proxy");
    EXPECT_NE(started, 0u);
    phone->InvalidateService(started);
}

// A listing that the daemon dripped is let go once overdue: the next connection found closed asks the daemon anew, so
// that a phone unplugged meanwhile, whose unplug the daemon announces late, is told gone by the list at once.
TEST_F(RemoteFiles, AnUnplugAfterTheDaemonDrippedItsListIsToldByTheNextList)
{
    const TimeLimit limit(std::chrono::seconds(40 * checkedBuildSlowdown));
    const std::shared_ptr<CIOSCDevice> phone = device({});
    ASSERT_NE(phone, nullptr);
    m_daemon.setListingFault(DaemonFault::Drip);
    const uint32_t dripped = phone->AFCConnection();
    m_phone->setFault("com.apple.afc", ServiceFault::HangUp);
    EXPECT_EQ(interruptionOfRead(*phone, dripped, false), 0);
    m_phone->setFault("com.apple.afc", std::nullopt);
    m_daemon.setListingFault(DaemonFault::None);
    const uint32_t afc = phone->AFCConnection();
    const auto lateAnnouncement = std::chrono::seconds(8) * std::min(checkedBuildSlowdown, 3);
    std::thread unplugging([this, lateAnnouncement] { m_daemon.detach(m_deviceId, true, lateAnnouncement); });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(interruptionOfRead(*phone, afc, false), util::interrupt::device_gone);
    EXPECT_LT(std::chrono::steady_clock::now() - started, lateAnnouncement);
    unplugging.join();
}
