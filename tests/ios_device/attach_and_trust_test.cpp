#include "ios_device/device/device_manager.h"
#include "ios_device/device/ios_device.h"
#include "ios_device/kestra.h"
#include "platform/device_transport.h"
#include "tests/ios_device/plugged_phone.h"
#include "tests/support/checked_build.h"
#include "tests/support/time_limit.h"
#include "tests/support/widgets.h"

#include <gmock/gmock.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>

using namespace fake_phone;

namespace {

constexpr int failed = 1;
constexpr int unknownPhone = 10;
constexpr int untrusted = 11;
constexpr int locked = 12;
constexpr int lockedState = 6;

/// How many threads of this process have a name that begins with one of those.
size_t threadsNamed(std::initializer_list<const char *> names)
{
    size_t count = 0;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        for (const char *begun : names)
            count += name.starts_with(begun);
    }
    return count;
}

/// How many threads of this process run one of a phone's event loops.
size_t phoneLoopThreads()
{
    return threadsNamed({"realtime_event", "auxiliary_event", "delayed_event"});
}

/// How many threads of this process wait for a phone's answer to the request for trust.
size_t pairingThreads()
{
    return threadsNamed({"phone_pairing"});
}

size_t processThreads()
{
    const auto tasks = std::filesystem::directory_iterator("/proc/self/task");
    return static_cast<size_t>(std::distance(begin(tasks), end(tasks)));
}

/// How many thread stacks this process has mapped: the stack of a thread that ended stays mapped until the thread is
/// joined (the C library keeps a few more for threads to come).
size_t threadStacks()
{
    pthread_attr_t attributes;
    size_t stackSize = 0;
    pthread_attr_init(&attributes);
    pthread_attr_getstacksize(&attributes, &stackSize);
    pthread_attr_destroy(&attributes);
    size_t count = 0;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, permissions, offset, device, inode, name;
        fields >> range >> permissions >> offset >> device >> inode >> name;
        const size_t dash = range.find('-');
        const auto size =
            std::stoull(range.substr(dash + 1), nullptr, 16) - std::stoull(range.substr(0, dash), nullptr, 16);
        count += size == stackSize && permissions == "rw-p" && name.empty();
    }
    return count;
}

/// How many sockets this process holds open, the simulated daemon's and phone's included.
size_t openSockets()
{
    size_t count = 0;
    for (const auto &descriptor : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        count += std::filesystem::read_symlink(descriptor.path(), error).string().starts_with("socket:");
    }
    return count;
}

std::string valueOf(void *handle, const char *key, const char *domain = "")
{
    char *value = nullptr;
    EXPECT_EQ(ios_device_copy_value(handle, domain, key, &value), 0) << key;
    std::string text = value ? value : "";
    ios_device_free_value(&value);
    return text;
}

} // namespace

using AttachedPhone = PluggedPhone;

/// A phone connected in a lockdown session, encrypted or not, with a reply limit short enough to be waited out.
class LockdownSession : public PluggedPhone
{
protected:
    LockdownSession() { transport::lockdownReplyLimit = std::chrono::seconds(2); }
    ~LockdownSession() override { transport::lockdownReplyLimit = m_usualLimit; }

    void *connectedPhone(bool encrypted)
    {
        PhoneSettings settings;
        settings.sessionTls = encrypted;
        settings.udid = nextUdid();
        const size_t before = attachCount();
        m_phone = plugIn(settings);
        void *handle = waitForAttach(before);
        EXPECT_NE(handle, nullptr);
        EXPECT_EQ(ios_device_connect(handle), 0);
        return handle;
    }

    /// A phone stays known to the transport for the life of the process: each phone of a test has a name of its own.
    static std::string nextUdid()
    {
        static int made = 0;
        return "00008030-0000000000000" + std::to_string(100 + made++);
    }

    /// Keeps lockdown silent, before or inside its next answer, for `pause` after the phone has met the fault.
    void silenceNextAnswer(ServiceFault fault, std::chrono::milliseconds pause)
    {
        const auto faults = [this] { return std::ranges::count(m_phone->requests().names("lockdown"), "fault"); };
        const auto before = faults();
        m_phone->setFault("lockdown", fault);
        m_speaks = std::thread([this, faults, before, pause] {
            EXPECT_TRUE(waitUntil([&] { return faults() > before; }));
            std::this_thread::sleep_for(pause);
            m_phone->setFault("lockdown", std::nullopt);
        });
    }

    void waitUntilItSpeaks()
    {
        if (m_speaks.joinable())
            m_speaks.join();
    }

    std::shared_ptr<FakePhone> m_phone;
    std::thread m_speaks;
    const std::chrono::milliseconds m_usualLimit = transport::lockdownReplyLimit;
};

TEST_F(AttachedPhone, ATrustedPhoneIsAnnouncedWithItsValuesAndItsNetworkTwinNever)
{
    PhoneSettings twin;
    twin.udid = "00008101-000A1B2C3D4E001E";
    plugIn(twin, Link::Network);
    PhoneSettings settings;
    settings.deviceName = "小明的 iPhone";
    settings.productVersion = "16.1.2";
    void *handle = connected(settings);

    EXPECT_EQ(valueOf(handle, "DeviceName"), "小明的 iPhone");
    EXPECT_EQ(valueOf(handle, "ProductVersion"), "16.1.2");
    EXPECT_EQ(valueOf(handle, "UniqueDeviceID"), settings.udid);
    int64_t capacity = 0;
    EXPECT_EQ(ios_device_get_int_value(handle, "com.apple.disk_usage", "TotalDiskCapacity", &capacity), 0);
    EXPECT_EQ(capacity, static_cast<int64_t>(settings.totalBytes));
    bool activated = false;
    EXPECT_EQ(ios_device_is_activated(handle, &activated), 0);
    EXPECT_TRUE(activated);
    EXPECT_EQ(attachCount(), 1u);
    // Each loop names its thread from its own first task.
    EXPECT_TRUE(waitUntil([] { return phoneLoopThreads() == 3; })) << phoneLoopThreads() << " loops";

    unplug();
    ASSERT_TRUE(waitForDetach(handle));
    int state = 0;
    EXPECT_EQ(ios_device_get_state(handle, &state), unknownPhone);
    EXPECT_EQ(attachCount(), 1u);
    EXPECT_TRUE(waitUntil([] { return phoneLoopThreads() == 0; })) << phoneLoopThreads() << " loops";
}

TEST_F(AttachedPhone, AnUnplugLeavesNoSocketOfThePhoneOpen)
{
    // Plugs a phone in, talks to it, unplugs it and waits until the library has freed it.
    const auto round = [this](int number) {
        SCOPED_TRACE(number);
        PhoneSettings settings;
        settings.udid = "00008030-00000000000000" + std::to_string(10 + number);
        void *handle = connected(settings);
        EXPECT_EQ(valueOf(handle, "DeviceName"), "iPhone");
        unplug();
        ASSERT_TRUE(waitForDetach(handle));
        EXPECT_TRUE(waitUntil([] { return CIOSCDeviceMgr::GetInstance()->ReleaseFinishedDevices(); }));
    };
    // The first phone leaves the daemon's and the notifications' connections open for good.
    round(0);
    const size_t settled = openSockets();
    for (int number = 1; number <= 3; ++number)
        round(number);
    EXPECT_TRUE(waitUntil([&] { return openSockets() <= settled; })) << openSockets() << " > " << settled;
}

// The device library follows its phones only while subscribed: a later subscription in the same process announces the
// phones plugged in then, one that stayed plugged in as well as one plugged in again while nobody listened, and each
// connects under its new handle.
TEST_F(AttachedPhone, ALaterSubscriptionAnnouncesThePhonesThatArePluggedInThen)
{
    const auto phone = plugIn({});
    void *handle = waitForAttach(0);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(ios_device_connect(handle), 0);
    const std::pair<const char *, std::function<void()>> meanwhile[] = {
        {"left plugged in", [] {}},
        {"plugged in again",
         [&] {
             unplug();
             m_deviceId = m_daemon.attach(phone);
         }},
    };
    for (const auto &[name, act] : meanwhile) {
        SCOPED_TRACE(name);
        const size_t before = attachCount();
        subscribeAgain(act);
        void *again = waitForAttach(before);
        ASSERT_NE(again, nullptr);
        EXPECT_NE(again, handle);
        EXPECT_EQ(ios_device_connect(again), 0);
        EXPECT_EQ(valueOf(again, "UniqueDeviceID"), phone->udid());
        handle = again;
    }
}

// The end of a subscription tells the subscriber that its phones are gone, as an unplug would, and the manager lists
// them no more: a later subscription, with no shutdown between, announces the phone once, under its new handle only.
TEST_F(AttachedPhone, AnEndedSubscriptionTellsItsPhonesGoneAndTheNextListsEachOnce)
{
    const auto phone = plugIn({});
    void *handle = waitForAttach(0);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(ios_device_connect(handle), 0);
    ASSERT_TRUE(ios_device_unsubscribe());
    EXPECT_TRUE(waitForDetach(handle));
    int state = 0;
    EXPECT_EQ(ios_device_get_state(handle, &state), unknownPhone);
    ASSERT_TRUE(subscribe());
    void *again = waitForAttach(1);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, handle);
    EXPECT_EQ(ios_device_connect(again), 0);
    EXPECT_EQ(ios_device_get_state(handle, &state), unknownPhone);
    EXPECT_EQ(valueOf(again, "UniqueDeviceID"), phone->udid());
}

