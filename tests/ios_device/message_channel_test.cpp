#include "ios_device/util/c_error.h"
#include "tests/ios_device/phone_link.h"
#include "tests/support/time_limit.h"

#include <gtest/gtest.h>

namespace {

uint32_t codeOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const CError &error) {
        return error.code();
    } catch (const util::interrupt::thread_interrupted &interrupted) {
        return static_cast<uint32_t>(interrupted.reasons);
    }
    return 0;
}

} // namespace

TEST(MessageChannel, FramesCarryABigEndianLength)
{
    PhoneLink link;
    link.computer->send_message("0123456789");
    link.computer->send_message("");
    EXPECT_EQ(link.phone->receive_bytes(14), std::string("\0\0\0\x0A", 4) + "0123456789");
    EXPECT_EQ(link.phone->receive_bytes(4), std::string(4, '\0'));

    link.script([](message_channel &phone) {
        phone.send_bytes(std::string("\0\0", 2));
        phone.send_bytes(std::string("\0\3ab", 4));
        phone.send_bytes("c");
        phone.send_message("");
    });
    EXPECT_EQ(link.computer->receive_message(), "abc");
    plist::Dictionary dictionary;
    EXPECT_FALSE(link.computer->receive_plist_dictionary(dictionary));
}

TEST(MessageChannel, PropertyListsBothWays)
{
    PhoneLink link;
    link.computer->send_plist_dictionary({{"Command", std::string("GetActivationStateRequest")}});
    plist::Dictionary request;
    ASSERT_TRUE(link.phone->receive_plist_dictionary(request));
    EXPECT_EQ(boost::any_cast<std::string>(request.at("Command")), "GetActivationStateRequest");

    link.phone->send_message("not a property list");
    plist::Array array;
    EXPECT_FALSE(link.computer->receive_plist_array(array));
}

TEST(MessageChannel, BrokenConnectionsFailAtOnce)
{
    {
        PhoneLink link;
        link.phone->send_bytes(std::string("\0\0\0\x10partial", 11));
        link.hangUp();
        EXPECT_EQ(codeOf([&] { (void)link.computer->receive_message(); }), error_code::receive_failed);
        EXPECT_EQ(codeOf([&] { link.computer->send_message(std::string(1 << 20, 'x')); }), error_code::send_failed);
    }
    {
        // A length the phone cannot mean is refused before anything is allocated for it.
        PhoneLink link;
        link.phone->send_bytes("\xFF\xFF\xFF\xFF");
        EXPECT_EQ(codeOf([&] { (void)link.computer->receive_message(); }), error_code::receive_failed);
    }
    {
        PhoneLink link;
        link.hangUp();
        link.detached = true;
        EXPECT_EQ(codeOf([&] { (void)link.computer->receive_message(); }), uint32_t{util::interrupt::device_gone});
    }
}

TEST(MessageChannel, APauseBeforeOrInAMessageIsLimitedUnlessTheFirstByteMayWait)
{
    constexpr channel_timing quick{
        .stall_limit = std::chrono::milliseconds(20), .detach_grace = {}, .poll = std::chrono::milliseconds(5)};
    PhoneLink stalled(quick);
    stalled.phone->send_bytes(std::string("\0\0", 2));
    EXPECT_EQ(codeOf([&] { (void)stalled.computer->receive_message(); }), error_code::receive_failed);

    PhoneLink silent(quick);
    EXPECT_EQ(codeOf([&] { (void)silent.computer->receive_message(); }), error_code::receive_failed);

    // Only the wait that is allowed it outlasts the limit, until the phone goes or the owner stops.
    PhoneLink waiting(
        {.stall_limit = std::chrono::milliseconds(1), .detach_grace = {}, .poll = std::chrono::milliseconds(5)});
    waiting.computer->set_unlimited_first_byte([] { return true; });
    std::atomic<int> polls{0};
    waiting.computer->set_stop_check([&] { return ++polls > 20 ? util::interrupt::stop_requested : 0; });
    EXPECT_EQ(codeOf([&] { (void)waiting.computer->receive_message(); }), uint32_t{util::interrupt::stop_requested});
    EXPECT_GT(polls.load(), 20);

    waiting.computer->set_stop_check({});
    waiting.detached = true;
    EXPECT_EQ(codeOf([&] { (void)waiting.computer->receive_message(); }), uint32_t{util::interrupt::device_gone});
}

