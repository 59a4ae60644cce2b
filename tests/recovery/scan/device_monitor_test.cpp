#include "ios_device/device/device_manager.h"
#include "ios_device/device/ios_device.h"
#include "ios_device/kestra.h"
#include "platform/device_transport.h"
#include "recovery/scan/device/device_monitor.h"
#include "recovery/scan/device/device_property_blob.h"
#include "recovery/scan/scan_buffer.h"
#include "tests/support/checked_build.h"
#include "tests/support/widgets.h"
#include "tools/fake_phone/usbmux_daemon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

/// What the monitor told the shell, in order: "+name" for an added device, "-name" for a removed one.
struct ShellLog {
    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<RefPtr<AppleDevice>> removed;
    DeviceMonitor *monitor = nullptr;

    size_t count()
    {
        const std::lock_guard lock(mutex);
        return events.size();
    }
} shell;

void onAdded(AppleDevice *device)
{
    const std::lock_guard lock(shell.mutex);
    shell.events.push_back("+" + device->info().get("DeviceName") + ":" + std::to_string(device->connectState()));
}

void onRemoved(AppleDevice *device)
{
    const std::lock_guard lock(shell.mutex);
    shell.events.push_back("-" + device->info().get("DeviceName"));
    shell.removed.push_back(RefPtr<AppleDevice>::adopt(device)); // the shell takes the monitor's reference
}

fake_phone::PhoneSettings phoneNamed(const std::string &name, bool trusted = true)
{
    fake_phone::PhoneSettings settings;
    settings.deviceName = name;
    settings.trusted = trusted;
    if (!trusted)
        settings.udid = "00008030-00UNTRUSTED0000";
    return settings;
}

/// A phone whose lockdown leaves every request unanswered until its fault is cleared.
std::shared_ptr<fake_phone::FakePhone> silentPhone(const std::string &udid)
{
    fake_phone::PhoneSettings settings = phoneNamed("silent");
    settings.udid = udid;
    auto phone = std::make_shared<fake_phone::FakePhone>(settings);
    phone->setFault(fake_phone::lockdownService, fake_phone::ServiceFault::SilentBeforeMessage);
    return phone;
}

/// A usbmuxd of simulated phones that the device library finds.
struct SimulatedDaemon {
    SimulatedDaemon()
    {
        daemon.start();
        setenv("USBMUXD_SOCKET_ADDRESS", ("UNIX:" + socket).c_str(), 1);
    }
    const TempFolder folder;
    const std::string socket = folder.path("usbmuxd");
    fake_phone::UsbmuxDaemon daemon{socket};
};

} // namespace

TEST(DeviceMonitor, AnnouncesPhonesWithTheirConnectionStateAndProperties)
{
    SimulatedDaemon simulated;
    fake_phone::UsbmuxDaemon &daemon = simulated.daemon;
    {
        DeviceMonitor monitor;
        monitor.callbacks()->onDeviceAdded = &onAdded;
        monitor.callbacks()->onDeviceRemoved = &onRemoved;
        const int first = daemon.attach(std::make_shared<fake_phone::FakePhone>(phoneNamed("A")));
        ASSERT_TRUE(monitor.subscribe());
        ASSERT_TRUE(waitUntil([] { return shell.count() == 1; }));
        daemon.attach(std::make_shared<fake_phone::FakePhone>(phoneNamed("untrusted", false)));
        ASSERT_TRUE(waitUntil([] { return shell.count() == 2; }));

        char *blob = monitor.serializeDeviceProperties(monitor.devices().front().get());
        const auto properties = readPropertyBlob(blob);
        scanFreeBuffer(blob);
        ASSERT_TRUE(properties);
        EXPECT_EQ(properties->at("DeviceName"), "A");
        EXPECT_EQ(properties->at("Device UUID"), phoneNamed("").udid);

        daemon.detach(first);
        ASSERT_TRUE(waitUntil([] { return shell.count() == 3; }));
        EXPECT_EQ(monitor.devices().size(), 1u);
        EXPECT_EQ(monitor.serializeDeviceProperties(shell.removed.front().get()), nullptr);
        monitor.unsubscribe();
        ios_device_shutdown();
    }
    const std::lock_guard lock(shell.mutex);
    EXPECT_EQ(shell.events, (std::vector<std::string>{"+A:5", "+untrusted:4", "-A"}));
}