class UntrustedPhone : public PluggedPhone
{
protected:
    /// Plugs in a phone of those settings that does not trust this computer, and asks it to; the phone has shown its
    /// prompt.
    void *askedForTrust(TrustAnswer answer, PhoneSettings settings = {})
    {
        settings.trusted = false;
        settings.trustAnswer = answer;
        const size_t before = attachCount();
        m_phone = plugIn(settings);
        void *handle = waitForAttach(before);
        EXPECT_NE(handle, nullptr);
        EXPECT_EQ(ios_device_connect(handle), untrusted);
        EXPECT_TRUE(m_phone->requests().waitFor("lockdown", "Pair", patience));
        return handle;
    }

    /// Plugs in a phone of those settings whose lockdown fails that way from now on.
    void *withFaultyLockdown(const PhoneSettings &settings, ServiceFault fault)
    {
        const size_t before = attachCount();
        m_phone = plugIn(settings);
        void *handle = waitForAttach(before);
        m_phone->setFault("lockdown", fault);
        return handle;
    }
    /// How many of lockdown's answers met its fault.
    [[nodiscard]] long faults() const { return std::ranges::count(m_phone->requests().names("lockdown"), "fault"); }

    /// The limit of lockdown's answer, and the window in which a phone that does not answer is asked again, for the
    /// rest of the test.
    static void limitAnswers(std::chrono::milliseconds reply, std::chrono::milliseconds window)
    {
        transport::lockdownReplyLimit = reply;
        CIOSCDevice::connect_retry_window = window;
    }
    ~UntrustedPhone() override { limitAnswers(m_usualReply, m_usualWindow); }

    std::shared_ptr<FakePhone> m_phone;
    const std::chrono::milliseconds m_usualReply = transport::lockdownReplyLimit;
    const std::chrono::milliseconds m_usualWindow = CIOSCDevice::connect_retry_window;
};

// After trust the phone is announced anew and connects. This computer's private keys stay with the daemon, which keeps
// the record: the phone sees the record's certificates and identifiers, whether it is asked for trust or shown a
// record it trusts already.
TEST_F(UntrustedPhone, AfterTrustItIsAnnouncedAgainAndConnectsAndIsNeverShownThePrivateKeys)
{
    void *first = askedForTrust(TrustAnswer::Pending);
    m_phone->setTrustAnswer(TrustAnswer::Accept);

    ASSERT_TRUE(waitForDetach(first));
    void *again = waitForAttach(1);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, first);
    EXPECT_EQ(ios_device_connect(again), 0);
    EXPECT_EQ(valueOf(again, "UniqueDeviceID"), m_phone->udid());

    const auto kept = m_daemon.pairRecord(m_phone->udid());
    ASSERT_TRUE(kept.has_value());
    EXPECT_NE(kept->hostPrivateKey.find("PRIVATE KEY"), std::string::npos);
    EXPECT_NE(kept->rootPrivateKey.find("PRIVATE KEY"), std::string::npos);
    size_t records = 0;
    for (const Request &request : m_phone->requests().requests()) {
        if (request.channel == "usbmuxd")
            continue;
        const std::string sent = request.body.toXml();
        records += sent.find("<key>PairRecord</key>") != std::string::npos;
        EXPECT_EQ(sent.find("PrivateKey"), std::string::npos) << request.name;
    }
    // The request for trust, and the check of the record that follows it, were both seen.
    EXPECT_GE(records, 2u);
}

// A phone whose person takes longer than the prompt's first minutes to tap Trust is still asked, at a longer pause,
// and is announced trusted once they do, with no replug.
TEST_F(UntrustedPhone, APhoneAtItsRequestForTrustIsAskedUntilItsPersonAnswersHoweverLate)
{
    const auto usualWindow = transport::pairingPromptWindow;
    transport::pairingPromptWindow = std::chrono::seconds(1);
    void *first = askedForTrust(TrustAnswer::Pending);
    const auto windowEnded = std::chrono::steady_clock::now() + transport::pairingPromptWindow;
    // Asked again once the window has passed.
    const size_t pairs = std::ranges::count(m_phone->requests().names("lockdown"), "Pair");
    std::this_thread::sleep_until(windowEnded);
    EXPECT_TRUE(m_phone->requests().waitFor("lockdown", "Pair", std::chrono::seconds(20) * checkedBuildSlowdown,
                                            m_phone->requests().requests().size()))
        << pairs << " requests for trust, none after the window";
    transport::pairingPromptWindow = usualWindow;

    m_phone->setTrustAnswer(TrustAnswer::Accept);
    ASSERT_TRUE(waitForDetach(first));
    void *again = waitForAttach(1);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(ios_device_connect(again), 0);
}

// The wait for a person's answer to the request for trust talks to the phone under none of its locks: a phone silent
// inside that wait holds up no connection of it, which is told at once that the phone does not trust this computer.
TEST_F(UntrustedPhone, APhoneSilentWhileItsTrustIsAwaitedHoldsUpNoConnectionOfIt)
{
    const TimeLimit limit(std::chrono::seconds(60));
    limitAnswers(std::chrono::seconds(20), m_usualWindow);
    void *handle = askedForTrust(TrustAnswer::Pending);
    const auto before = faults();
    m_phone->setFault("lockdown", ServiceFault::SilentBeforeMessage);
    ASSERT_TRUE(waitUntil([&] { return faults() > before; }));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(ios_device_connect(handle), untrusted);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, std::chrono::seconds(2) * std::min(checkedBuildSlowdown, 3))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    m_phone->setFault("lockdown", std::nullopt);
}

// A phone unplugged while its pairing rests between two requests, past the prompt's window where the rest is long,
// ends the pairing at the unplug: its thread is gone within moments, not at the rest's end.
TEST_F(UntrustedPhone, AnUnplugWhileThePairingRestsPastThePromptsWindowEndsItAtOnce)
{
    const TimeLimit limit(std::chrono::seconds(60));
    const auto usualWindow = transport::pairingPromptWindow;
    transport::pairingPromptWindow = std::chrono::milliseconds(200);
    void *handle = askedForTrust(TrustAnswer::Pending);
    // The request after the window, which the long rest follows.
    const size_t asked = m_phone->requests().requests().size();
    ASSERT_TRUE(m_phone->requests().waitFor("lockdown", "Pair", std::chrono::seconds(20), asked));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    transport::pairingPromptWindow = usualWindow;
    ASSERT_EQ(pairingThreads(), 1u);
    const auto unplugged = std::chrono::steady_clock::now();
    unplug();
    ASSERT_TRUE(waitForDetach(handle));
    EXPECT_TRUE(waitUntil([] { return pairingThreads() == 0; }));
    const auto took = std::chrono::steady_clock::now() - unplugged;
    EXPECT_LT(took, std::chrono::seconds(2) * std::min(checkedBuildSlowdown, 2))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    std::printf("the pairing's thread ended %lld ms after the unplug\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

// A phone that is plugged in and out while it still asks its person to trust this computer leaves no thread of its
// pairing, and no memory of one, once it is gone.
TEST_F(UntrustedPhone, APhonePluggedInAndOutWhilePairingLeavesNoThreadsBehind)
{
    const TimeLimit limit(std::chrono::seconds(150));
    PhoneSettings settings;
    settings.trusted = false;
    settings.trustAnswer = TrustAnswer::Pending;
    const auto cycle = [&] {
        const size_t before = attachCount();
        m_phone = plugIn(settings);
        void *handle = waitForAttach(before);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(ios_device_connect(handle), untrusted);
        ASSERT_TRUE(m_phone->requests().waitFor("lockdown", "Pair", patience));
        unplug();
        ASSERT_TRUE(waitForDetach(handle));
    };
    cycle();
    ASSERT_TRUE(waitUntil([] { return phoneLoopThreads() == 0; }));
    const size_t threadsBefore = processThreads();
    const size_t stacksBefore = threadStacks();
    constexpr size_t cycles = 20;
    for (size_t time = 0; time < cycles; ++time)
        cycle();
    EXPECT_TRUE(waitUntil([&] { return phoneLoopThreads() == 0 && processThreads() <= threadsBefore; }))
        << processThreads() << " threads, " << threadsBefore << " before";
    const size_t stacks = threadStacks();
    std::printf("thread stacks after %zu pairings of a phone plugged in and out: %zu, %zu before\n", cycles, stacks,
                stacksBefore);
    // The C library keeps the stacks of up to five ended threads for the next ones.
    EXPECT_LE(stacks, stacksBefore + 5);
}

// The program ends while a pairing waits for a phone that has gone silent: the end does not wait for the phone's
// answer, whose limit here is far longer than the end is given.
TEST_F(UntrustedPhone, TheProgramEndsWhileAPairingWaitsForASilentPhone)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr unsigned endGiven = 20 * checkedBuildSlowdown;
    const auto endWithPairingOnSilentPhone = [this] {
        transport::lockdownReplyLimit = std::chrono::minutes(5);
        askedForTrust(TrustAnswer::Pending);
        m_phone->setFault("lockdown", ServiceFault::SilentBeforeMessage);
        if (!waitUntil([&] { return faults() > 0; }))
            std::_Exit(2);
        alarm(endGiven);
        std::exit(0);
    };
    EXPECT_EXIT(endWithPairingOnSilentPhone(), testing::ExitedWithCode(0), "");
}

// The program ends while a pairing waits for the daemon, which drips this computer's identifier or its answer to the
// record saved once the phone said yes: the end does not wait for the daemon.
TEST_F(UntrustedPhone, TheProgramEndsWhileAPairingWaitsForADaemonThatDrips)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr unsigned endGiven = 20 * checkedBuildSlowdown;
    const std::pair<const char *, TrustAnswer> ways[] = {{"ReadBUID", TrustAnswer::Pending},
                                                         {"SavePairRecord", TrustAnswer::Accept}};
    for (const auto &[request, answer] : ways) {
        SCOPED_TRACE(request);
        const auto endWhileTheDaemonDrips = [this, request, answer] {
            transport::daemonReplyLimit = std::chrono::minutes(5);
            m_daemon.setFault(request, DaemonFault::Drip);
            PhoneSettings settings;
            settings.trusted = false;
            settings.trustAnswer = answer;
            m_phone = plugIn(settings);
            void *handle = waitForAttach(0);
            if (!handle || ios_device_connect(handle) != untrusted ||
                !m_daemon.requests().waitFor("usbmuxd", request, patience))
                std::_Exit(2);
            alarm(endGiven);
            std::exit(0);
        };
        EXPECT_EXIT(endWhileTheDaemonDrips(), testing::ExitedWithCode(0), "");
    }
}

