#include "recovery/wechat/profiles/wx_archive_profile.h"
#include "recovery/wechat/profiles/wx_mmkv_reader.h"
#include "tests/support/files.h"
#include "tools/sample_chats/chat_file_bytes.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

std::string binaryArchive(std::uint64_t version, const std::vector<std::pair<std::uint32_t, std::string>> &strings)
{
    return keyedArchiveBytes(strings, version);
}

} // namespace

TEST(WxMmkvReader, TakesTheLastValueAndHonoursRemovals)
{
    TempFolder folder;
    const std::string content = mmkvBytes(
        {{"88", "first"}, {"headimgurl", "http://h/1"}, {"87", "pub"}, {"88", "王小明"}, {"gone", "x"}, {"gone", ""}},
        7);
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

    const std::string cut = mmkvBytes({{"87", "pub"}}, 0) + "\x02" + "88" + "\x7F" + "x";
    const WxMmkvReader reader(folder.write("cut", cut));
    EXPECT_EQ(reader.getString("87"), "pub");
    EXPECT_EQ(reader.getString("88"), "");
    EXPECT_EQ(WxMmkvReader(folder.path("missing")).size(), 0u);

    // A file that cannot be opened is said on standard output, a missing one is not.
    testing::internal::CaptureStdout();
    EXPECT_EQ(WxMmkvReader(folder.path("missing")).size(), 0u);
    EXPECT_EQ(WxMmkvReader(folder.path()).size(), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[W] <MemoryFile_Win32:243::readWholeFile> fail to open " +
                                                          folder.path() + ": " + std::to_string(EISDIR) + "\n");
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

    // An address taken before index 51 stays: 51 then counts only when it names a head image itself.
    const auto early = readArchiveProfile(
        binaryArchive(100000, {{2, "wxid_old"}, {40, "http://wx.qlogo.cn/mmhead/early/132"}, {51, "http://x/y/0"}}),
        "wx.qlogo.cn");
    ASSERT_TRUE(early);
    EXPECT_EQ(early->headImgUrl, "http://wx.qlogo.cn/mmhead/early/132");

    EXPECT_FALSE(readArchiveProfile(binaryArchive(99999, {{2, "wxid_old"}}), "wx.qlogo.cn"));
    EXPECT_FALSE(readArchiveProfile("not a property list", "wx.qlogo.cn"));
}
