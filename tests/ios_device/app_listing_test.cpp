#include "ios_device/device/device_manager.h"
#include "ios_device/device/ios_device.h"
#include "ios_device/kestra.h"
#include "ios_device/services/install_proxy.h"
#include "ios_device/util/c_error.h"
#include "tests/ios_device/plugged_phone.h"

using namespace fake_phone;

/// A phone whose listing of its apps comes in answers of `perAnswer` apps, after `emptyAnswers` answers of none;
/// its listings take at most `most` apps.
class AppListing : public PluggedPhone
{
protected:
    ~AppListing() override { CInstallProxy::most_apps = m_usualMost; }

    std::shared_ptr<CIOSCDevice> device(size_t apps, size_t perAnswer, size_t emptyAnswers)
    {
        PhoneSettings settings;
        for (size_t index = 0; index < apps; ++index)
            settings.apps.push_back({"com.example.app" + std::to_string(index), "icon"});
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
};

// A listing that goes on past the most apps that a phone holds, or past as many answers, is no listing: it fails,
// and keeps no more than the most, whatever the phone would send on.
TEST_F(AppListing, AListingOfMoreAppsThanAPhoneHoldsFails)
{
    const std::shared_ptr<CIOSCDevice> phone = device(5, 5, 0);
    ASSERT_NE(phone, nullptr);
    EXPECT_EQ(listed(*phone, 3), std::nullopt);
    EXPECT_EQ(listed(*phone, 5), 5u);
}

TEST_F(AppListing, AListingThatGoesOnWithoutAppsFails)
{
    const std::shared_ptr<CIOSCDevice> phone = device(1, 1, 4);
    ASSERT_NE(phone, nullptr);
    EXPECT_EQ(listed(*phone, 3), std::nullopt);
    EXPECT_EQ(listed(*phone, 5), 1u);
}
