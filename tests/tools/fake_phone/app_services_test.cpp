#include "tests/tools/fake_phone/device_link_client.h"
#include "tests/tools/fake_phone/phone_harness.h"

using namespace fake_phone;

namespace {

/// A framed property-list exchange with one of the phone's small services.
std::optional<Plist> ask(DeviceLinkClient &client, const Plist &request)
{
    if (!client.send(request))
        return std::nullopt;
    return client.receive();
}

} // namespace

using FakePhoneServices = PhoneHarness;

TEST_F(FakePhoneServices, ListsAppsInBatchesAndGivesTheirIcons)
{
    PhoneSettings settings;
    for (int index = 0; index < 45; ++index)
        settings.apps.push_back({"com.example.app" + std::to_string(index), {}});
    settings.apps[0].icon = "\x89PNG icon";
    const auto phone = plugIn(settings);
    const Device device = this->device(phone->udid());
    const Lockdown lockdown = session(device.get());

    const Service proxy = startService(lockdown.get(), "com.apple.mobile.installation_proxy");
    ASSERT_TRUE(proxy);
    DeviceLinkClient listing(device.get(), proxy->port);
    Plist options = Plist::dictionary();
    options.set("ApplicationType", "User").set("ReturnAttributes", Plist::strings({"CFBundleIdentifier"}));
    auto answer = ask(listing, Plist::dictionary().set("Command", "Browse").set("ClientOptions", options));
    std::vector<size_t> batches;
    std::vector<std::string> bundleIds;
    while (answer && stringAt(answer->get(), "Status") != "Complete") {
        const auto apps = elements(item(answer->get(), "CurrentList"));
        batches.push_back(apps.size());
        for (plist_t app : apps)
            bundleIds.push_back(stringAt(app, "CFBundleIdentifier").value_or(""));
        answer = listing.receive();
    }
    ASSERT_TRUE(answer);
    EXPECT_EQ(batches, (std::vector<size_t>{20, 20, 5}));
    ASSERT_EQ(bundleIds.size(), 45u);
    EXPECT_EQ(bundleIds.back(), "com.example.app44");

    const Service springboard = startService(lockdown.get(), "com.apple.springboardservices");
    ASSERT_TRUE(springboard);
    DeviceLinkClient icons(device.get(), springboard->port);
    for (const auto &[bundleId, icon] :
         {std::pair<std::string, std::optional<std::string>>{"com.example.app0", "\x89PNG icon"},
          {"com.example.app1", std::nullopt}}) {
        const auto reply = ask(icons, Plist::dictionary().set("command", "getIconPNGData").set("bundleId", bundleId));
        ASSERT_TRUE(reply) << bundleId;
        EXPECT_EQ(dataOf(item(reply->get(), "pngData")), icon) << bundleId;
    }
    EXPECT_EQ(phone->requests().names("com.apple.springboardservices").size(), 2u);
}

TEST_F(FakePhoneServices, AnswersTheActivationQueryWithAValueOrAnError)
{
    const std::pair<std::optional<std::string>, const char *> states[] = {{"Unactivated", "Value"},
                                                                          {std::nullopt, "Error"}};
    for (const auto &[state, key] : states) {
        PhoneSettings settings;
        settings.udid = key;
        settings.activationState = state;
        const auto phone = plugIn(settings);
        const Device device = this->device(phone->udid());
        const Lockdown lockdown = session(device.get());
        const Service service = startService(lockdown.get(), "com.apple.mobileactivationd");
        ASSERT_TRUE(service);
        DeviceLinkClient client(device.get(), service->port);
        const auto reply = ask(client, Plist::dictionary().set("Command", "GetActivationStateRequest"));
        ASSERT_TRUE(reply);
        EXPECT_EQ(stringAt(reply->get(), key), state.value_or(settings.activationError));
    }
}
