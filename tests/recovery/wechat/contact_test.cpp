#include "recovery/wechat/records/wx_chat_msg.h"
#include "recovery/wechat/records/wx_contact.h"
#include "recovery/wechat/records/wx_paths.h"

#include <gtest/gtest.h>

namespace {

WxContact contact(std::string userName, QString nickname = {}, QString alias = {}, QString remark = {},
                  std::initializer_list<WxContactFlag> flags = {})
{
    WxContact made;
    made.userName = std::move(userName);
    made.nickname = std::move(nickname);
    made.alias = std::move(alias);
    made.remark = std::move(remark);
    for (const WxContactFlag flag : flags)
        made.set(flag);
    return made;
}

} // namespace

TEST(WxContact, ShowsTheBestNameItHas)
{
    const struct {
        WxContact contact;
        QString shown;
    } cases[] = {
        {contact("wxid_a"), "wxid_a"},
        {contact("wxid_a", {}, "alias"), "alias"},
        {contact("wxid_a", "Nick", "alias"), "Nick"},
        {contact("wxid_a", "Nick", "alias", "Remark"), "Remark"},
        {contact("1@chatroom", {}, {}, {}, {WxContactFlag::ChatRoom}), "Group chat (unnamed)"},
        // A made-up name keeps its whole number, so that contact 123 is not shown as contact 23.
        {contact("wxid_unknown123", "未知联系人123", {}, {}, {WxContactFlag::Unknown, WxContactFlag::Deleted}),
         "Unknown contact123"},
        {contact("wxid_unknown7", "未知联系人7", {}, {}, {WxContactFlag::Unknown, WxContactFlag::Deleted}),
         "Unknown contact7"},
    };
    for (auto testCase : cases) {
        EXPECT_EQ(testCase.contact.displayName(), testCase.shown);
        testCase.contact.remark = "changed";
        EXPECT_EQ(testCase.contact.displayName(), testCase.shown) << "the shown name is remembered";
    }
}

TEST(WxContact, BuildsItsTooltipWithoutTrailingBlanks)
{
    EXPECT_EQ(contact("wxid_a", "Nick", {}, "Remark").infoText(),
              "Remark: Remark    Nickname: Nick    Chat ID: wxid_a");
    EXPECT_EQ(contact("wxid_a", "Nick", "pub").infoText(), "Nickname: Nick    Chat ID: pub");
    EXPECT_EQ(contact("2@chatroom", {}, {}, {}, {WxContactFlag::ChatRoom}).infoText(),
              "Group name: (unnamed)    Chat ID: 2@chatroom");
    EXPECT_EQ(contact("wxid_unknown1", "未知联系人1", {}, {}, {WxContactFlag::Unknown}).infoText(),
              "Nickname: 未知联系人1");
}

TEST(WxChatMsg, SplitsTheSenderPrefixOfAChatRoomMessage)
{
    WxChatMsg message;
    message.Message = "wxid_alice:\nhello:\nthere";
    const int separator = message.findSenderSeparator();
    EXPECT_EQ(separator, 10);
    EXPECT_EQ(message.senderUserName(), "wxid_alice");
    EXPECT_EQ(message.senderPrefix(separator), "wxid_alice:\n");
    EXPECT_EQ(message.contentWithoutSender(separator), "hello:\nthere");

    message.Message = "no prefix";
    EXPECT_EQ(message.findSenderSeparator(), -1);
    EXPECT_EQ(message.senderUserName(), "");
    EXPECT_EQ(message.senderPrefix(-1), "");
    EXPECT_EQ(message.contentWithoutSender(-1), "no prefix");
}

TEST(WxPaths, FindsTheAccountFolderOfAPath)
{
    const std::string hash(32, 'a');
    EXPECT_EQ(wxAccountMd5FromPath("Documents/" + hash + "/DB/MM.sqlite"), hash);
    EXPECT_EQ(wxAccountMd5FromPath("Documents/" + std::string(32, '0') + "/mmsetting.archive"), "");
    EXPECT_EQ(wxAccountMd5FromPath("Documents/" + hash + "x/DB"), "");
    EXPECT_EQ(wxAccountMd5FromPath("Documents/" + hash + "/"), "");
    EXPECT_EQ(wxAccountMd5FromPath("Library/xx" + hash + "/DB/MM.sqlite"), "");
}