// A refusal on the phone is known at once, and leaves it unconnected; a phone whose person has not yet answered is
// not refused.
TEST_F(UntrustedPhone, ARefusalIsKnownAtOnceAndLeavesItUnconnected)
{
    void *handle = askedForTrust(TrustAnswer::Refuse);
    const auto refused = [](void *phone) {
        bool answer = false;
        return ios_device_trust_refused(phone, &answer) == 0 && answer;
    };
    EXPECT_TRUE(waitUntil([&] { return refused(handle); }));
    EXPECT_EQ(ios_device_connect(handle), untrusted);
    EXPECT_EQ(attachCount(), 1u);

    unplug();
    ASSERT_TRUE(waitForDetach(handle));
    void *pending = askedForTrust(TrustAnswer::Pending);
    bool answer = true;
    EXPECT_EQ(ios_device_trust_refused(pending, &answer), 0);
    EXPECT_FALSE(answer);
}

TEST_F(AttachedPhone, LockedAndUnactivatedPhonesGiveTheirCodes)
{
    // Locked phones either refuse the file service or refuse to open the photo library through it.
    PhoneSettings refusing;
    refusing.passcode = true;
    refusing.refusals = {{"com.apple.afc", "PasswordProtected"}};
    void *handle = nullptr;
    plugIn(refusing);
    ASSERT_NE(handle = waitForAttach(0), nullptr);
    EXPECT_EQ(ios_device_connect(handle), locked);

    PhoneSettings denying;
    denying.udid = "00008030-000000000000001E";
    denying.passcode = true;
    denying.photos = PhotosDatabase::Denied;
    plugIn(denying);
    ASSERT_NE(handle = waitForAttach(1), nullptr);
    EXPECT_EQ(ios_device_connect(handle), failed);
    int state = 0;
    EXPECT_EQ(ios_device_get_state(handle, &state), 0);
    EXPECT_EQ(state, lockedState);

    PhoneSettings unactivated;
    unactivated.udid = "00008030-000000000000002E";
    unactivated.activationState = "Unactivated";
    void *other = connected(unactivated);
    bool activated = true;
    EXPECT_EQ(ios_device_is_activated(other, &activated), 0);
    EXPECT_FALSE(activated);
}

// A trusted phone whose lockdown gives no answer (it hangs up, answers bytes that mean nothing, or stays silent past
// the answer's limit) is asked again: once it answers it connects. One that never answers fails as a connection
// that failed, not as an untrusted phone. Neither is asked to trust this computer, which it does already.
TEST_F(UntrustedPhone, ATrustedPhoneThatDoesNotAnswerIsAskedAgainAndNeverToTrust)
{
    const TimeLimit limit(std::chrono::seconds(150));
    // Wide enough for a checked build's answers, short enough for its phones that never answer.
    const int widened = std::min(checkedBuildSlowdown, 3);
    limitAnswers(std::chrono::seconds(1) * widened, std::chrono::seconds(3) * widened);
    int phones = 0;
    for (const ServiceFault fault : {ServiceFault::HangUp, ServiceFault::Garbage, ServiceFault::SilentBeforeMessage}) {
        for (const bool answersLater : {true, false}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(fault)) + (answersLater ? " answers later" : " never"));
            PhoneSettings settings;
            settings.udid = "00008030-00000000000000F" + std::to_string(phones++);
            void *handle = withFaultyLockdown(settings, fault);
            ASSERT_NE(handle, nullptr);
            std::thread speaks;
            if (answersLater)
                speaks = std::thread([&] {
                    EXPECT_TRUE(waitUntil([&] { return faults() >= 2; }));
                    m_phone->setFault("lockdown", std::nullopt);
                });
            const int result = ios_device_connect(handle);
            if (speaks.joinable())
                speaks.join();
            m_phone->setFault("lockdown", std::nullopt);
            int state = 0;
            EXPECT_EQ(ios_device_get_state(handle, &state), 0);
            if (answersLater) {
                EXPECT_EQ(result, 0);
                EXPECT_EQ(valueOf(handle, "UniqueDeviceID"), settings.udid);
            } else {
                EXPECT_EQ(result, failed);
                EXPECT_NE(state, CIOSCDevice::ConnectionFailed) << "told as a phone that does not trust";
            }
            EXPECT_FALSE(m_phone->requests().last("lockdown", "Pair").has_value());
            unplug();
            ASSERT_TRUE(waitForDetach(handle));
        }
    }
}

// The TLS handshake that begins a trusted phone's session is the phone's answer too: one that hangs up, closes, stays
// silent or drips past the answer's limit is no answer, so the phone is asked again and, never answering, fails as a
// connection that failed; it is not asked to trust this computer. A handshake sent in small pieces, or dripping
// faster than the transport's wait, connects.
TEST_F(UntrustedPhone, ASessionsHandshakeThatFailsIsNoAnswerAndOneInPiecesConnects)
{
    const TimeLimit limit(std::chrono::seconds(150));
    const int widened = std::min(checkedBuildSlowdown, 3);
    limitAnswers(std::chrono::seconds(2) * widened, std::chrono::seconds(3) * widened);
    const std::string handshake = handshakeOf(lockdownService);
    // The pause after each byte of a drip, or each piece.
    struct Way {
        const char *name;
        ServiceFault fault;
        std::chrono::milliseconds pause{0};
        bool connects = false;
    };
    const Way ways[] = {
        {"hangs up", ServiceFault::HangUp},
        {"closes", ServiceFault::ClosesTls},
        {"is silent", ServiceFault::SilentBeforeMessage},
        {"drips past the limit", ServiceFault::Drip, std::chrono::milliseconds(20)},
        {"comes in pieces", ServiceFault::Pieces, std::chrono::milliseconds(1), true},
        {"drips faster than a wait", ServiceFault::Drip, std::chrono::milliseconds(0), true},
    };
    int phones = 0;
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        PhoneSettings settings;
        settings.udid = "00008030-00000000000000C" + std::to_string(phones++);
        settings.waits.drip = way.pause;
        settings.waits.splitPause = way.pause;
        const size_t before = attachCount();
        m_phone = plugIn(settings);
        void *handle = waitForAttach(before);
        ASSERT_NE(handle, nullptr);
        m_phone->setFault(handshake, way.fault);
        const auto since = std::chrono::steady_clock::now();
        const int result = ios_device_connect(handle);
        const auto tookMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
        std::printf("a handshake that %s: connect gave %d after %lld ms\n", way.name, result,
                    static_cast<long long>(tookMs));
        EXPECT_THAT(m_phone->requests().names(handshake), testing::Contains("fault"));
        m_phone->setFault(handshake, std::nullopt);
        int state = 0;
        EXPECT_EQ(ios_device_get_state(handle, &state), 0);
        if (way.connects) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(valueOf(handle, "UniqueDeviceID"), settings.udid);
        } else {
            EXPECT_EQ(result, failed);
            EXPECT_NE(state, CIOSCDevice::ConnectionFailed) << "told as a phone that does not trust";
            EXPECT_LT(tookMs, (CIOSCDevice::connect_retry_window + 2 * transport::lockdownReplyLimit).count());
            // Once its handshake goes through, the phone connects.
            EXPECT_EQ(ios_device_connect(handle), 0);
        }
        EXPECT_FALSE(m_phone->requests().last("lockdown", "Pair").has_value());
        unplug();
        ASSERT_TRUE(waitForDetach(handle));
    }
}

