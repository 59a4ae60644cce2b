#include "ios_device/kestra.h"
#include "recovery/scan/device/device_info.h"
#include "tests/support/widgets.h"
#include "tools/fake_phone/usbmux_daemon.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<void *> attachedPhone = nullptr;

void rememberAttached(void *handle, int event)
{
    if (event == 1)
        attachedPhone = handle;
}

} // namespace

TEST(DeviceInfo, ModelsComeFromTheProductTypeExactly)
{
    const std::tuple<const char *, int, const char *> cases[] = {
        {"iPhone12,8", 2028, "iPhone SE 2"},
        {"iPad3,5", 4005, "iPad Pro"},
        {"ipad3,5", 0, "Unknown"},
        {"iPhone13,4", 2032, "iPhone 12 Pro Max"},
        {"iPod7,1", 1006, "iPod Touch 6"},
        {"iPhone15,2", 0, "Unknown"},
        {"", 0, "Unknown"},
    };
    for (const auto &[type, code, name] : cases) {
        EXPECT_EQ(DeviceInfo::modelFromProductType(type), code) << type;
        EXPECT_EQ(DeviceInfo::modelName(code), name) << type;
    }
    EXPECT_EQ(DeviceInfo::modelName(8), "Unknown");
    EXPECT_EQ(DeviceInfo::modelName(128), "iPod Shuffle Gen1");
}

TEST(DeviceInfo, ReadsTheValuesOfAPhoneOnceConnected)
{
    const std::pair<const char *, std::optional<fake_phone::ServiceFault>> answers[] = {
        {"whole answers", std::nullopt},
        {"answers in pieces of a few bytes", fake_phone::ServiceFault::Pieces},
    };
    for (const auto &[name, fault] : answers) {
        SCOPED_TRACE(name);
        const TempFolder folder;
        const std::string socket = folder.path("usbmuxd");
        fake_phone::UsbmuxDaemon daemon(socket);
        daemon.start();
        setenv("USBMUXD_SOCKET_ADDRESS", ("UNIX:" + socket).c_str(), 1);
        fake_phone::PhoneSettings settings;
        settings.productType = "iPhone12,8";
        settings.productVersion = "13.5.1";
        settings.deviceClass = "IPHONE";
        settings.deviceName = "小明的 iPhone";
        settings.waits.splitPause = std::chrono::milliseconds(1);
        // A phone stays known to the transport for the life of the process: each case plugs in a phone of its own.
        settings.udid.back() = fault ? '1' : '0';
        const auto phone = std::make_shared<fake_phone::FakePhone>(settings);
        phone->setFault(fake_phone::lockdownService, fault);
        attachedPhone = nullptr;
        daemon.attach(phone);

        ASSERT_TRUE(ios_device_subscribe(&rememberAttached));
        ASSERT_TRUE(waitUntil([] { return attachedPhone.load() != nullptr; }));
        ASSERT_EQ(ios_device_connect(attachedPhone), 0);
        DeviceInfo info;
        info.load(attachedPhone);

        EXPECT_EQ(info.get("DeviceName"), "小明的 iPhone");
        EXPECT_EQ(info.get("Device UUID"), settings.udid);
        EXPECT_EQ(info.get("DeviceFamily"), "iPhone SE 2");
        EXPECT_EQ(info.classCode(), ClassIPhone);
        EXPECT_EQ(info.iosVersion().build(), 1);
        EXPECT_EQ(info.diskUsage()[DeviceInfo::TotalDiskCapacity], static_cast<std::int64_t>(settings.totalBytes));
        EXPECT_EQ(info.get("Missing"), "");

        ios_device_unsubscribe();
        ios_device_shutdown();
    }
}