TEST(DevicePropertyBlob, KeepsItsLayoutAndRefusesDamage)
{
    char *blob = writePropertyBlob({{"DeviceName", "小明"}});
    // count, K = 11, "DeviceName\0", V = 6, two UTF-16 units and a 0 unit
    ASSERT_EQ(scanBufferSize(blob), 4u + 4 + 11 + 4 + 6);
    EXPECT_EQ(std::memcmp(blob, "\x01\0\0\0\x0b\0\0\0DeviceName\0\x06\0\0\0\x0f\x5c\x0e\x66\0\0", 29), 0);
    EXPECT_EQ(readPropertyBlob(blob)->at("DeviceName"), "小明");

    blob[4] = 0x7f; // a key length past the end
    EXPECT_FALSE(readPropertyBlob(blob));
    scanFreeBuffer(blob);

    char *empty = writePropertyBlob({});
    EXPECT_TRUE(readPropertyBlob(empty)->empty());
    scanFreeBuffer(empty);
    scanFreeBuffer(nullptr);
}

// A phone announced again before its removal (as a phone that reconnects at once may be) is listed once, and the
// shell learns that the earlier entry went.
TEST(DeviceMonitor, APhoneAnnouncedAgainReplacesItsEarlierEntry)
{
    SimulatedDaemon simulated;
    fake_phone::UsbmuxDaemon &daemon = simulated.daemon;
    const size_t earlier = shell.count();
    {
        DeviceMonitor monitor;
        monitor.callbacks()->onDeviceAdded = &onAdded;
        monitor.callbacks()->onDeviceRemoved = &onRemoved;
        daemon.attach(std::make_shared<fake_phone::FakePhone>(phoneNamed("B")));
        ASSERT_TRUE(monitor.subscribe());
        ASSERT_TRUE(waitUntil([&] { return shell.count() == earlier + 1; }));
        void *handle = monitor.devices().front()->handle();
        DeviceMonitor::onDeviceNotify(handle, 1);
        ASSERT_TRUE(waitUntil([&] { return shell.count() == earlier + 3; }));
        EXPECT_EQ(monitor.devices().size(), 1u);
        monitor.unsubscribe();
        ios_device_shutdown();
    }
    const std::lock_guard lock(shell.mutex);
    EXPECT_EQ(std::vector(shell.events.begin() + static_cast<long>(earlier), shell.events.end()),
              (std::vector<std::string>{"+B:5", "-B", "+B:5"}));
}

// Each plug-in is read on a thread of its own, which is let go once its reading has ended, however many plug-ins
// come.
TEST(DeviceMonitor, ThreadsOfPlugInsThatWereReadAreLetGo)
{
    SimulatedDaemon simulated;
    constexpr size_t plugIns = 30;
    const size_t earlier = shell.count();
    {
        DeviceMonitor monitor;
        monitor.callbacks()->onDeviceAdded = &onAdded;
        monitor.callbacks()->onDeviceRemoved = &onRemoved;
        fake_phone::PhoneSettings settings = phoneNamed("D");
        settings.udid = "00008030-0000000000PLUGINS";
        simulated.daemon.attach(std::make_shared<fake_phone::FakePhone>(settings));
        ASSERT_TRUE(monitor.subscribe());
        ASSERT_TRUE(waitUntil([&] { return shell.count() == earlier + 1; }));
        void *handle = monitor.devices().front()->handle();
        for (size_t i = 1; i < plugIns; ++i) {
            DeviceMonitor::onDeviceNotify(handle, 1);
            // Each plug-in replaces the entry before it: its removal and its arrival.
            ASSERT_TRUE(waitUntil([&] { return shell.count() == earlier + 1 + 2 * i; }));
        }
        EXPECT_TRUE(waitUntil([&] { return monitor.attachThreads() <= 1; })) << monitor.attachThreads();
        monitor.unsubscribe();
        ios_device_shutdown();
    }
}