namespace {

/// The phone announces a payload of `length` bytes and then sends one byte every `gap`, on its own thread, until
/// the computer has had `enough`.
void drip(PhoneLink &link, uint32_t length, std::chrono::milliseconds gap, const std::atomic<bool> &enough)
{
    link.script([length, gap, &enough](message_channel &phone) {
        phone.send_bytes(bigEndianLength(length));
        for (uint32_t sent = 0; sent < length && !enough; ++sent) {
            std::this_thread::sleep_for(gap);
            phone.send_bytes("x");
        }
    });
}

} // namespace

// A limit that each byte renews lets a phone that trickles hold the computer for as long as it likes.
TEST(MessageChannel, AMessageThatTricklesEndsAtItsLimitWhateverPaceItsBytesKeep)
{
    struct Pace {
        const char *name;
        channel_timing timing;
        std::chrono::milliseconds gap;
    };
    const Pace paces[] = {
        // Slower than a wait: each byte comes after a read that found nothing, and the first of those sets the
        // message's moment.
        {"slower than a wait",
         {.stall_limit = std::chrono::milliseconds(150), .detach_grace = {}, .poll = std::chrono::milliseconds(5)},
         std::chrono::milliseconds(25)},
        // Faster than a wait: no read ever finds nothing, and only the whole message's limit ends it.
        {"faster than a wait",
         {.stall_limit = std::chrono::seconds(120),
          .message_limit = std::chrono::milliseconds(150),
          .detach_grace = {},
          .poll = std::chrono::milliseconds(200)},
         std::chrono::milliseconds(5)},
    };
    for (const Pace &pace : paces) {
        SCOPED_TRACE(pace.name);
        PhoneLink link(pace.timing);
        // Some 400 bytes at that pace take two seconds and more: far past either limit.
        std::atomic<bool> enough{false};
        drip(link, 400, pace.gap, enough);
        EXPECT_EQ(codeOf([&] { (void)link.computer->receive_message(); }), error_code::receive_failed);
        enough = true;
        link.finishScript();
    }
}

TEST(MessageChannel, AStopOrAnUnplugIsSeenWhileBytesKeepArriving)
{
    const channel_timing slowWaits{
        .stall_limit = std::chrono::seconds(120), .detach_grace = {}, .poll = std::chrono::milliseconds(200)};
    {
        PhoneLink link(slowWaits);
        std::atomic<bool> enough{false};
        drip(link, 2000, std::chrono::milliseconds(2), enough);
        std::atomic<int> checks{0};
        link.computer->set_stop_check([&] { return ++checks > 5 ? util::interrupt::stop_requested : 0; });
        EXPECT_EQ(codeOf([&] { (void)link.computer->receive_message(); }), uint32_t{util::interrupt::stop_requested});
        enough = true;
        link.finishScript();
    }
    {
        PhoneLink link(slowWaits);
        std::atomic<bool> enough{false};
        drip(link, 2000, std::chrono::milliseconds(2), enough);
        link.detached = true;
        EXPECT_EQ(codeOf([&] { (void)link.computer->receive_bytes(2004); }), uint32_t{util::interrupt::device_gone});
        enough = true;
        link.finishScript();
    }
}

