#include "tools/fake_phone/phone_settings.h"

#include <gtest/gtest.h>

using fake_phone::ServiceFault;

TEST(FaultOption, NamesAServiceAndOneOfItsWays)
{
    using Parsed = std::optional<std::pair<std::string, ServiceFault>>;
    const std::pair<const char *, Parsed> cases[] = {
        {"lockdown:hang-up", std::pair{std::string("lockdown"), ServiceFault::HangUp}},
        {"com.apple.afc:silent-before", std::pair{std::string("com.apple.afc"), ServiceFault::SilentBeforeMessage}},
        {"com.apple.mobilebackup2:silent-mid",
         std::pair{std::string("com.apple.mobilebackup2"), ServiceFault::SilentMidMessage}},
        {"com.apple.mobile.installation_proxy:garbage",
         std::pair{std::string("com.apple.mobile.installation_proxy"), ServiceFault::Garbage}},
        {"lockdown:drip", std::pair{std::string("lockdown"), ServiceFault::Drip}},
        {"com.apple.afc:pieces", std::pair{std::string("com.apple.afc"), ServiceFault::Pieces}},
        {"lockdown:silent-mid-record", std::pair{std::string("lockdown"), ServiceFault::SilentMidRecord}},
        {"com.apple.afc:lies", std::pair{std::string("com.apple.afc"), ServiceFault::Lies}},
        {"com.apple.mobileactivationd:huge", std::pair{std::string("com.apple.mobileactivationd"), ServiceFault::Huge}},
        {"lockdown:closes-tls", std::pair{std::string("lockdown"), ServiceFault::ClosesTls}},
        {"lockdown:closes-tls-after-a-byte", std::pair{std::string("lockdown"), ServiceFault::ClosesTlsAfterAByte}},
        {"lockdown:announces-then-silent", std::pair{std::string("lockdown"), ServiceFault::AnnouncesThenSilent}},
        {"com.apple.afc:cut-short", std::pair{std::string("com.apple.afc"), ServiceFault::CutShort}},
        {"lockdown:stops-reading", std::pair{std::string("lockdown"), ServiceFault::StopsReading}},
        {"com.apple.afc", std::nullopt},
        {"com.apple.afc:", std::nullopt},
        {":garbage", std::nullopt},
        {"com.apple.afc:slow", std::nullopt},
        {"com.apple.afc:garbage:", std::nullopt},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(fake_phone::parseFault(text), expected) << text;
}
