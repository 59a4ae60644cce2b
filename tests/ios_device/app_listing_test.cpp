#include "ios_device/device/device_manager.h"
#include "ios_device/device/ios_device.h"
#include "ios_device/kestra.h"
#include "ios_device/services/install_proxy.h"
#include "ios_device/util/c_error.h"
#include "tests/ios_device/plugged_phone.h"
#include "tests/support/checked_build.h"
#include "tests/support/time_limit.h"

#include <chrono>
#include <functional>

using namespace fake_phone;

/// A phone whose listing of its apps comes in answers of `perAnswer` apps, after `emptyAnswers` answers of none;
/// its listings take at most `most` apps.
class AppListing : public PluggedPhone
{
protected:
    ~AppListing() override
    {
        CInstallProxy::most_apps = m_usualMost;
        CInstallProxy::largest_listing = m_usualLargestListing;
        CIOSCDevice::largest_icon = m_usualLargestIcon;
    }

    std::shared_ptr<CIOSCDevice> device(
        size_t apps, size_t perAnswer, size_t emptyAnswers,
        std::function<std::string(size_t)> icon = [](size_t) { return "icon"; })
    {
        PhoneSettings settings;
        for (size_t index = 0; index < apps; ++index)
            settings.apps.push_back({"com.example.app" + std::to_string(index), icon(index)});
        settings.appsPerAnswer = perAnswer;
        settings.emptyAppAnswers = emptyAnswers;
        m_phone = plugIn(settings);
        void *handle = waitForAttach(0);
        EXPECT_NE(handle, nullptr);
        EXPECT_EQ(ios_device_connect(handle), 0);
        return CIOSCDeviceMgr::GetInstance()->FindDevice(static_cast<transport::am_device>(handle));
    }

    /// The apps of one listing of at most `most` apps; empty when it failed.
    static std::optional<size_t> listed(CIOSCDevice &phone, size_t most)
    {
        CInstallProxy::most_apps = most;
        plist::Array apps;
        try {
            phone.InstallProxy()->Browse(apps, "User", {});
        } catch (const CError &) {
            EXPECT_LE(apps.size(), most);
            return std::nullopt;
        }
        return apps.size();
    }

    std::shared_ptr<FakePhone> m_phone;
    const size_t m_usualMost = CInstallProxy::most_apps;
    const uint32_t m_usualLargestListing = CInstallProxy::largest_listing;
    const uint32_t m_usualLargestIcon = CIOSCDevice::largest_icon;
};

/// A listing the phone makes: its apps, how many an answer holds, and the answers of no app it begins with.
struct Listing {
    size_t apps, answers, emptyAnswers;
};

class TooLongListing : public AppListing, public ::testing::WithParamInterface<Listing>
{
};

// A listing that goes on past the most apps that a phone holds, or past as many answers, some of them of no app, is
// no listing: it fails, and keeps no more than the most, whatever the phone would send on.
TEST_P(TooLongListing, Fails)
{
    const Listing listing = GetParam();
    const std::shared_ptr<CIOSCDevice> phone = device(listing.apps, listing.answers, listing.emptyAnswers);
    ASSERT_NE(phone, nullptr);
    EXPECT_EQ(listed(*phone, 3), std::nullopt);
    EXPECT_EQ(listed(*phone, 5), listing.apps);
}

INSTANTIATE_TEST_SUITE_P(AppListing, TooLongListing, ::testing::Values(Listing{5, 5, 0}, Listing{1, 1, 4}),
                         [](const ::testing::TestParamInfo<Listing> &info) {
                             return info.param.emptyAnswers ? "AnswersOfNoApp" : "MoreApps";
                         });

TEST_F(AppListing, AListingLongerInBytesThanTheLargestFails)
{
    const std::shared_ptr<CIOSCDevice> phone = device(20, 1, 0);
    ASSERT_NE(phone, nullptr);
    CInstallProxy::largest_listing = 1000;
    EXPECT_EQ(listed(*phone, 100), std::nullopt);
    CInstallProxy::largest_listing = 100'000;
    EXPECT_EQ(listed(*phone, 100), 20u);
}

// An icon's answer larger than any icon is read no further: that app goes without one, and the next app's icon comes.
TEST_F(AppListing, AnIconLargerThanAnyIconIsNone)
{
    const std::shared_ptr<CIOSCDevice> phone =
        device(2, 2, 0, [](size_t index) { return std::string(index == 0 ? 200'000 : 100, 'p'); });
    ASSERT_NE(phone, nullptr);
    CIOSCDevice::largest_icon = 100'000;
    EXPECT_THROW(static_cast<void>(phone->GetIconPNGData("com.example.app0", {})), CError);
    EXPECT_EQ(phone->GetIconPNGData("com.example.app1", {}), std::string(100, 'p'));
}

// A phone that drips its answers, each well within a message's limit, has one message's limit for the whole listing:
// it fails then, where it once held its caller for as long as the phone went on.
TEST_F(AppListing, AListingThatDripsAnswerAfterAnswerEndsAtOneMessageLimitInAll)
{
    const TimeLimit limit(std::chrono::seconds(90));
    const channel_timing usual = CIOSCDevice::service_timing;
    const std::shared_ptr<CIOSCDevice> phone = device(40, 1, 0);
    ASSERT_NE(phone, nullptr);
    CIOSCDevice::service_timing.message_limit = std::chrono::seconds(1) * std::min(checkedBuildSlowdown, 3);
    // About a tenth of a limit an answer: the forty answers would take four limits.
    m_phone->setWaits({.drip = CIOSCDevice::service_timing.message_limit / 1000});
    m_phone->setFault("com.apple.mobile.installation_proxy", ServiceFault::Drip);
    plist::Array apps;
    EXPECT_THROW(phone->InstallProxy()->Browse(apps, "User", {}), CError);
    EXPECT_LT(apps.size(), 40u);
    m_phone->setFault("com.apple.mobile.installation_proxy", std::nullopt);
    EXPECT_EQ(listed(*phone, 100), 40u);
    CIOSCDevice::service_timing = usual;
}