// While a phone that has forgotten this computer asks its person for trust, an answer to the check of the record
// that means nothing is no refusal: the record is checked again, and the phone is not asked for trust on the strength
// of it.
TEST_F(UntrustedPhone, AnAnswerThatMeansNothingLeadsToNoRequestForTrust)
{
    const TimeLimit limit(std::chrono::seconds(60));
    PhoneSettings settings;
    settings.udid = "00008030-00000000000000FA";
    // Plugged in once while it trusted this computer, which keeps its record since.
    void *trusting = connected(settings);
    unplug();
    ASSERT_TRUE(waitForDetach(trusting));
    askedForTrust(TrustAnswer::Pending, settings);
    const auto names = [this] { return m_phone->requests().names("lockdown"); };
    const auto faultsBefore = faults();
    m_phone->setFault("lockdown", ServiceFault::Garbage);
    ASSERT_TRUE(waitUntil([&] { return faults() >= faultsBefore + 3; }));
    m_phone->setFault("lockdown", std::nullopt);
    const std::vector<std::string> asked = names();
    for (size_t i = 0; i + 2 < asked.size(); ++i) {
        if (asked[i] == "ValidatePair" && asked[i + 1] == "fault") {
            EXPECT_NE(asked[i + 2], "Pair") << "request " << i + 2;
        }
    }
}

// An unplug ends the pairing's wait for the phone at once, though the daemon leaves the phone's silent connection
// open for a while: the pairing does not hold the phone's conversation for the answer's whole limit.
TEST_F(UntrustedPhone, AnUnplugEndsAPairingThatWaitsForASilentPhone)
{
    const TimeLimit limit(std::chrono::seconds(60));
    const auto usualReply = transport::lockdownReplyLimit;
    transport::lockdownReplyLimit = std::chrono::minutes(5);
    // The daemon serves the library's subscription on a thread of its own from now on.
    ASSERT_TRUE(m_daemon.requests().waitFor("usbmuxd", "Listen", patience));
    const size_t threadsBefore = processThreads();
    void *handle = askedForTrust(TrustAnswer::Pending);
    m_phone->setFault("lockdown", ServiceFault::SilentBeforeMessage);
    ASSERT_TRUE(waitUntil([&] { return faults() > 0; }));
    m_daemon.detach(m_deviceId, false);
    ASSERT_TRUE(waitForDetach(handle));
    // The pairing's connection closes when the pairing ends, and with it the thread that serves it.
    const auto since = std::chrono::steady_clock::now();
    const auto allowed = std::chrono::seconds(5) * checkedBuildSlowdown;
    EXPECT_TRUE(waitUntil([&] {
        return (phoneLoopThreads() == 0 && processThreads() <= threadsBefore) ||
               std::chrono::steady_clock::now() - since > allowed;
    }));
    EXPECT_LE(processThreads(), threadsBefore) << "threads left after the unplug";
    m_phone->setFault("lockdown", std::nullopt);
    transport::lockdownReplyLimit = usualReply;
}

// An unplug ends the connection's wait for a trusted phone that does not answer, at any moment of the window in
// which it is asked again, though the daemon leaves the phone's silent connection open for a while: the connection
// fails as the phone's removal, not at the end of the answer's limit.
TEST_F(UntrustedPhone, AnUnplugEndsTheConnectionsWaitForASilentTrustedPhone)
{
    const TimeLimit limit(std::chrono::seconds(100));
    const auto usualReply = transport::lockdownReplyLimit;
    const auto usualWindow = CIOSCDevice::connect_retry_window;
    transport::lockdownReplyLimit = std::chrono::minutes(5);
    CIOSCDevice::connect_retry_window = std::chrono::minutes(5);
    int phones = 0;
    for (const ServiceFault fault : {ServiceFault::SilentBeforeMessage, ServiceFault::HangUp}) {
        SCOPED_TRACE(static_cast<int>(fault));
        PhoneSettings settings;
        settings.udid = "00008030-00000000000000E" + std::to_string(phones++);
        void *handle = withFaultyLockdown(settings, fault);
        ASSERT_NE(handle, nullptr);
        auto connecting = std::async(std::launch::async, [handle] { return ios_device_connect(handle); });
        // Inside a silent attempt, or between attempts that the phone hung up on.
        const long met = fault == ServiceFault::HangUp ? 3 : 1;
        ASSERT_TRUE(waitUntil([&] { return faults() >= met; }));
        const auto since = std::chrono::steady_clock::now();
        m_daemon.detach(m_deviceId, false);
        ASSERT_EQ(connecting.wait_for(std::chrono::seconds(5) * checkedBuildSlowdown), std::future_status::ready);
        EXPECT_NE(connecting.get(), 0);
        std::printf("connection ended %lld ms after the unplug\n",
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since)
                            .count()));
        EXPECT_FALSE(m_phone->requests().last("lockdown", "Pair").has_value());
        m_phone->setFault("lockdown", std::nullopt);
        ASSERT_TRUE(waitForDetach(handle));
    }
    transport::lockdownReplyLimit = usualReply;
    CIOSCDevice::connect_retry_window = usualWindow;
}

// A request to a lockdown that stops reading, long enough to fill the connection (the phone's escrow bag, which the
// check of the pair record shows it, is the phone's to size), ends at the unplug though the daemon leaves the
// connection open, and at the request's limit without one; the phone is not asked to trust this computer.
TEST_F(UntrustedPhone, ARequestThatAPhoneStopsReadingEndsAtTheUnplugOrAtItsLimit)
{
    const TimeLimit limit(std::chrono::seconds(100));
    int phones = 0;
    for (const bool unplugged : {true, false}) {
        SCOPED_TRACE(unplugged ? "unplugged" : "left plugged in");
        limitAnswers(unplugged ? std::chrono::minutes(5) : std::chrono::seconds(2), std::chrono::milliseconds(0));
        PhoneSettings settings;
        settings.udid = "00008030-00000000000000D" + std::to_string(phones++);
        settings.escrowBagBytes = 4u << 20;
        void *handle = withFaultyLockdown(settings, ServiceFault::StopsReading);
        ASSERT_NE(handle, nullptr);
        auto connecting = std::async(std::launch::async, [handle] { return ios_device_connect(handle); });
        ASSERT_TRUE(waitUntil([&] { return faults() >= 1; }));
        const auto since = std::chrono::steady_clock::now();
        if (unplugged)
            m_daemon.detach(m_deviceId, false);
        const auto allowed = (unplugged ? std::chrono::seconds(3) : std::chrono::seconds(5)) * checkedBuildSlowdown;
        const bool ended = connecting.wait_for(allowed) == std::future_status::ready;
        EXPECT_TRUE(ended) << "the request still waits for the phone to read it";
        // A phone that reads again lets a request that waited for ever end.
        m_phone->setFault("lockdown", std::nullopt);
        const int result = connecting.get();
        std::printf("the request ended %lld ms after %s\n",
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since)
                            .count()),
                    unplugged ? "the unplug" : "the phone met its fault");
        if (ended) {
            EXPECT_NE(result, 0);
            EXPECT_NE(result, untrusted);
        }
        EXPECT_FALSE(m_phone->requests().last("lockdown", "Pair").has_value());
        if (!unplugged)
            unplug();
        ASSERT_TRUE(waitForDetach(handle));
    }
}

// An answer whose bytes pause for longer than one wait of the transport is read whole, in TLS as in plain text.
TEST_F(LockdownSession, AnAnswerThatPausesMidwayIsReadWhole)
{
    const TimeLimit limit(std::chrono::seconds(60));
    for (const bool encrypted : {true, false}) {
        SCOPED_TRACE(encrypted ? "TLS" : "plain");
        void *handle = connectedPhone(encrypted);
        silenceNextAnswer(ServiceFault::SilentMidMessage, std::chrono::milliseconds(300));
        EXPECT_EQ(valueOf(handle, "DeviceName"), "iPhone");
        waitUntilItSpeaks();
        EXPECT_EQ(valueOf(handle, "ProductVersion"), "15.4.1");
        unplug();
        ASSERT_TRUE(waitForDetach(handle));
    }
}

// An answer that is not the one asked for (another request's, another key's, or one answer too many) gives no value:
// every value that is read is the phone's true one, and the next connection speaks in step again.
TEST_F(LockdownSession, AnAnswerToAnotherRequestIsNoValue)
{
    const TimeLimit limit(std::chrono::seconds(60));
    const auto readsTrue = [](void *handle, const char *key, const char *truth) {
        char *value = nullptr;
        if (ios_device_copy_value(handle, "", key, &value) == 0) {
            EXPECT_STREQ(value, truth) << key;
        }
        ios_device_free_value(&value);
    };
    for (const bool encrypted : {true, false}) {
        SCOPED_TRACE(encrypted ? "TLS" : "plain");
        void *handle = connectedPhone(encrypted);
        for (int way = 0; way < lieCount; ++way) {
            SCOPED_TRACE(way);
            m_phone->setFault("lockdown", ServiceFault::Lies);
            readsTrue(handle, "ProductVersion", "15.4.1");
            m_phone->setFault("lockdown", std::nullopt);
            // What a lie left on its way is no answer to the next request either.
            readsTrue(handle, "DeviceName", "iPhone");
            EXPECT_EQ(ios_device_connect(handle), 0);
            EXPECT_EQ(valueOf(handle, "ProductVersion"), "15.4.1");
            EXPECT_EQ(valueOf(handle, "DeviceName"), "iPhone");
        }
        unplug();
        ASSERT_TRUE(waitForDetach(handle));
    }
}