// A phone that does not answer at plug-in holds up neither the next phone's announcement nor its removal, and it is
// let go once its limit has passed rather than asked for every value.
TEST(DeviceMonitor, APhoneSilentAtPlugInHoldsUpNoOtherAndIsLetGoAtItsLimit)
{
    SimulatedDaemon simulated;
    fake_phone::UsbmuxDaemon &daemon = simulated.daemon;
    const auto usualLimit = AppleDevice::attachLimit;
    // Long enough for the other phone to be read whole on a machine that runs many suites at once, or a checked build.
    AppleDevice::attachLimit = std::chrono::milliseconds(5000) * (checkedBuildSlowdown > 1 ? 4 : 1);
    const size_t earlier = shell.count();
    {
        DeviceMonitor monitor;
        monitor.callbacks()->onDeviceAdded = &onAdded;
        monitor.callbacks()->onDeviceRemoved = &onRemoved;
        ASSERT_TRUE(monitor.subscribe());
        const auto silent = silentPhone("00008030-000000000000SILENT");
        daemon.attach(silent);
        ASSERT_TRUE(waitUntil([&] { return silent->requests().names(fake_phone::lockdownService).size() > 0; }));
        const auto silentSince = std::chrono::steady_clock::now();

        const int other = daemon.attach(std::make_shared<fake_phone::FakePhone>(phoneNamed("C")));
        ASSERT_TRUE(waitUntil([&] { return shell.count() == earlier + 1; }));
        daemon.detach(other);
        ASSERT_TRUE(waitUntil([&] { return shell.count() >= earlier + 2; }));
        // Still silent: its announcement waits for its answer, or for its limit.
        EXPECT_EQ(shell.count(), earlier + 2);

        // It answers only once its limit has passed.
        std::this_thread::sleep_until(silentSince + AppleDevice::attachLimit);
        silent->setFault(fake_phone::lockdownService, std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return shell.count() >= earlier + 3; }));
        EXPECT_FALSE(silent->requests().last(fake_phone::lockdownService, "Pair").has_value());
        monitor.unsubscribe();
        ios_device_shutdown();
    }
    AppleDevice::attachLimit = usualLimit;
    const std::lock_guard lock(shell.mutex);
    // Its one unanswered question used up its limit: nothing more was asked, and it is shown as a phone whose
    // connection failed, not as one that does not trust this computer, which it was never asked to.
    ASSERT_GE(shell.events.size(), earlier + 3);
    EXPECT_EQ(std::vector(shell.events.begin() + static_cast<long>(earlier),
                          shell.events.begin() + static_cast<long>(earlier) + 3),
              (std::vector<std::string>{"+C:5", "-C", "+:" + std::to_string(ConnectFailed)}));
}

// A lockdown that answers in pieces of a few bytes is answered whole, at plug-in and at pairing: the phone is shown,
// connected and with its values, within its limit, whether it trusted this computer before or does so now.
TEST(DeviceMonitor, APhoneWhoseLockdownAnswersInPiecesIsShownWithItsValuesWithinItsLimit)
{
    SimulatedDaemon simulated;
    DeviceMonitor monitor;
    monitor.callbacks()->onDeviceAdded = &onAdded;
    monitor.callbacks()->onDeviceRemoved = &onRemoved;
    ASSERT_TRUE(monitor.subscribe());
    const auto lastEvent = [] {
        const std::lock_guard lock(shell.mutex);
        return shell.events.empty() ? std::string() : shell.events.back();
    };
    for (const bool trusted : {true, false}) {
        SCOPED_TRACE(trusted ? "trusted" : "not yet trusted");
        fake_phone::PhoneSettings settings = phoneNamed(trusted ? "E" : "F");
        settings.udid = trusted ? "00008030-00000000000PIECES1" : "00008030-00000000000PIECES2";
        settings.trusted = trusted;
        settings.waits.splitPause = std::chrono::milliseconds(1);
        const auto phone = std::make_shared<fake_phone::FakePhone>(settings);
        phone->setFault(fake_phone::lockdownService, fake_phone::ServiceFault::Pieces);
        const std::string shown = "+" + settings.deviceName + ":" + std::to_string(Connected);
        const size_t before = shell.count();
        auto since = std::chrono::steady_clock::now();
        simulated.daemon.attach(phone);
        if (!trusted) {
            ASSERT_TRUE(waitUntil([&] { return shell.count() > before; }));
            EXPECT_EQ(lastEvent(), "+F:" + std::to_string(NotTrusted));
            ASSERT_TRUE(phone->requests().waitFor(fake_phone::lockdownService, "Pair",
                                                  std::chrono::seconds(30) * checkedBuildSlowdown));
            phone->setTrustAnswer(fake_phone::TrustAnswer::Accept);
            since = std::chrono::steady_clock::now();
        }
        ASSERT_TRUE(waitUntil([&] { return lastEvent() == shown; })) << lastEvent();
        EXPECT_LT(std::chrono::steady_clock::now() - since, AppleDevice::attachLimit);
        const RefPtr<AppleDevice> device = monitor.devices().back();
        EXPECT_EQ(device->info().get("Device UUID"), settings.udid);
        EXPECT_EQ(device->info().get("ProductVersion"), settings.productVersion);
        EXPECT_EQ(device->info().diskUsage()[DeviceInfo::TotalDiskCapacity],
                  static_cast<std::int64_t>(settings.totalBytes));
        // The record kept is the one a backup starts with: it holds the phone's escrow bag.
        const auto record = simulated.daemon.pairRecord(settings.udid);
        ASSERT_TRUE(record.has_value());
        EXPECT_FALSE(record->escrowBag.empty());
    }
    monitor.unsubscribe();
    ios_device_shutdown();
}