// A phone drops its connections a moment before its removal is announced: the read that failed is told as the
// unplug it was.
TEST(MessageChannel, AConnectionClosedJustBeforeTheUnplugIsToldAsTheUnplug)
{
    const std::pair<const char *, std::function<void(message_channel &)>> uses[] = {
        {"receive", [](message_channel &computer) { (void)computer.receive_message(); }},
        {"send", [](message_channel &computer) { computer.send_message(std::string(1 << 20, 'x')); }},
    };
    for (const auto &[name, use] : uses) {
        SCOPED_TRACE(name);
        PhoneLink link({.stall_limit = std::chrono::seconds(120),
                        .detach_grace = std::chrono::seconds(10),
                        .poll = std::chrono::milliseconds(10)});
        link.hangUp();
        std::thread unplug([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            link.detached = true;
        });
        EXPECT_EQ(codeOf([&] { use(*link.computer); }), uint32_t{util::interrupt::device_gone});
        unplug.join();
    }
}

// The wait for the unplug of a closed connection ends at a stop, as every other wait does.
TEST(MessageChannel, AStopEndsTheWaitForTheUnplugOfAClosedConnection)
{
    const TimeLimit limit(std::chrono::seconds(30));
    PhoneLink link({.stall_limit = std::chrono::seconds(120),
                    .detach_grace = std::chrono::seconds(120),
                    .poll = std::chrono::milliseconds(10)});
    link.hangUp();
    std::atomic<bool> stopped{false};
    link.computer->set_stop_check([&] { return stopped ? util::interrupt::stop_requested : 0; });
    std::thread stopping([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stopped = true;
    });
    EXPECT_EQ(codeOf([&] { (void)link.computer->receive_message(); }), uint32_t{util::interrupt::stop_requested});
    stopping.join();
}

// A phone that stops reading, or reads a little now and then, while a large file or message goes to it holds the
// sender no longer than a message that stalls, and a stop or an unplug is seen meanwhile.
TEST(MessageChannel, APhoneThatStopsReadingHoldsTheSenderOnlyToItsLimitsAndItsStop)
{
    const TimeLimit limit(std::chrono::seconds(60));
    const std::string large(8 << 20, 'x');
    constexpr channel_timing patient{
        .stall_limit = std::chrono::seconds(120), .detach_grace = {}, .poll = std::chrono::milliseconds(10)};
    enum class Meanwhile { Nothing, ReadsSlowly, Stop, Unplug };
    struct Case {
        const char *name;
        channel_timing timing;
        Meanwhile meanwhile;
        uint32_t code = error_code::send_failed;
    };
    const Case cases[] = {
        {"stops reading",
         {.stall_limit = std::chrono::milliseconds(200), .detach_grace = {}, .poll = std::chrono::milliseconds(10)},
         Meanwhile::Nothing},
        {"reads slowly",
         {.stall_limit = std::chrono::seconds(120),
          .message_limit = std::chrono::milliseconds(300),
          .detach_grace = {},
          .poll = std::chrono::milliseconds(10)},
         Meanwhile::ReadsSlowly},
        {"stopped by its owner", patient, Meanwhile::Stop, util::interrupt::stop_requested},
        {"unplugged", patient, Meanwhile::Unplug, util::interrupt::device_gone},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PhoneLink link(c.timing);
        std::atomic<bool> stop{false};
        std::atomic<bool> enough{false};
        link.computer->set_stop_check([&stop] { return stop ? util::interrupt::stop_requested : 0; });
        if (c.meanwhile == Meanwhile::ReadsSlowly)
            link.script([&enough](message_channel &phone) {
                while (!enough) {
                    (void)phone.receive_bytes(1024);
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            });
        std::thread later([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            stop = c.meanwhile == Meanwhile::Stop;
            link.detached = c.meanwhile == Meanwhile::Unplug;
        });
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(codeOf([&] { link.computer->send_message(large); }), c.code);
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
        later.join();
        enough = true;
        link.hangUp();
        link.finishScript();
    }
}

namespace {

/// A phone that takes one byte at each send, a millisecond after it was offered: no wait of the sender's ever ends
/// with nothing taken. It reads nothing more once it is unplugged.
class ByteAtATimeStream final : public ServiceStream
{
public:
    long sendSome(const char *, size_t length, std::chrono::milliseconds) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        taken += length > 0 ? 1 : 0;
        return length > 0 ? 1 : 0;
    }
    long receiveSome(char *, size_t, std::chrono::milliseconds wait) override
    {
        std::this_thread::sleep_for(wait);
        return nothingYet;
    }
    size_t taken = 0;
};

} // namespace