// A service's start whose answer is one left over from an earlier start names another service: it connects to none,
// and a later start connects to the service it asked for. A value's answer left over from another domain is no value.
TEST_F(LockdownSession, AStartAnsweredForAnotherServiceConnectsToNone)
{
    const TimeLimit limit(std::chrono::seconds(60));
    void *handle = connectedPhone(false);
    const auto device = static_cast<transport::am_device>(handle);
    // The lying phone's first two ways answer another request; the next one answers twice.
    for (int way = 0; way < 2; ++way) {
        m_phone->setFault("lockdown", ServiceFault::Lies);
        char *value = nullptr;
        EXPECT_NE(ios_device_copy_value(handle, "", "DeviceName", &value), 0);
        ios_device_free_value(&value);
        m_phone->setFault("lockdown", std::nullopt);
        ASSERT_EQ(ios_device_connect(handle), 0);
    }
    m_phone->setFault("lockdown", ServiceFault::Lies);
    uint32_t files = 0;
    ASSERT_EQ(transport::AFCConnectionOpen(device, &files), 0);
    transport::AFCConnectionClose(files);
    m_phone->setFault("lockdown", std::nullopt);

    uint32_t installer = 0;
    if (transport::AMDeviceSecureStartService(device, "com.apple.mobile.installation_proxy", false, &installer) == 0)
        transport::AMDServiceConnectionInvalidate(installer);
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        if (transport::AFCConnectionOpen(device, &files) == 0) {
            plist::Dictionary info;
            EXPECT_EQ(transport::AFCDeviceInfoOpen(files, &info), 0);
            transport::AFCConnectionClose(files);
            break;
        }
        EXPECT_EQ(ios_device_connect(handle), 0);
    }

    // So does a value's answer that is one left over from the same key's in another domain.
    ASSERT_EQ(ios_device_connect(handle), 0);
    m_phone->setFault("lockdown", ServiceFault::Lies);
    int64_t capacity = 0;
    EXPECT_EQ(ios_device_get_int_value(handle, "com.apple.disk_usage", "TotalDiskCapacity", &capacity), 0);
    m_phone->setFault("lockdown", std::nullopt);
    capacity = 0;
    ios_device_get_int_value(handle, "", "TotalDiskCapacity", &capacity);
    EXPECT_EQ(capacity, 0) << "the default domain has no disk capacity";
}

// A TLS record of lockdown's that stops after its first bytes is read on once the rest comes; one whose rest never
// comes ends the request at its limit, or within two seconds of its thread being asked to stop.
TEST_F(LockdownSession, APauseInsideOneRecordIsWaitedOutOrEndsTheRequest)
{
    const TimeLimit limit(std::chrono::seconds(60));
    void *handle = connectedPhone(true);
    silenceNextAnswer(ServiceFault::SilentMidRecord, std::chrono::milliseconds(300));
    EXPECT_EQ(valueOf(handle, "DeviceName"), "iPhone");
    waitUntilItSpeaks();

    for (const bool asked : {true, false}) {
        SCOPED_TRACE(asked ? "asked to stop" : "at its limit");
        m_phone->setFault("lockdown", ServiceFault::SilentMidRecord);
        const auto started = std::chrono::steady_clock::now();
        const auto stopAt = started + std::chrono::milliseconds(500);
        {
            const transport::StopCheck stop(
                [asked, stopAt] { return asked && std::chrono::steady_clock::now() >= stopAt; });
            char *value = nullptr;
            EXPECT_NE(ios_device_copy_value(handle, "", "DeviceName", &value), 0);
            ios_device_free_value(&value);
        }
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_LT(took,
                  asked ? std::chrono::milliseconds(2500) : transport::lockdownReplyLimit + std::chrono::seconds(3));
        m_phone->setFault("lockdown", std::nullopt);
        EXPECT_EQ(ios_device_connect(handle), 0);
        EXPECT_EQ(valueOf(handle, "ProductVersion"), "15.4.1");
    }
}

// Requests to a silent lockdown that their threads left do not queue up behind one another, each waiting out its
// reply limit with the phone's lock held: they all end within one limit.
TEST_F(LockdownSession, RequestsThatWereLeftEndTogetherNotOneLimitAfterAnother)
{
    const TimeLimit limit(std::chrono::seconds(100));
    transport::lockdownReplyLimit = std::chrono::seconds(5);
    PhoneSettings settings;
    settings.udid = nextUdid();
    m_phone = plugIn(settings);
    void *handle = waitForAttach(0);
    ASSERT_NE(handle, nullptr);
    const size_t before = processThreads();
    m_phone->setFault("lockdown", ServiceFault::SilentBeforeMessage);
    constexpr int left = 10;
    for (int request = 0; request < left; ++request) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        const transport::StopCheck bounded([until] { return std::chrono::steady_clock::now() >= until; });
        char *value = nullptr;
        EXPECT_NE(ios_device_copy_value(handle, "", "DeviceName", &value), 0);
        ios_device_free_value(&value);
    }
    const auto since = std::chrono::steady_clock::now();
    EXPECT_TRUE(waitUntil([&] {
        return processThreads() <= before ||
               std::chrono::steady_clock::now() - since > transport::lockdownReplyLimit + std::chrono::seconds(2);
    }));
    EXPECT_LE(processThreads(), before) << "threads of the requests left after one reply limit";
    m_phone->setFault("lockdown", std::nullopt);
    EXPECT_EQ(ios_device_connect(handle), 0);
}

// An answer that comes after its limit is no answer to the next request: the session is out of step with the phone,
// and the next connection starts another.
TEST_F(LockdownSession, AnAnswerLateBeyondItsLimitIsNotTakenForTheNext)
{
    const TimeLimit limit(std::chrono::seconds(60));
    void *handle = connectedPhone(true);
    silenceNextAnswer(ServiceFault::SilentBeforeMessage,
                      transport::lockdownReplyLimit + std::chrono::milliseconds(500));
    char *value = nullptr;
    EXPECT_NE(ios_device_copy_value(handle, "", "DeviceName", &value), 0);
    ios_device_free_value(&value);
    waitUntilItSpeaks();
    // The late answer comes before that of the next request, whenever the next one is asked.
    const int code = ios_device_copy_value(handle, "", "ProductVersion", &value);
    if (code == 0) {
        EXPECT_STREQ(value, "15.4.1");
    }
    ios_device_free_value(&value);

    EXPECT_EQ(ios_device_connect(handle), 0);
    EXPECT_EQ(valueOf(handle, "ProductVersion"), "15.4.1");
    EXPECT_EQ(valueOf(handle, "DeviceName"), "iPhone");
}

// The waits of a connection end when its thread is asked to stop, as those of an attach do at the attach's limit.
TEST_F(LockdownSession, AConnectionToASilentLockdownEndsWhenItsThreadIsAskedToStop)
{
    const TimeLimit limit(std::chrono::seconds(60));
    transport::lockdownReplyLimit = std::chrono::seconds(20);
    for (const ServiceFault fault : {ServiceFault::SilentBeforeMessage, ServiceFault::SilentMidMessage}) {
        SCOPED_TRACE(static_cast<int>(fault));
        const size_t before = attachCount();
        PhoneSettings settings;
        settings.udid = nextUdid();
        m_phone = plugIn(settings);
        void *handle = waitForAttach(before);
        ASSERT_NE(handle, nullptr);
        m_phone->setFault("lockdown", fault);
        const auto started = std::chrono::steady_clock::now();
        const auto until = started + std::chrono::seconds(1);
        {
            const transport::StopCheck bounded([until] { return std::chrono::steady_clock::now() >= until; });
            EXPECT_NE(ios_device_connect(handle), 0);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        m_phone->setFault("lockdown", std::nullopt);
        unplug();
        ASSERT_TRUE(waitForDetach(handle));
    }
}

// A connection whose phone another call is waiting for, silent, ends at its own stop, not when that call gives up:
// the wait for the phone's lock ends there too.
TEST_F(LockdownSession, AConnectionStoppedWhileAnotherCallWaitsForTheSilentPhoneEndsAtItsStop)
{
    const TimeLimit limit(std::chrono::seconds(60));
    transport::lockdownReplyLimit = std::chrono::seconds(20);
    void *handle = connectedPhone(false);
    const auto faults = [this] { return std::ranges::count(m_phone->requests().names("lockdown"), "fault"); };
    const auto before = faults();
    m_phone->setFault("lockdown", ServiceFault::SilentBeforeMessage);
    std::thread reading([handle] {
        char *value = nullptr;
        (void)ios_device_copy_value(handle, "", "DeviceName", &value);
        ios_device_free_value(&value);
    });
    ASSERT_TRUE(waitUntil([&] { return faults() > before; }));
    const auto started = std::chrono::steady_clock::now();
    {
        const auto until = started + std::chrono::milliseconds(300);
        const transport::StopCheck bounded([until] { return std::chrono::steady_clock::now() >= until; });
        EXPECT_NE(ios_device_connect(handle), 0);
    }
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, std::chrono::seconds(2))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    m_phone->setFault("lockdown", std::nullopt);
    reading.join();
}