// A daemon that answers each request late, but well within its limit, still gives a phone that is shown connected with
// its values: a connection reads the pair record and asks the daemon to connect lockdown once, not at each of its
// steps.
TEST(DeviceMonitor, APhoneBehindADaemonThatAnswersEveryRequestLateIsShownConnected)
{
    SimulatedDaemon simulated;
    DeviceMonitor monitor;
    monitor.callbacks()->onDeviceAdded = &onAdded;
    monitor.callbacks()->onDeviceRemoved = &onRemoved;
    ASSERT_TRUE(monitor.subscribe());
    for (const char *request : {"ListDevices", "Connect", "ReadPairRecord", "ReadBUID"})
        simulated.daemon.setFault(request, fake_phone::DaemonFault::Late);
    fake_phone::PhoneSettings settings = phoneNamed("L");
    settings.udid = "00008030-0000000000000LATE";
    const size_t before = shell.count();
    simulated.daemon.attach(std::make_shared<fake_phone::FakePhone>(settings));
    ASSERT_TRUE(waitUntil([&] { return shell.count() > before; }));
    const RefPtr<AppleDevice> device = monitor.devices().back();
    EXPECT_EQ(device->connectState(), Connected);
    EXPECT_EQ(device->info().get("DeviceName"), "L");
    for (const char *request : {"ListDevices", "Connect", "ReadPairRecord", "ReadBUID"})
        simulated.daemon.setFault(request, fake_phone::DaemonFault::None);
    monitor.unsubscribe();
    ios_device_shutdown();
}

// Nothing that a plug-in asks holds the phone's announcement longer than the attach's limit, whatever the request's
// own limit: the file service that tells a locked phone, silent, or a lockdown that drips slower than one answer may
// take. A phone whose lockdown did not answer is shown as one whose connection failed, never as one that does not
// trust this computer.
TEST(DeviceMonitor, AServiceSilentOrDrippingAtPlugInHoldsThePhoneOnlyForTheAttachsLimit)
{
    struct Case {
        const char *service;
        fake_phone::ServiceFault fault;
        const char *udid;
        /// How the phone is shown, where the case decides it.
        std::optional<std::string> shown;
    };
    const Case cases[] = {
        // A phone whose lockdown answers is shown with its name though its file service stays silent.
        {"com.apple.afc", fake_phone::ServiceFault::SilentBeforeMessage, "00008030-0000000000SILENTAFC",
         "+D:" + std::to_string(Connected)},
        {fake_phone::lockdownService, fake_phone::ServiceFault::Drip, "00008030-0000000000000DRIPS",
         "+:" + std::to_string(ConnectFailed)},
    };
    SimulatedDaemon simulated;
    const auto usualLimit = AppleDevice::attachLimit;
    AppleDevice::attachLimit = std::chrono::milliseconds(2000);
    const auto allowed = AppleDevice::attachLimit + std::chrono::seconds(5) * checkedBuildSlowdown;
    for (const Case &plugIn : cases) {
        SCOPED_TRACE(plugIn.service);
        const size_t earlier = shell.count();
        DeviceMonitor monitor;
        monitor.callbacks()->onDeviceAdded = &onAdded;
        monitor.callbacks()->onDeviceRemoved = &onRemoved;
        ASSERT_TRUE(monitor.subscribe());
        fake_phone::PhoneSettings settings = phoneNamed("D");
        settings.udid = plugIn.udid;
        // One answer of lockdown, a few hundred bytes, takes longer than the whole attach may.
        settings.waits.drip = std::chrono::milliseconds(50);
        const auto phone = std::make_shared<fake_phone::FakePhone>(settings);
        phone->setFault(plugIn.service, plugIn.fault);
        const auto attached = std::chrono::steady_clock::now();
        const int plugged = simulated.daemon.attach(phone);
        while (shell.count() == earlier && std::chrono::steady_clock::now() - attached < allowed)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(shell.count(), earlier + 1) << "not announced within its limit";
        if (plugIn.shown && shell.count() > earlier) {
            const std::lock_guard lock(shell.mutex);
            EXPECT_EQ(shell.events[earlier], *plugIn.shown);
        }
        EXPECT_TRUE(phone->requests().waitFor(plugIn.service, "fault", std::chrono::milliseconds(0)));
        phone->setFault(plugIn.service, std::nullopt);
        // The next case's subscription would announce this phone too.
        simulated.daemon.detach(plugged);
        monitor.unsubscribe();
        ios_device_shutdown();
    }
    AppleDevice::attachLimit = usualLimit;
}