// One block of a file to the phone, which takes a byte at a time: the stop and the unplug end the send within a wait
// or two, long before the message's limit. The phone then waits for the rest of that block, so nothing more goes out
// on the connection: a farewell sent after it would be read as the block's bytes.
TEST(MessageChannel, AStopOrAnUnplugEndsASendThatThePhoneTakesAByteAtATime)
{
    const TimeLimit limit(std::chrono::seconds(60));
    const std::string block(32 * 1024, 'x');
    const std::pair<const char *, uint32_t> cases[] = {
        {"stopped by its owner", util::interrupt::stop_requested},
        {"unplugged", util::interrupt::device_gone},
    };
    for (const auto &[name, code] : cases) {
        SCOPED_TRACE(name);
        ByteAtATimeStream stream;
        std::atomic<bool> stop{false};
        std::atomic<bool> detached{false};
        message_channel computer(stream, [&detached] { return detached.load(); },
                                 {.stall_limit = std::chrono::seconds(120),
                                  .message_limit = std::chrono::seconds(8),
                                  .detach_grace = {},
                                  .poll = std::chrono::milliseconds(10)});
        computer.set_stop_check([&stop] { return stop ? util::interrupt::stop_requested : 0; });
        std::thread later([&, code = code] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            stop = code == util::interrupt::stop_requested;
            detached = code == util::interrupt::device_gone;
        });
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(codeOf([&] { computer.send_message(block); }), code);
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(4));
        later.join();
        const size_t halfSent = stream.taken;
        EXPECT_GT(halfSent, 0U);
        EXPECT_LT(halfSent, block.size());
        stop = false;
        detached = false;
        EXPECT_EQ(codeOf([&] { computer.send_message("farewell"); }), error_code::send_failed);
        EXPECT_EQ(stream.taken, halfSent);
    }
}

namespace {

/// A phone that takes and sends nothing, and keeps the longest wait it was handed.
class SilentStream final : public ServiceStream
{
public:
    long sendSome(const char *, size_t, std::chrono::milliseconds wait) override { return waited(wait); }
    long receiveSome(char *, size_t, std::chrono::milliseconds wait) override { return waited(wait); }
    std::chrono::milliseconds longest{0};

private:
    long waited(std::chrono::milliseconds wait)
    {
        longest = std::max(longest, wait);
        std::this_thread::sleep_for(std::min(wait, std::chrono::milliseconds(5)));
        return nothingYet;
    }
};

} // namespace

// However rarely the waits look at the device, none of them, the first included, lasts past the limits of the message
// it serves.
TEST(MessageChannel, NoWaitOfAMessageOutlastsItsLimits)
{
    const TimeLimit limit(std::chrono::seconds(60));
    const std::pair<const char *, channel_timing> timings[] = {
        {"message limit",
         {.message_limit = std::chrono::milliseconds(50), .detach_grace = {}, .poll = std::chrono::seconds(30)}},
        {"stall limit",
         {.stall_limit = std::chrono::milliseconds(50), .detach_grace = {}, .poll = std::chrono::seconds(30)}},
    };
    const std::pair<const char *, std::function<void(message_channel &)>> ways[] = {
        {"send", [](message_channel &channel) { channel.send_message("request"); }},
        {"receive", [](message_channel &channel) { (void)channel.receive_message(); }},
    };
    for (const auto &[timingName, timing] : timings)
        for (const auto &[wayName, way] : ways) {
            SCOPED_TRACE(std::string(wayName) + ", " + timingName);
            SilentStream stream;
            message_channel computer(stream, nullptr, timing);
            EXPECT_NE(codeOf([&, &way = way] { way(computer); }), 0U);
            EXPECT_LE(stream.longest, std::chrono::milliseconds(50));
        }
}