// A connection that waits for another one, which waits for a silent phone, ends as soon as the device library lets
// the phone go, as its shutdown does, however long the phone's silence holds the other one.
TEST_F(LockdownSession, AConnectionWaitingBehindASilentPhoneEndsWhenTheLibraryLetsThePhoneGo)
{
    const TimeLimit limit(std::chrono::seconds(60 * checkedBuildSlowdown));
    transport::lockdownReplyLimit = std::chrono::seconds(10);
    void *handle = connectedPhone(false);
    const auto faults = [this] { return std::ranges::count(m_phone->requests().names("lockdown"), "fault"); };
    const auto before = faults();
    m_phone->setFault("lockdown", ServiceFault::SilentBeforeMessage);
    std::thread holding([handle] { (void)ios_device_connect(handle); });
    ASSERT_TRUE(waitUntil([&] { return faults() > before; }));
    std::promise<int> waited;
    std::future<int> result = waited.get_future();
    std::thread waiting([handle, &waited] { waited.set_value(ios_device_connect(handle)); });
    // Time for the second connection to reach its wait for the first: let go before, it would find no phone at all.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    CIOSCDeviceMgr::GetInstance()->OnDeviceRemoved(static_cast<transport::am_device>(handle), 2);
    EXPECT_EQ(result.wait_for(std::min(std::chrono::seconds(2) * checkedBuildSlowdown, std::chrono::seconds(6))),
              std::future_status::ready);
    waiting.join();
    EXPECT_EQ(result.get(), unknownPhone);
    m_phone->setFault("lockdown", std::nullopt);
    holding.join();
}

// A phone that closes its lockdown connection after an answer, between two requests, is told at the next request as
// one that hung up, not as one that was silent.
TEST_F(LockdownSession, APhoneThatClosesLockdownAfterAnAnswerIsToldAsHangingUpAtTheNextRequest)
{
    const TimeLimit limit(std::chrono::seconds(60 * checkedBuildSlowdown));
    void *handle = connectedPhone(false);
    const auto phone = CIOSCDeviceMgr::GetInstance()->FindDevice(static_cast<transport::am_device>(handle));
    m_phone->setFaultOnce(lockdownService, ServiceFault::HangsUpAfterAnswer, "GetValue");
    int32_t error = 0;
    EXPECT_EQ(phone->GetStringValue({}, "UniqueDeviceID", &error), m_phone->udid());
    EXPECT_EQ(error, 0);
    // Time for the phone's close to reach this end, so that the next request's send meets it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    (void)phone->GetStringValue({}, "DeviceName", &error);
    EXPECT_EQ(error, transport::kAMDHungUp);
}

// The phone's identifier and version are kept once read. While one thread asks a silent phone for either, the others
// wait for no answer: whether a backup runs is told at once, and another ask of the version ends at its caller's stop.
TEST_F(LockdownSession, AThreadAskingASilentPhoneForItsIdentifierOrVersionHoldsUpNoOther)
{
    const TimeLimit limit(std::chrono::seconds(90 * checkedBuildSlowdown));
    transport::lockdownReplyLimit = std::chrono::seconds(8);
    PhoneSettings settings;
    settings.udid = nextUdid();
    const size_t before = attachCount();
    m_phone = plugIn(settings);
    void *handle = waitForAttach(before);
    ASSERT_NE(handle, nullptr);
    // Plugged in but not connected: neither value has been read yet.
    const auto device = CIOSCDeviceMgr::GetInstance()->FindDevice(static_cast<transport::am_device>(handle));
    const auto faults = [this] { return std::ranges::count(m_phone->requests().names("lockdown"), "fault"); };
    // The silent phone's answers fail the asking.
    const auto failingQuietly = [](std::function<void()> ask) {
        return [ask = std::move(ask)] {
            try {
                ask();
            } catch (...) {
            }
        };
    };
    struct Case {
        const char *what;
        std::function<void()> asking;
        std::function<void()> other;
    };
    const Case cases[] = {
        {"identifier", failingQuietly([device] { (void)device->UniqueDeviceID(); }),
         [handle] {
             bool running = true;
             EXPECT_EQ(ios_device_backup_is_running(handle, &running), 0);
             EXPECT_FALSE(running);
         }},
        {"version", failingQuietly([device] { (void)device->ProductVersion(); }),
         [device] {
             const auto stopAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
             const transport::StopCheck stopped([stopAt] { return std::chrono::steady_clock::now() >= stopAt; });
             EXPECT_ANY_THROW((void)device->ProductVersion());
         }},
    };
    const auto allowed = std::min(std::chrono::seconds(2) * checkedBuildSlowdown, std::chrono::seconds(5));
    for (const Case &check : cases) {
        SCOPED_TRACE(check.what);
        const auto earlier = faults();
        m_phone->setFault("lockdown", ServiceFault::SilentBeforeMessage);
        std::thread asking(check.asking);
        EXPECT_TRUE(waitUntil([&] { return faults() > earlier; }));
        const auto begun = std::chrono::steady_clock::now();
        check.other();
        const auto took = std::chrono::steady_clock::now() - begun;
        EXPECT_LT(took, allowed) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        m_phone->setFault("lockdown", std::nullopt);
        asking.join();
    }
}

// A lockdown that hangs up asks the daemon's list whether its phone was unplugged. A stop ends that wait at once,
// not at the end of the unplug's grace, where the daemon drips its list.
TEST_F(LockdownSession, AStopEndsTheWaitForTheDaemonsListAfterLockdownHangsUp)
{
    const TimeLimit limit(std::chrono::seconds(30 * checkedBuildSlowdown));
    const size_t before = attachCount();
    m_phone = plugIn({});
    void *handle = waitForAttach(before);
    ASSERT_NE(handle, nullptr);
    m_daemon.setListingFault(DaemonFault::Drip);
    m_phone->setFault("lockdown", ServiceFault::HangUp);
    const auto started = std::chrono::steady_clock::now();
    {
        const transport::StopCheck bounded(
            [started] { return std::chrono::steady_clock::now() - started >= std::chrono::milliseconds(100); });
        EXPECT_NE(ios_device_connect(handle), 0);
    }
    // The grace is a second.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(800));
    m_phone->setFault("lockdown", std::nullopt);
    m_daemon.setListingFault(DaemonFault::None);
}

// Every connection reads the pair record that the daemon keeps, and reaches lockdown through a connection that the
// daemon makes. A daemon that is silent, drips, hangs up or answers garbage when asked for either holds the connection
// no longer than its limit, or than a stop, and tells nothing of the phone's trust: the phone is not asked to trust
// this computer, and connects once the daemon answers.
TEST_F(UntrustedPhone, ADaemonThatDoesNotGiveThePairRecordOrTheConnectionHoldsNoConnectionAndAsksNoTrust)
{
    const TimeLimit limit(std::chrono::seconds(120 * checkedBuildSlowdown));
    const auto usualDaemonLimit = transport::daemonReplyLimit;
    limitAnswers(std::chrono::seconds(2), std::chrono::seconds(1));
    int phones = 0;
    for (const char *request : {"ReadPairRecord", "Connect"}) {
        for (const DaemonFault fault :
             {DaemonFault::Silent, DaemonFault::Drip, DaemonFault::HangUp, DaemonFault::Garbage}) {
            for (const bool stopped : {false, true}) {
                SCOPED_TRACE(std::string(request) + " " + std::to_string(static_cast<int>(fault)) +
                             (stopped ? " stopped" : " within its limit"));
                PhoneSettings settings;
                settings.udid = "00008030-0000000000000D" + std::to_string(10 + phones++);
                const size_t before = attachCount();
                m_phone = plugIn(settings);
                void *handle = waitForAttach(before);
                ASSERT_NE(handle, nullptr);
                transport::daemonReplyLimit = stopped ? std::chrono::seconds(60) : std::chrono::seconds(1);
                m_daemon.setFault(request, fault);
                const auto started = std::chrono::steady_clock::now();
                int result = 0;
                {
                    const transport::StopCheck bounded([stopped, until = started + std::chrono::seconds(1)] {
                        return stopped && std::chrono::steady_clock::now() >= until;
                    });
                    result = ios_device_connect(handle);
                }
                EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5) * checkedBuildSlowdown);
                m_daemon.setFault(request, DaemonFault::None);
                // The request left unanswered is overdue by now: the next one asks anew.
                transport::daemonReplyLimit = std::chrono::seconds(1);
                EXPECT_EQ(result, failed);
                int state = 0;
                EXPECT_EQ(ios_device_get_state(handle, &state), 0);
                EXPECT_NE(state, CIOSCDevice::ConnectionFailed) << "told as a phone that does not trust";
                EXPECT_FALSE(m_phone->requests().last("lockdown", "Pair").has_value());
                EXPECT_EQ(ios_device_connect(handle), 0);
                unplug();
                ASSERT_TRUE(waitForDetach(handle));
            }
        }
    }
    transport::daemonReplyLimit = usualDaemonLimit;
}

