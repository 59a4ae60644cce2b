#include "ios_device/util/c_error.h"
#include "ios_device/util/device_link.h"
#include "ios_device/util/plist_conversions.h"

#include <gtest/gtest.h>

TEST(PlistConversions, DictionaryRoundTripsAsBinary)
{
    const plist::Dictionary request{{"MessageName", std::string("Backup")}, {"Size", int64_t{1} << 40}};
    const std::string bytes = plist_util::to_binary(request);
    EXPECT_TRUE(bytes.starts_with("bplist00"));
    const plist::Dictionary back = plist_util::to_dictionary(bytes);
    EXPECT_EQ(plist_value::text(back.at("MessageName")), "Backup");
    EXPECT_EQ(plist_value::integer(back.at("Size")), int64_t{1} << 40);
    EXPECT_EQ(plist_data::bytes_to_array(plist_data::array_to_bytes({std::string("a")})).size(), 1u);
}

TEST(PlistConversions, FailuresNameTheLengthOrAreBadCasts)
{
    try {
        (void)plist_data::bytes_to_dictionary("");
        FAIL();
    } catch (const CError &error) {
        EXPECT_EQ(error.code(), error_code::general);
        EXPECT_TRUE(std::string(error.what()).starts_with("Conver plist falied, data len[0] msg[")) << error.what();
    }
    try {
        (void)plist_util::to_array(std::string(20, 'x'));
        FAIL();
    } catch (const CError &error) {
        EXPECT_TRUE(std::string(error.what()).starts_with("Conver plist falied, data len[14] msg["));
    }
    const std::string arrayXml = plist::writeXml(plist::Array{std::string("a")});
    EXPECT_THROW((void)plist_util::to_dictionary(arrayXml), boost::bad_any_cast);
}

TEST(DeviceLink, FindsMessagePartsAndWritesXml)
{
    const plist::Array message{std::string("DLMessageProcessMessage"), plist::Dictionary{}};
    EXPECT_EQ(dl_find_string(message, 0, "DLMessageProcessMessage"), 0);
    EXPECT_EQ(dl_find_string(message, 1, "DLMessageProcessMessage"), -1);
    EXPECT_EQ(dl_find_string(message, 0, ""), 0);
    EXPECT_EQ(dl_find_dictionary(message, 0), 1);
    EXPECT_EQ(dl_find_dictionary(plist::Array{}, 0), -1);

    const plist::Array versions{std::string("DLMessageVersionExchange"), int64_t{300}, int32_t{0}};
    EXPECT_EQ(dl_collect_int64(versions), (std::vector<int64_t>{300, 0}));

    const std::string xml = dl_to_xml(versions);
    EXPECT_NE(xml.find("<string>DLMessageVersionExchange</string>"), std::string::npos);
    EXPECT_NE(xml.find("<integer>300</integer>"), std::string::npos);
    EXPECT_THROW((void)dl_to_xml({plist::Value(1.5f)}), CError);
}
