#include "recovery/wechat/profiles/wx_archive_profile.h"
#include "recovery/wechat/profiles/wx_mmkv_reader.h"
#include "tests/support/files.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>

namespace {

std::string sized(std::string_view bytes)
{
    return std::string(1, static_cast<char>(bytes.size())) + std::string(bytes);
}

std::string mmkvItem(std::string_view key, std::string_view value)
{
    return sized(key) + sized(value.empty() ? std::string() : sized(value));
}

std::string binaryArchive(std::uint64_t version, const std::vector<std::pair<std::uint32_t, std::string>> &strings)
{
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "$version", plist_new_uint(version));
    plist_t objects = plist_new_array();
    for (std::uint32_t i = 0; i < 60; ++i)
        plist_array_append_item(objects, plist_new_uint(i));
    for (const auto &[index, text] : strings)
        plist_array_set_item(objects, plist_new_string(text.c_str()), index);
    plist_dict_set_item(root, "$objects", objects);
    char *bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    std::string result(bytes, length);
    std::free(bytes);
    plist_free(root);
    return result;
}

} // namespace

TEST(WxMmkvReader, TakesTheLastValueAndHonoursRemovals)
{
    TempFolder folder;
    const std::string content = std::string("\0\0\0\0\x05", 5) + mmkvItem("88", "first") +
                                mmkvItem("headimgurl", "http://h/1") + mmkvItem("87", "pub") +
                                mmkvItem("88", "王小明") + mmkvItem("gone", "x") + mmkvItem("gone", "") +
                                std::string(7, '\0');
    const WxMmkvReader reader(folder.write("mmkv", content));
    EXPECT_EQ(reader.getString("88"), "王小明");
    EXPECT_EQ(reader.getString("87"), "pub");
    EXPECT_EQ(reader.getString("headimgurl"), "http://h/1");
    EXPECT_EQ(reader.getString("gone"), "");
    EXPECT_EQ(reader.size(), 3u);
}

TEST(WxMmkvReader, KeepsWhatPrecedesAFault)
{
    TempFolder folder;
    for (const std::string &broken : {std::string(), std::string("\0\0\0", 3), std::string("\0\0\0\0", 4),
                                      std::string("\0\0\0\0", 4) + std::string(10, '\xFF')})
        EXPECT_EQ(WxMmkvReader(folder.write("short", broken)).size(), 0u);

    const std::string cut = std::string("\0\0\0\0\x00", 5) + mmkvItem("87", "pub") + "\x02" + "88" + "\x7F" + "x";
    const WxMmkvReader reader(folder.write("cut", cut));
    EXPECT_EQ(reader.getString("87"), "pub");
    EXPECT_EQ(reader.getString("88"), "");
    EXPECT_EQ(WxMmkvReader(folder.path("missing")).size(), 0u);
}

TEST(WxArchiveProfile, ReadsTheObjectsByIndex)
{
    const auto profile = readArchiveProfile(
        binaryArchive(100000,
                      {{2, "wxid_old"}, {3, "老用户"}, {19, "old_pub"}, {51, "http://wx.qlogo.cn/mmhead/abc/0"}}),
        "wx.qlogo.cn");
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->userName, "wxid_old");
    EXPECT_EQ(profile->nickname, "老用户");
    EXPECT_EQ(profile->alias, "old_pub");
    EXPECT_EQ(profile->headImgUrl, "http://wx.qlogo.cn/mmhead/abc/132");

    const auto replaced = readArchiveProfile(
        binaryArchive(100000, {{2, "wxid_old"}, {51, "x"}, {55, "http://wx.qlogo.cn/mmhead/def/132"}}), "wx.qlogo.cn");
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->headImgUrl, "http://wx.qlogo.cn/mmhead/def/132");

    EXPECT_FALSE(readArchiveProfile(binaryArchive(99999, {{2, "wxid_old"}}), "wx.qlogo.cn"));
    EXPECT_FALSE(readArchiveProfile("not a property list", "wx.qlogo.cn"));
}
