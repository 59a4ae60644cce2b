#include "ios_device/kestra.h"
#include "ios_device/product_names.h"
#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

TEST(FlatInterface, StartsWithNoDaemonAndNoPhone)
{
    const TempFolder folder;
    ::setenv("USBMUXD_SOCKET_ADDRESS", ("UNIX:" + folder.path("no-daemon")).c_str(), 1);
    int missing = -1;
    EXPECT_TRUE(ios_device_check_environment("", &missing));
    EXPECT_EQ(missing, 0);
    EXPECT_TRUE(ios_device_check_environment("", nullptr));
    EXPECT_FALSE(ios_device_check_environment(nullptr, &missing));
    EXPECT_EQ(ios_device_load_apple_libraries(""), 0);
    EXPECT_EQ(ios_device_load_apple_libraries(nullptr), 7);
    EXPECT_TRUE(ios_device_subscribe([](void *, int) {}));
    EXPECT_TRUE(ios_device_unsubscribe());
    EXPECT_FALSE(ios_device_unsubscribe());
    EXPECT_TRUE(ios_device_shutdown());
}

TEST(FlatInterface, NullAndUnknownHandles)
{
    int never = 0;
    void *unknown = &never;
    int state = 0;
    bool flag = false;
    char *value = nullptr;
    int64_t number = 0;
    const auto noReport = [](double, int, int, const char *, void *) {};
    EXPECT_EQ(ios_device_connect(nullptr), 7);
    EXPECT_EQ(ios_device_connect(unknown), 10);
    EXPECT_EQ(ios_device_get_state(unknown, nullptr), 7);
    EXPECT_EQ(ios_device_get_state(unknown, &state), 10);
    EXPECT_EQ(ios_device_is_activated(unknown, &flag), 10);
    EXPECT_EQ(ios_device_copy_value(unknown, "", "DeviceName", nullptr), 7);
    EXPECT_EQ(ios_device_copy_value(unknown, "", "DeviceName", &value), 10);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(ios_device_get_int_value(unknown, "", "x", &number), 10);
    EXPECT_EQ(ios_device_backup_start(unknown, "", "", 0, nullptr, nullptr), 7);
    EXPECT_EQ(ios_device_backup_start(unknown, "", "", 0, nullptr, noReport), 10);
    EXPECT_EQ(ios_device_backup_set_encryption(unknown, 0, nullptr, nullptr, [](bool, int, void *) {}), 7);
    EXPECT_EQ(ios_device_backup_will_encrypt(unknown, &flag), 10);
    EXPECT_EQ(ios_device_backup_interrupt(unknown), 10);
    EXPECT_EQ(ios_device_backup_is_running(unknown, &flag), 10);
    ios_device_free_value(nullptr);
    ios_device_free_value(&value);
}

TEST(FlatInterface, ComponentNames)
{
    char buffer[256] = {};
    EXPECT_FALSE(ios_device_component_display_name(32, buffer));
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_TRUE(ios_device_component_display_name(0, buffer));
    EXPECT_STREQ(buffer, "All Dependent Components");
    std::memset(buffer, 0, sizeof buffer);
    EXPECT_TRUE(ios_device_component_file_name(64, buffer));
    EXPECT_STREQ(buffer, "iTunesMobileDevice.dll");
    EXPECT_FALSE(ios_device_component_file_name(64, nullptr));
}

TEST(ProductNames, MarketingNamesOrTheTypeItself)
{
    EXPECT_EQ(product_name("iPhone12,1"), "iPhone 11");
    EXPECT_EQ(product_name("iPad8,7"), "iPad Pro");
    EXPECT_EQ(product_name("x86_64"), "iPhone Simulator");
    EXPECT_EQ(product_name("iPhone12,8"), "iPhone12,8");
    EXPECT_EQ(product_name("iphone12,1"), "iphone12,1");
}
