#include "ios_device/util/c_error.h"
#include "tests/ios_device/phone_link.h"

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