/// A monitor that lists a phone silent at its plug-in, unread, and asks it again; each try at the phone lasts the
/// attach's limit, far longer than a scan may wait for it.
struct UnreadSilentPhone {
    explicit UnreadSilentPhone(const std::string &udid) : phone(silentPhone(udid))
    {
        AppleDevice::attachLimit = std::chrono::seconds(8) * std::min(checkedBuildSlowdown, 3);
        monitor.callbacks()->onDeviceAdded = &onAdded;
        monitor.callbacks()->onDeviceRemoved = &onRemoved;
        const size_t earlier = shell.count();
        if (!monitor.subscribe())
            return;
        plugged = simulated.daemon.attach(phone);
        if (waitUntil([&] { return shell.count() > earlier; }) && monitor.devices().size() == 1)
            handle = monitor.devices().front()->handle();
    }
    ~UnreadSilentPhone()
    {
        simulated.daemon.detach(plugged);
        monitor.unsubscribe();
        ios_device_shutdown();
        AppleDevice::attachLimit = usualLimit;
    }
    UnreadSilentPhone(const UnreadSilentPhone &) = delete;
    UnreadSilentPhone &operator=(const UnreadSilentPhone &) = delete;

    /// How long a scan's connection stopped at once may take.
    const std::chrono::milliseconds allowed = std::chrono::seconds(2) * std::min(checkedBuildSlowdown, 3);
    const std::chrono::milliseconds usualLimit = AppleDevice::attachLimit;
    SimulatedDaemon simulated;
    DeviceMonitor monitor;
    const std::shared_ptr<fake_phone::FakePhone> phone;
    int plugged = -1;
    /// Null where the phone was not listed alone.
    void *handle = nullptr;
};

// A phone listed before it answered is asked again at a pause, but a scan of it never waits for that asking: the
// scan's own connection begins at once, and it ends at the scan's stop, not when the asking gives up.
TEST(DeviceMonitor, APhoneAskedAgainAfterItsPlugInHoldsUpNoScanOfItNorItsStop)
{
    UnreadSilentPhone unread("00008030-00000000ASKEDAGAIN");
    ASSERT_NE(unread.handle, nullptr);
    const auto &phone = unread.phone;
    // Listed unread; the next try has asked the phone and waits for its answer.
    const auto lockdownRequests = [](const std::vector<fake_phone::Request> &requests) {
        return std::ranges::count(requests, std::string(fake_phone::lockdownService), &fake_phone::Request::channel);
    };
    const auto asked = lockdownRequests(phone->requests().requests());
    ASSERT_TRUE(phone->requests().waitFor(
        [&](const std::vector<fake_phone::Request> &requests) { return lockdownRequests(requests) > asked; },
        std::chrono::seconds(30)));

    const auto timed = [&](const char *what, const std::function<bool()> &stopped, int expected) {
        const auto begun = std::chrono::steady_clock::now();
        int result = -1;
        {
            const transport::StopCheck check(stopped);
            result = ios_device_connect(unread.handle);
        }
        const auto took = std::chrono::steady_clock::now() - begun;
        EXPECT_LT(took, unread.allowed) << what << ": "
                                        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        if (expected >= 0) {
            EXPECT_EQ(result, expected) << what;
        }
    };
    // Stopped while the phone is still silent: the scan's connection ends at its stop.
    const auto stopAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    timed(
        "stopped", [stopAt] { return std::chrono::steady_clock::now() >= stopAt; }, -1);
    // Once it answers, the scan connects it at once.
    phone->setFault(fake_phone::lockdownService, std::nullopt);
    timed(
        "answering", [] { return false; }, 0);
}