// A connection that the daemon makes after its caller has given up on it is closed as it comes: a daemon slow to
// connect leaves no connection open behind it.
TEST_F(UntrustedPhone, AConnectionTheDaemonMakesAfterItsCallerLeftIsClosed)
{
    const TimeLimit limit(std::chrono::seconds(60 * checkedBuildSlowdown));
    const auto usualDaemonLimit = transport::daemonReplyLimit;
    limitAnswers(std::chrono::seconds(2), std::chrono::seconds(1));
    const size_t before = attachCount();
    PhoneSettings settings;
    settings.udid = "00008030-0000000000000F10";
    m_phone = plugIn(settings);
    void *handle = waitForAttach(before);
    ASSERT_NE(handle, nullptr);
    const size_t socketsBefore = openSockets();
    transport::daemonReplyLimit = std::chrono::seconds(1);
    m_daemon.setFault("Connect", DaemonFault::Late);
    EXPECT_EQ(ios_device_connect(handle), failed);
    m_daemon.setFault("Connect", DaemonFault::None);
    transport::daemonReplyLimit = usualDaemonLimit;
    // Each late connection has come by then.
    std::this_thread::sleep_for(lateAnswer + std::chrono::seconds(1) * checkedBuildSlowdown);
    EXPECT_TRUE(waitUntil([&] { return openSockets() <= socketsBefore; }))
        << openSockets() << " sockets where " << socketsBefore;
}

// A daemon that drips its answers for ever keeps no thread of ours past a request's limit: once it answers again,
// the phone connects, however many of its requests it dripped before, and as many threads run as before.
TEST_F(UntrustedPhone, ADaemonThatDripsForEverKeepsNoThreadPastTheLimitOfARequest)
{
    const TimeLimit limit(std::chrono::seconds(90 * checkedBuildSlowdown));
    const auto usualDaemonLimit = transport::daemonReplyLimit;
    limitAnswers(std::chrono::seconds(2), std::chrono::milliseconds(0));
    int phones = 0;
    for (const char *request : {"Connect", "ReadPairRecord"}) {
        SCOPED_TRACE(request);
        PhoneSettings settings;
        settings.udid = "00008030-0000000000000F2" + std::to_string(phones++);
        const size_t before = attachCount();
        m_phone = plugIn(settings);
        void *handle = waitForAttach(before);
        ASSERT_NE(handle, nullptr);
        const size_t threadsBefore = processThreads();
        transport::daemonReplyLimit = std::chrono::milliseconds(300);
        m_daemon.setFault(request, DaemonFault::Drip);
        // More than the requests that may be on their way at once.
        for (int attempt = 0; attempt < 10; ++attempt)
            EXPECT_EQ(ios_device_connect(handle), failed);
        m_daemon.setFault(request, DaemonFault::None);
        const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(10) * checkedBuildSlowdown;
        while (processThreads() > threadsBefore && std::chrono::steady_clock::now() < settled)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_LE(processThreads(), threadsBefore);
        transport::daemonReplyLimit = std::chrono::seconds(5);
        EXPECT_EQ(ios_device_connect(handle), 0);
        unplug();
        ASSERT_TRUE(waitForDetach(handle));
    }
    transport::daemonReplyLimit = usualDaemonLimit;
}

// A value read on a plain lockdown connection that the daemon does not make is told as the daemon's failure, not as
// a phone that is not connected, and is read once the daemon makes it.
TEST_F(AttachedPhone, AValueOrServiceWhereTheDaemonDoesNotMakeTheConnectionIsToldAsTheDaemonsFailure)
{
    const TimeLimit limit(std::chrono::seconds(30 * checkedBuildSlowdown));
    const auto usualDaemonLimit = transport::daemonReplyLimit;
    transport::daemonReplyLimit = std::chrono::seconds(1);
    const size_t before = attachCount();
    const std::shared_ptr<FakePhone> phone = plugIn({});
    void *handle = waitForAttach(before);
    ASSERT_NE(handle, nullptr);
    const auto device = static_cast<transport::am_device>(handle);
    ASSERT_EQ(transport::AMDeviceConnect(device), 0);
    for (const DaemonFault fault : {DaemonFault::Silent, DaemonFault::Drip, DaemonFault::None}) {
        SCOPED_TRACE(static_cast<int>(fault));
        m_daemon.setFault("Connect", fault);
        int32_t error = 0;
        (void)transport::AMDeviceCopyValueWithError(device, "", "DeviceName", &error);
        EXPECT_EQ(error, fault == DaemonFault::None ? 0 : transport::kAMDDaemonFailed);
    }
    // A service that lockdown started in a session but whose connection the daemon does not make is told the same
    // way, the file service as the others, and both are opened once the daemon makes connections again.
    ASSERT_EQ(ios_device_connect(handle), 0);
    for (const DaemonFault fault : {DaemonFault::Silent, DaemonFault::None}) {
        SCOPED_TRACE(static_cast<int>(fault));
        m_daemon.setFault("Connect", fault);
        const int32_t expected = fault == DaemonFault::None ? 0 : transport::kAMDDaemonFailed;
        uint32_t files = 0;
        EXPECT_EQ(transport::AFCConnectionOpen(device, &files), expected);
        uint32_t backup = 0;
        EXPECT_EQ(transport::AMDeviceSecureStartService(device, "com.apple.mobilebackup2", false, &backup), expected);
        if (files)
            transport::AFCConnectionClose(files);
        if (backup)
            transport::AMDServiceConnectionInvalidate(backup);
    }
    transport::daemonReplyLimit = usualDaemonLimit;
}

// The device library gives up a connection the daemon leaves unanswered after a limit of its own, shorter than the
// daemon's, and fails it with the one code it also gives a refusal: a daemon silent, hanging up or answering garbage
// at the connection is still told as the daemon's failure, not as a refusal of the phone's.
TEST_F(AttachedPhone, AConnectionTheDaemonFailsBeforeItsLimitIsToldAsItsFailureNotAsARefusal)
{
    const TimeLimit limit(std::chrono::seconds(60 * checkedBuildSlowdown));
    const auto usualDaemonLimit = transport::daemonReplyLimit;
    transport::daemonReplyLimit = std::chrono::seconds(20);
    const size_t before = attachCount();
    const std::shared_ptr<FakePhone> phone = plugIn({});
    void *handle = waitForAttach(before);
    ASSERT_NE(handle, nullptr);
    const auto device = static_cast<transport::am_device>(handle);
    ASSERT_EQ(ios_device_connect(handle), 0);
    for (const DaemonFault fault : {DaemonFault::Silent, DaemonFault::HangUp, DaemonFault::Garbage}) {
        SCOPED_TRACE(static_cast<int>(fault));
        m_daemon.setFault("Connect", fault);
        uint32_t backup = 0;
        EXPECT_EQ(transport::AMDeviceSecureStartService(device, "com.apple.mobilebackup2", false, &backup),
                  transport::kAMDDaemonFailed);
        ASSERT_EQ(transport::AMDeviceStopSession(device), 0);
        int32_t error = 0;
        (void)transport::AMDeviceCopyValueWithError(device, "", "DeviceName", &error);
        EXPECT_EQ(error, transport::kAMDDaemonFailed);
        m_daemon.setFault("Connect", DaemonFault::None);
        ASSERT_EQ(ios_device_connect(handle), 0);
    }
    transport::daemonReplyLimit = usualDaemonLimit;
}

// Callers of the same request to the daemon share its asking, but each keeps its own limit: one that joined an asking
// which its first caller's limit ended asks again, and has the daemon's answer where it comes within its own.
TEST_F(AttachedPhone, ADaemonRequestSharedByTwoCallersHoldsEachToItsOwnLimit)
{
    // Its thirds of a limit between the callers do not hold in the checked build's slower threads.
    if (checkedBuildSlowdown > 1)
        GTEST_SKIP() << "timed by thirds of the daemon's limit";
    const TimeLimit limit(std::chrono::seconds(30 * checkedBuildSlowdown));
    const auto usualDaemonLimit = transport::daemonReplyLimit;
    const auto daemonLimit = std::chrono::seconds(3) * checkedBuildSlowdown;
    transport::daemonReplyLimit = daemonLimit;
    const size_t before = attachCount();
    const std::shared_ptr<FakePhone> phone = plugIn({});
    void *handle = waitForAttach(before);
    ASSERT_NE(handle, nullptr);
    const auto device = static_cast<transport::am_device>(handle);
    const auto pairRecordsAsked = [&] {
        return std::ranges::count(m_daemon.requests().names("usbmuxd"), std::string("ReadPairRecord"));
    };
    const auto asked = pairRecordsAsked();
    m_daemon.setFault("ReadPairRecord", DaemonFault::Silent);
    auto first = std::async(std::launch::async, [device] { return transport::AMDeviceIsPaired(device); });
    ASSERT_TRUE(waitUntil([&] { return pairRecordsAsked() > asked; }));
    std::this_thread::sleep_for(daemonLimit / 3);
    auto second = std::async(std::launch::async, [device] { return transport::AMDeviceIsPaired(device); });
    // The daemon answers again after the first caller's asking was sent, well within the second caller's limit.
    std::this_thread::sleep_for(daemonLimit / 3);
    m_daemon.setFault("ReadPairRecord", DaemonFault::None);
    EXPECT_EQ(first.get(), transport::kAMDDaemonFailed);
    EXPECT_EQ(second.get(), 1);
    transport::daemonReplyLimit = usualDaemonLimit;
}