// A phone asked again that answers, then all but stops inside the connection that follows, holds that connection up
// to the attach's limit; a scan of it that is stopped meanwhile ends at its stop, not when that connection gives up.
TEST(DeviceMonitor, APhoneThatFallsSilentAsItIsConnectedAgainHoldsUpNoStoppedScanOfIt)
{
    UnreadSilentPhone unread("00008030-0000000SILENTAGAIN");
    ASSERT_NE(unread.handle, nullptr);
    const auto &phone = unread.phone;
    // It answers the next try's question, then drips its answer to the check of its pairing.
    const size_t before = phone->requests().requests().size();
    fake_phone::PhoneWaits slow;
    slow.drip = std::chrono::seconds(1);
    phone->setWaits(slow);
    phone->setFaultOnce(fake_phone::lockdownService, fake_phone::ServiceFault::Drip, "ValidatePair");
    phone->setFault(fake_phone::lockdownService, std::nullopt);
    ASSERT_TRUE(phone->requests().waitFor(fake_phone::lockdownService, "ValidatePair",
                                          AppleDevice::attachLimit * 2 + std::chrono::seconds(10), before));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    const auto begun = std::chrono::steady_clock::now();
    {
        const auto stopAt = begun + std::chrono::milliseconds(300);
        const transport::StopCheck check([stopAt] { return std::chrono::steady_clock::now() >= stopAt; });
        (void)ios_device_connect(unread.handle);
    }
    const auto took = std::chrono::steady_clock::now() - begun;
    EXPECT_LT(took, unread.allowed) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

// Two phones at once, one silent at its plug-in and asked again, the other at its request for trust: each is shown as
// it is, neither holds the other up, and while both are asked the threads stay as many and the processor rests.
TEST(DeviceMonitor, APhoneSilentAndOneAtItsPromptAreEachShownAsTheyAreAndHoldUpNeither)
{
    SimulatedDaemon simulated;
    const auto usualLimit = AppleDevice::attachLimit;
    const auto usualWindow = transport::pairingPromptWindow;
    AppleDevice::attachLimit = std::chrono::seconds(3);
    // Past the prompt's window at once: the phone at its prompt is asked at the longer rest of one left there.
    transport::pairingPromptWindow = std::chrono::milliseconds(200);
    const size_t earlier = shell.count();
    const auto shown = [earlier](const std::string &event) {
        const std::lock_guard lock(shell.mutex);
        return std::find(shell.events.begin() + static_cast<long>(earlier), shell.events.end(), event) !=
               shell.events.end();
    };
    {
        DeviceMonitor monitor;
        monitor.callbacks()->onDeviceAdded = &onAdded;
        monitor.callbacks()->onDeviceRemoved = &onRemoved;
        ASSERT_TRUE(monitor.subscribe());
        const auto silent = silentPhone("00008030-000000TWOATONCE01");
        fake_phone::PhoneSettings settings = phoneNamed("B", false);
        settings.udid = "00008030-000000TWOATONCE02";
        const auto prompted = std::make_shared<fake_phone::FakePhone>(settings);
        const int pluggedSilent = simulated.daemon.attach(silent);
        const int pluggedPrompted = simulated.daemon.attach(prompted);
        ASSERT_TRUE(waitUntil([&] { return shown("+:" + std::to_string(ConnectFailed)); }));
        ASSERT_TRUE(waitUntil([&] { return shown("+B:" + std::to_string(NotTrusted)); }));
        ASSERT_TRUE(prompted->requests().waitFor(fake_phone::lockdownService, "Pair", std::chrono::seconds(30)));

        // Several rests of each: the threads and the processor time they cost.
        const auto threads = [] {
            const auto tasks = std::filesystem::directory_iterator("/proc/self/task");
            return static_cast<size_t>(std::distance(begin(tasks), end(tasks)));
        };
        const auto processorTime = [] {
            timespec now{};
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
            return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
        };
        const size_t threadsAtFirst = threads();
        size_t mostThreads = threadsAtFirst;
        const auto busyAtFirst = processorTime();
        const auto begun = std::chrono::steady_clock::now();
        const auto watched = std::chrono::seconds(12);
        while (std::chrono::steady_clock::now() - begun < watched) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            mostThreads = std::max(mostThreads, threads());
        }
        const double share = std::chrono::duration<double>(processorTime() - busyAtFirst).count() /
                             std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        const size_t threadsAtLast = threads();
        std::printf("two phones asked again over %lld s: threads %zu at first, %zu at most, %zu at last; processor "
                    "%.2f %% of a core\n",
                    static_cast<long long>(watched.count()), threadsAtFirst, mostThreads, threadsAtLast, share * 100);
        EXPECT_LE(threadsAtLast, threadsAtFirst + 2);
        EXPECT_LE(mostThreads, threadsAtFirst + 12);
        EXPECT_LT(share, 0.05 * checkedBuildSlowdown);

        // Its person's Trust shows the phone at its prompt connected, whatever the silent one does meanwhile.
        const auto trusted = std::chrono::steady_clock::now();
        prompted->setTrustAnswer(fake_phone::TrustAnswer::Accept);
        EXPECT_TRUE(waitUntil([&] { return shown("+B:" + std::to_string(Connected)); }));
        const auto toConnected = std::chrono::steady_clock::now() - trusted;
        EXPECT_LT(toConnected, std::chrono::seconds(10) * checkedBuildSlowdown);
        std::printf("shown connected %lld ms after Trust\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(toConnected).count()));
        // And the silent one is shown with its name once it answers.
        silent->setFault(fake_phone::lockdownService, std::nullopt);
        EXPECT_TRUE(waitUntil([&] { return shown("+silent:" + std::to_string(Connected)); }));

        simulated.daemon.detach(pluggedSilent);
        simulated.daemon.detach(pluggedPrompted);
        monitor.unsubscribe();
        ios_device_shutdown();
    }
    transport::pairingPromptWindow = usualWindow;
    AppleDevice::attachLimit = usualLimit;
}

// A phone that the daemon did not list at its plug-in is listed unread, and is read once the daemon lists it.
TEST(DeviceMonitor, APhoneTheDaemonDidNotListAtItsPlugInIsShownOnceItDoes)
{
    SimulatedDaemon simulated;
    const auto usualLimit = AppleDevice::attachLimit;
    AppleDevice::attachLimit = std::chrono::seconds(3);
    const size_t earlier = shell.count();
    {
        DeviceMonitor monitor;
        monitor.callbacks()->onDeviceAdded = &onAdded;
        monitor.callbacks()->onDeviceRemoved = &onRemoved;
        ASSERT_TRUE(monitor.subscribe());
        fake_phone::PhoneSettings settings = phoneNamed("L");
        settings.udid = "00008030-000000000LISTEDLATE";
        const auto phone = std::make_shared<fake_phone::FakePhone>(settings);
        simulated.daemon.setListingFault(fake_phone::DaemonFault::Silent);
        const int plugged = simulated.daemon.attach(phone);
        ASSERT_TRUE(waitUntil([&] { return shell.count() > earlier; }));
        {
            const std::lock_guard lock(shell.mutex);
            EXPECT_EQ(shell.events[earlier], "+:" + std::to_string(ConnectFailed));
        }
        simulated.daemon.setListingFault(fake_phone::DaemonFault::None);
        EXPECT_TRUE(waitUntil([&] { return shell.count() > earlier + 1; }));
        {
            const std::lock_guard lock(shell.mutex);
            EXPECT_EQ(shell.events.back(), "+L:" + std::to_string(Connected));
        }
        simulated.daemon.detach(plugged);
        monitor.unsubscribe();
        ios_device_shutdown();
    }
    AppleDevice::attachLimit = usualLimit;
}

// A phone locked by its passcode at its plug-in is shown as locked, and announced again, connected, once its person
// unlocks it, with no replug: whether its lock refuses the file service or, the service open, the photo library.
TEST(DeviceMonitor, APhoneLockedAtPlugInIsShownConnectedOnceItIsUnlocked)
{
    struct Case {
        const char *what;
        const char *udid;
        std::vector<fake_phone::ServiceRefusal> refusals;
        fake_phone::PhotosDatabase photos;
    };
    const Case cases[] = {
        // Its person unlocks it right after the plug-in: the file service is refused once.
        {"file service refused",
         "00008030-00000000000LOCKED",
         {{"com.apple.afc", "PasswordProtected", 1}},
         fake_phone::PhotosDatabase::Present},
        // The photo library is refused until the test unlocks the phone.
        {"photo library refused", "00008030-0000000LOCKEDPHOTOS", {}, fake_phone::PhotosDatabase::Denied},
    };
    SimulatedDaemon simulated;
    for (const Case &locked : cases) {
        SCOPED_TRACE(locked.what);
        const size_t earlier = shell.count();
        DeviceMonitor monitor;
        monitor.callbacks()->onDeviceAdded = &onAdded;
        monitor.callbacks()->onDeviceRemoved = &onRemoved;
        ASSERT_TRUE(monitor.subscribe());
        fake_phone::PhoneSettings settings = phoneNamed("H");
        settings.udid = locked.udid;
        settings.passcode = true;
        settings.refusals = locked.refusals;
        settings.photos = locked.photos;
        const auto phone = std::make_shared<fake_phone::FakePhone>(settings);
        const int plugged = simulated.daemon.attach(phone);
        const auto events = [earlier] {
            const std::lock_guard lock(shell.mutex);
            return std::vector(shell.events.begin() + static_cast<long>(earlier), shell.events.end());
        };
        ASSERT_TRUE(waitUntil([&] { return shell.count() > earlier; }));
        EXPECT_EQ(events(), std::vector<std::string>{"+H:" + std::to_string(PasscodeLocked)});
        phone->setPhotosDatabase(fake_phone::PhotosDatabase::Present);
        EXPECT_TRUE(waitUntil([&] { return shell.count() > earlier + 1; }));
        EXPECT_EQ(events(), (std::vector<std::string>{"+H:" + std::to_string(PasscodeLocked),
                                                      "+H:" + std::to_string(Connected)}));
        EXPECT_EQ(monitor.devices().size(), 1u);
        simulated.daemon.detach(plugged);
        monitor.unsubscribe();
        ios_device_shutdown();
    }
}

/// A monitor with the shell's slots, and a phone plugged in whose passcode keeps its photo library closed, shown as
/// locked.
struct LockedPhone {
    LockedPhone(const std::string &name, const std::string &udid)
    {
        monitor.callbacks()->onDeviceAdded = &onAdded;
        monitor.callbacks()->onDeviceRemoved = &onRemoved;
        if (!monitor.subscribe())
            return;
        fake_phone::PhoneSettings settings = phoneNamed(name);
        settings.udid = udid;
        settings.passcode = true;
        settings.photos = fake_phone::PhotosDatabase::Denied;
        phone = std::make_shared<fake_phone::FakePhone>(settings);
        plugged = simulated.daemon.attach(phone);
        shown = waitUntil([this] { return shell.count() > earlier; }) && monitor.devices().size() == 1 &&
                events() == std::vector<std::string>{"+" + name + ":" + std::to_string(PasscodeLocked)};
    }
    ~LockedPhone()
    {
        simulated.daemon.detach(plugged);
        monitor.unsubscribe();
        ios_device_shutdown();
    }
    LockedPhone(const LockedPhone &) = delete;
    LockedPhone &operator=(const LockedPhone &) = delete;

    /// What the shell was told since the phone was plugged in.
    [[nodiscard]] std::vector<std::string> events() const
    {
        const std::lock_guard lock(shell.mutex);
        return std::vector(shell.events.begin() + static_cast<long>(earlier), shell.events.end());
    }

    SimulatedDaemon simulated;
    const size_t earlier = shell.count();
    DeviceMonitor monitor;
    std::shared_ptr<fake_phone::FakePhone> phone;
    int plugged = -1;
    bool shown = false;
};

// A phone locked by its passcode whose trust of this computer goes while it is asked again is shown at its request for
// trust, not as locked: the person sees the prompt the phone shows. Once they trust the computer and unlock the phone,
// it is shown connected.
TEST(DeviceMonitor, ALockedPhoneWhoseTrustGoesWhileItIsAskedAgainIsShownAtItsPrompt)
{
    LockedPhone locked("T", "00008030-000000LOCKEDUNTRUST");
    ASSERT_TRUE(locked.shown);
    locked.phone->forgetComputers();
    EXPECT_TRUE(waitUntil([&] { return locked.events().size() > 1; }));
    EXPECT_EQ(locked.events(),
              (std::vector<std::string>{"+T:" + std::to_string(PasscodeLocked), "+T:" + std::to_string(NotTrusted)}));
    EXPECT_TRUE(locked.phone->requests().waitFor(fake_phone::lockdownService, "Pair", std::chrono::seconds(30)));

    locked.phone->setTrustAnswer(fake_phone::TrustAnswer::Accept);
    locked.phone->setPhotosDatabase(fake_phone::PhotosDatabase::Present);
    EXPECT_TRUE(waitUntil([&] {
        const std::vector<std::string> told = locked.events();
        return told.back() == "+T:" + std::to_string(Connected);
    }));
    EXPECT_EQ(locked.monitor.devices().size(), 1u);
}

// A phone locked at its plug-in that its person unlocks and its scan connects before the next try at it keeps the file
// service that the scan's connection opened: the try finds it connected and only reads it, where connecting it again
// would replace that service under the scan.
TEST(DeviceMonitor, ALockedPhoneThatItsScanConnectsKeepsTheFileServiceOfTheScan)
{
    LockedPhone locked("K", "00008030-0000000LOCKEDKEEPS");
    ASSERT_TRUE(locked.shown);
    void *handle = locked.monitor.devices().front()->handle();
    locked.phone->setPhotosDatabase(fake_phone::PhotosDatabase::Present);
    ASSERT_EQ(ios_device_connect(handle), 0);
    const auto device = CIOSCDeviceMgr::GetInstance()->FindDevice(static_cast<transport::am_device>(handle));
    const uint32_t scans = device->AFCConnection();
    EXPECT_TRUE(waitUntil([&] { return locked.events().size() > 1; }));
    EXPECT_EQ(locked.events().back(), "+K:" + std::to_string(Connected));
    EXPECT_EQ(device->AFCConnection(), scans);
}

// A monitor that ends while a phone silent at its plug-in is being connected, as at the program's end without an
// unsubscription, waits for no answer of that phone: the plug-in under way stops at once.
TEST(DeviceMonitor, AMonitorThatEndsWhileASilentPhoneIsConnectedStopsThatPlugInAtOnce)
{
    SimulatedDaemon simulated;
    const auto usualLimit = AppleDevice::attachLimit;
    AppleDevice::attachLimit = std::chrono::seconds(20);
    const auto phone = silentPhone("00008030-0000000MONITORENDS");
    auto monitor = std::make_unique<DeviceMonitor>();
    ASSERT_TRUE(monitor->subscribe());
    const int plugged = simulated.daemon.attach(phone);
    // The plug-in has asked the phone, and waits for its answer.
    ASSERT_TRUE(phone->requests().waitFor(
        [](const std::vector<fake_phone::Request> &requests) {
            return std::ranges::count(requests, std::string(fake_phone::lockdownService),
                                      &fake_phone::Request::channel) > 0;
        },
        std::chrono::seconds(30)));
    const auto begun = std::chrono::steady_clock::now();
    monitor.reset();
    const auto took = std::chrono::steady_clock::now() - begun;
    EXPECT_LT(took, std::chrono::seconds(2) * std::min(checkedBuildSlowdown, 3))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    simulated.daemon.detach(plugged);
    ios_device_unsubscribe();
    ios_device_shutdown();
    AppleDevice::attachLimit = usualLimit;
}