// A phone is looked up in the daemon's list as it is announced, on the thread that announces every phone. A daemon
// that drips or is silent at that list holds the announcement no longer than a moment, however long its own limit:
// the phone is listed, and connects once the daemon answers.
TEST_F(AttachedPhone, ADaemonThatDoesNotListThePhoneAsItIsAnnouncedHoldsNoAnnouncement)
{
    const TimeLimit limit(std::chrono::seconds(90 * checkedBuildSlowdown));
    const auto usualDaemonLimit = transport::daemonReplyLimit;
    transport::daemonReplyLimit = std::chrono::seconds(30);
    int phones = 0;
    for (const DaemonFault fault : {DaemonFault::Silent, DaemonFault::Drip}) {
        SCOPED_TRACE(static_cast<int>(fault));
        m_daemon.setListingFault(fault);
        PhoneSettings settings;
        settings.udid = "00008030-0000000000000E" + std::to_string(10 + phones++);
        const size_t before = attachCount();
        const auto started = std::chrono::steady_clock::now();
        const std::shared_ptr<FakePhone> phone = plugIn(settings);
        void *handle = waitForAttach(before);
        // Well under the daemon's limit of 30 s, however loaded the machine: the lookup there is left after a second.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10) * checkedBuildSlowdown);
        m_daemon.setListingFault(DaemonFault::None);
        ASSERT_NE(handle, nullptr);
        const size_t asked = m_daemon.requests().names("usbmuxd").size();
        EXPECT_EQ(ios_device_connect(handle), 0);
        // The lookup left at the announcement did not make the device library give up asking for the list: the
        // daemon's list faults still reach the phone's later lookups.
        const auto names = m_daemon.requests().names("usbmuxd");
        EXPECT_GT(std::count(names.begin() + static_cast<long>(asked), names.end(), "ListDevices"), 0);
        unplug();
        ASSERT_TRUE(waitForDetach(handle));
    }
    transport::daemonReplyLimit = usualDaemonLimit;
}

// A list of phones that the daemon drips or leaves unanswered is given up at the daemon's limit, with no thread left
// waiting for it, and the lookups after it still ask the daemon for its list: its faults reach each of them.
TEST_F(AttachedPhone, AListTheDaemonDoesNotGiveEndsAtItsLimitAndLaterLookupsAskForItStill)
{
    const TimeLimit limit(std::chrono::seconds(60 * checkedBuildSlowdown));
    const auto usualDaemonLimit = transport::daemonReplyLimit;
    const auto usualWindow = CIOSCDevice::connect_retry_window;
    CIOSCDevice::connect_retry_window = std::chrono::milliseconds(0);
    int phones = 0;
    // A byte at a pace slower than the waits for it, none at all, and bytes faster than a wait's interval.
    const std::pair<DaemonFault, std::chrono::milliseconds> ways[] = {
        {DaemonFault::Drip, std::chrono::milliseconds(200)},
        {DaemonFault::Silent, std::chrono::milliseconds(0)},
        {DaemonFault::Drip, std::chrono::milliseconds(5)}};
    for (const auto &[fault, pause] : ways) {
        SCOPED_TRACE(std::to_string(static_cast<int>(fault)) + " " + std::to_string(pause.count()) + " ms");
        m_daemon.setDripPause(pause);
        transport::daemonReplyLimit = std::chrono::seconds(30);
        PhoneSettings settings;
        settings.udid = "00008030-0000000000000E2" + std::to_string(phones++);
        const size_t before = attachCount();
        m_daemon.setListingFault(fault);
        const std::shared_ptr<FakePhone> phone = plugIn(settings);
        void *handle = waitForAttach(before);
        ASSERT_NE(handle, nullptr);
        const size_t threadsBefore = processThreads();
        transport::daemonReplyLimit = std::chrono::seconds(1);
        const size_t asked = m_daemon.requests().names("usbmuxd").size();
        EXPECT_NE(ios_device_connect(handle), 0);
        const auto names = m_daemon.requests().names("usbmuxd");
        EXPECT_GT(std::count(names.begin() + static_cast<long>(asked), names.end(), "ListDevices"), 0);
        m_daemon.setListingFault(DaemonFault::None);
        EXPECT_TRUE(waitUntil([&] { return processThreads() <= threadsBefore; }))
            << processThreads() << " threads where " << threadsBefore;
        EXPECT_EQ(ios_device_connect(handle), 0);
        unplug();
        ASSERT_TRUE(waitForDetach(handle));
    }
    m_daemon.setDripPause(std::chrono::milliseconds(200));
    CIOSCDevice::connect_retry_window = usualWindow;
    transport::daemonReplyLimit = usualDaemonLimit;
}

// The daemon refuses a connection to a phone it has let go of. Such a refusal asks the daemon's list, which no longer
// holds the phone: the phone is told gone at once, however late the daemon announces its unplug, and not asked again
// as one that did not answer.
TEST_F(AttachedPhone, AConnectionRefusedToAPhoneUnpluggedAndAnnouncedLateTellsItGoneAtOnce)
{
    const TimeLimit limit(std::chrono::seconds(60 * checkedBuildSlowdown));
    void *handle = connected({});
    ASSERT_NE(handle, nullptr);
    const auto lateAnnouncement = std::chrono::seconds(12);
    std::thread unplugging([this, lateAnnouncement] { m_daemon.detach(m_deviceId, true, lateAnnouncement); });
    // The daemon has let the phone go once it lists it no more.
    EXPECT_TRUE(waitUntil([this] { return !m_daemon.lists(m_deviceId); }));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(ios_device_connect(handle), unknownPhone);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5) * checkedBuildSlowdown);
    unplugging.join();
}

// A session ended because an answer did not come whole is started again at the next request: a phone that hangs up
// on that start is told as hanging up, not as silent.
TEST_F(LockdownSession, ASessionStartedAgainThatThePhoneHangsUpOnIsToldAsHangingUp)
{
    const TimeLimit limit(std::chrono::seconds(60 * checkedBuildSlowdown));
    void *handle = connectedPhone(false);
    ASSERT_NE(handle, nullptr);
    const auto phone = CIOSCDeviceMgr::GetInstance()->FindDevice(static_cast<transport::am_device>(handle));
    m_phone->setFaultOnce(lockdownService, ServiceFault::Garbage, "GetValue");
    int32_t error = 0;
    (void)phone->GetStringValue({}, "DeviceName", &error);
    EXPECT_NE(error, 0);
    m_phone->setFault(lockdownService, ServiceFault::HangUp);
    (void)phone->GetStringValue({}, "DeviceName", &error);
    m_phone->setFault(lockdownService, std::nullopt);
    EXPECT_EQ(error, transport::kAMDHungUp);
    EXPECT_EQ(valueOf(handle, "UniqueDeviceID"), m_phone->udid());
}

// A phone that the daemon lists by an identifier without its dash, which the device library writes with one, is
// looked up, trusted by the record the daemon keeps for it and read as itself.
TEST_F(AttachedPhone, APhoneListedWithoutTheDashOfItsIdentifierConnectsByItsRecord)
{
    const TimeLimit limit(std::chrono::seconds(30 * checkedBuildSlowdown));
    PhoneSettings settings;
    settings.udid = "000080300000000000000D1D";
    void *handle = connected(settings);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(valueOf(handle, "UniqueDeviceID"), settings.udid);
}

namespace {

void noticeNothing(void *, int) {}

} // namespace

// Phones are announced over a request to the daemon that stays open. A daemon that leaves that request unanswered
// holds up neither the subscription nor its end: the end of the program waits for no daemon.
TEST(DeviceEvents, ADaemonSilentToTheRequestForEventsHoldsUpNeitherTheSubscriptionNorItsEnd)
{
    const TimeLimit limit(std::chrono::seconds(60 * checkedBuildSlowdown));
    const TempFolder folder;
    fake_phone::UsbmuxDaemon daemon(folder.path("usbmuxd"));
    daemon.setFault("Listen", DaemonFault::Silent);
    daemon.start();
    ::setenv("USBMUXD_SOCKET_ADDRESS", ("UNIX:" + folder.path("usbmuxd")).c_str(), 1);
    const auto took = [](const std::function<void()> &call) {
        const auto begun = std::chrono::steady_clock::now();
        call();
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
    };
    const auto allowed = std::chrono::seconds(2) * std::min(checkedBuildSlowdown, 3);
    const auto subscribing = took([] { (void)ios_device_subscribe(&noticeNothing); });
    EXPECT_LT(subscribing, allowed) << subscribing.count() << " ms";
    EXPECT_TRUE(daemon.requests().waitFor("usbmuxd", "Listen", std::chrono::seconds(30)));
    const auto ending = took([] { (void)ios_device_unsubscribe(); });
    EXPECT_LT(ending, allowed) << ending.count() << " ms";
    ios_device_shutdown();
    daemon.stop();
}
