#include "common/translate.h"
#include "recovery/ui/chat/text/chat_message_text.h"
#include "recovery/ui/chat/text/chat_xml.h"
#include "recovery/ui/chat/text/sys_template.h"
#include "recovery/wechat/records/wx_account.h"
#include "recovery/wechat/records/wx_chat_msg.h"
#include "tests/support/files.h"

#include <gtest/gtest.h>

namespace {

/// An account with a chat room, its member Alice and a one-to-one chat with Bob.
class ChatRoomFixture : public testing::Test
{
protected:
    ChatRoomFixture() : account("wxid_owner", nullptr)
    {
        account.self.nickname = QStringLiteral("Me");
        room = &addSession("1@chatroom", QStringLiteral("爬山群"));
        room->contact.set(WxContactFlag::ChatRoom);
        alice = &addSession("wxid_alice", QStringLiteral("Alice"));
        bob = &addSession("wxid_bob", QStringLiteral("Bob"));
    }

    WxSession &addSession(const std::string &userName, const QString &nickname)
    {
        WxSession &session = account.sessions[userName];
        session.owner = &account;
        session.contact.userName = userName;
        session.contact.nickname = nickname;
        return session;
    }

    static WxChatMsg message(std::int32_t type, const std::string &text, std::int32_t des = 1)
    {
        WxChatMsg chat;
        chat.Type = type;
        chat.Message = text;
        chat.Des = des;
        return chat;
    }

    WxAccount account;
    WxSession *room = nullptr;
    WxSession *alice = nullptr;
    WxSession *bob = nullptr;
};

QDomElement rootOf(QDomDocument &document, const QString &xml)
{
    EXPECT_TRUE(parseChatXml(xml, document)) << xml.toStdString();
    return document.documentElement();
}

} // namespace

TEST(SysTemplate, FillsPlainLinksAndMemberListsInOnePass)
{
    QDomDocument document;
    const QDomElement root =
        rootOf(document, QStringLiteral("<sysmsg><template>$a$ 邀请 $b$ 加入了群聊，$a$ 是群主 $gone$。</template>"
                                        "<link name=\"a\" type=\"link_plain\">$b$</link>"
                                        "<link name=\"b\"><memberlist>"
                                        "<member><username>u1</username><nickname>P</nickname></member>"
                                        "<member><username>u2</username><nickname>Q</nickname></member>"
                                        "<member><username>u3</username><nickname>R</nickname></member>"
                                        "</memberlist><separator> </separator></link></sysmsg>"));
    // An inserted value that looks like a placeholder stays as written; the blank separator is kept.
    EXPECT_EQ(substituteSysTemplate(root), QStringLiteral("$b$ 邀请 P Q R 加入了群聊，$b$ 是群主 。"));

    QDomDocument empty;
    EXPECT_EQ(substituteSysTemplate(rootOf(empty, QStringLiteral("<sysmsg><link name=\"a\"/></sysmsg>"))), QString());
}

TEST(SysTemplate, FindsTheFirstMatchDepthFirstButNeverTheNodeItself)
{
    QDomDocument document;
    const QDomElement root =
        rootOf(document, QStringLiteral("<a><b><c><a id=\"deep\"/></c></b><a id=\"later\"/><link name=\"x\" id=\"1\"/>"
                                        "<link name=\"y\" id=\"2\"/></a>"));
    EXPECT_EQ(findDomElement(root, QStringLiteral("a")).attribute(QStringLiteral("id")), QStringLiteral("deep"));
    EXPECT_EQ(findDomElement(root, QStringLiteral("link"), QStringLiteral("name"), QStringLiteral("y"))
                  .attribute(QStringLiteral("id")),
              QStringLiteral("2"));
    EXPECT_TRUE(findDomElement(root, QStringLiteral("missing")).isNull());
}

TEST(SysTemplate, ReadsPlaceholdersOfBothForms)
{
    EXPECT_EQ(dollarPlaceholders(QStringLiteral("$a$$b$ and $a$ $")), (QStringList{"a", "b", "a"}));
    EXPECT_EQ(bracePlaceholders(QStringLiteral("${x} 拍了拍 ${y}")), (QStringList{"x", "y"}));
    // A lone "$" is no opening: the real placeholder after it still counts.
    EXPECT_EQ(bracePlaceholders(QStringLiteral("$5 给 ${x}")), (QStringList{"x"}));
    EXPECT_EQ(bracePlaceholders(QStringLiteral("${x without end")), QStringList());
}

TEST(ChatXml, RefusesWhatIsNotXmlOrNestsAbsurdlyDeep)
{
    QDomDocument document;
    EXPECT_FALSE(parseChatXml(QStringLiteral("<msg><unclosed></msg>"), document));
    EXPECT_FALSE(parseChatXml(QString("<a>").repeated(200000) + QString("</a>").repeated(200000), document));
    EXPECT_TRUE(parseChatXml(QString("<a>").repeated(50) + QString("</a>").repeated(50), document));
}

TEST(ChatXml, ReadsAttributesLooselyAndDecodesEntities)
{
    const std::string emoji = R"(<emoji cdnurl = "http://host/e?a=1&amp;b=2" width="0" height="-3" />)";
    EXPECT_EQ(xmlAttributeValue(emoji, "cdnurl"), "http://host/e?a=1&amp;b=2");
    EXPECT_EQ(xmlAttributeValue(emoji, "thumburl"), "");
    EXPECT_EQ(xmlAttributeValue("name=\"unclosed", "name"), "");
    EXPECT_EQ(decodeXmlEntities("a&amp;b&lt;&#x4E2D;&#20013;&bogus;&#0;"), "a&b<中中&bogus;&#0;");
}

TEST_F(ChatRoomFixture, ReadsEmojiAddressSizeAndVoiceLength)
{
    EXPECT_EQ(emojiAddress(message(47, R"(<emoji cdnurl="" thumburl="https://h/t?x=1&amp;y=2"/>)")),
              "https://h/t?x=1&y=2");
    const WxChatMsg sized = message(47, R"(<emoji width="120" height="-5"/>)");
    EXPECT_EQ(emojiSide(sized, "width"), 120);
    EXPECT_EQ(emojiSide(sized, "height"), 0);

    const std::pair<const char *, QString> lengths[] = {
        {R"(<voicemsg voicelength="1500"/>)", "2"},
        {R"(<voicemsg voicelength="1000"/>)", "1"},
        {R"(<voicemsg voicelength="1001"/>)", "2"},
        {R"(<voicemsg voicelength="0"/>)", "0"},
        {R"(<voicemsg voicelength="0.4"/>)", "1"},
        {R"(<voicemsg voicelength="2.5e3"/>)", "3"},
        {R"(<voicemsg voicelength="-4000"/>)", "0"},
        {R"(<voicemsg voicelength="nan"/>)", "0"},
        {R"(<voicemsg voicelength="1e400"/>)", "0"},
        {R"(<voicemsg length="1500"/>)", "0"},
        // Lengths that no number of the machine holds.
        {R"(<voicemsg voicelength="99999999999999999999999"/>)", "100000000000000000000"},
        {R"(<voicemsg voicelength="18446744073709551616000"/>)", "18446744073709551616"},
        {R"(<voicemsg voicelength="1e300"/>)", "1" + QString(297, u'0')},
    };
    for (const auto &[xml, seconds] : lengths)
        EXPECT_EQ(voiceSeconds(message(34, xml)), seconds) << xml;
}

TEST_F(ChatRoomFixture, DecodesEveryTypeWithItsSenderAndSide)
{
    struct Case {
        const char *name;
        bool inRoom;
        std::int32_t des;
        std::int32_t type;
        std::string raw;
        BubbleKind kind;
        QString text;
        QString sender;
    };
    const QString notFound = T("未找到ID");
    const std::string transfer = "<msg><appmsg><title>微信转账</title><type>2000</type><wcpayinfo><feedesc>￥12.50"
                                 "</feedesc><receivertitle>收到转账</receivertitle></wcpayinfo></appmsg></msg>";
    const Case cases[] = {
        {"room text", true, 1, 1, "wxid_alice:\n大家好", BubbleKind::Text, "大家好", "Alice"},
        {"one-to-one text keeps its prefix", false, 1, 1, "wxid_alice:\n大家好", BubbleKind::Text,
         "wxid_alice:\n大家好", ""},
        {"sent in a room", true, 0, 1, "出发了", BubbleKind::Text, "出发了", ""},
        {"unknown member", true, 1, 1, "wxid_nobody:\n我是新来的", BubbleKind::Text, "我是新来的", "wxid_nobody"},
        {"no sender id", true, 1, 1, "没有前缀", BubbleKind::Text, "没有前缀", notFound},
        {"full-text index row", true, 1, -1, "索引里的", BubbleKind::Text, "索引里的", ""},
        {"location", true, 1, 48, "wxid_alice:\n<msg><location x=\"1\"/></msg>", BubbleKind::Text, T("【位置】"),
         "Alice"},
        {"card", false, 1, 42, "<msg/>", BubbleKind::Text, T("【个人名片】"), ""},
        {"link title", true, 1, 49, "wxid_alice:\n<msg><appmsg><title>游记</title></appmsg></msg>", BubbleKind::Text,
         "【游记】", "Alice"},
        {"link whose XML holds a colon and a line break, sender in the XML", true, 1, 49,
         "<msg><appmsg><title>注意:\n明天</title></appmsg><fromusername>wxid_alice</fromusername></msg>",
         BubbleKind::Text, "【注意:\n明天】", "Alice"},
        {"link without title", true, 1, 49, "wxid_alice:\n<msg><appmsg><title></title></appmsg></msg>",
         BubbleKind::Text, T("【链接】"), "Alice"},
        {"broken link", true, 1, 49, "wxid_alice:\n<msg><appmsg>", BubbleKind::Text, T("【链接】"), "Alice"},
        {"bill", true, 1, 49, "wxid_alice:\n<msg><appmsg><type>2001</type><thumburl>x.png</thumburl></appmsg></msg>",
         BubbleKind::Text, T("【活动账单】"), "Alice"},
        {"red packet", true, 1, 49,
         "wxid_alice:\n<msg><appmsg><type>2001</type><thumburl>https://h/hongbao/1800/hb.png</thumburl>"
         "<title>恭喜发财</title></appmsg></msg>",
         BubbleKind::RedPacket, "", "Alice"},
        {"transfer", true, 1, 49, "wxid_alice:\n" + transfer, BubbleKind::Transfer, "", "Alice"},
        {"pat", true, 1, 49,
         "<msg><appmsg><patMsg><x/></patMsg><templete>\"${wxid_alice}\" 拍了拍 \"${wxid_owner}\" ${wxid_gone}"
         "</templete></appmsg></msg>",
         BubbleKind::System, "\"Alice\" 拍了拍 \"Me\" wxid_gone", ""},
        {"system text loses its tags", true, 1, 10000, "<a href=\"weixin://x\">Alice</a>加入了群聊", BubbleKind::System,
         "Alice加入了群聊", ""},
        {"revoke", true, 1, 10002,
         "wxid_alice:\n<sysmsg><editrevokecontent><text>你撤回了一条消息</text><revokecontent>重新编辑"
         "</revokecontent></editrevokecontent></sysmsg>",
         BubbleKind::System, "【你撤回了一条消息】 重新编辑", ""},
        {"template without template", true, 1, 10002, "<sysmsg><other/></sysmsg>", BubbleKind::System, "", ""},
        {"broken system XML falls back to tag stripping", true, 1, 10002, "<b>Bob</b> 好 <i>", BubbleKind::System,
         "Bob 好 ", ""},
        {"JSON system message", true, 1, 64, "x:{\"msgContent\":\"语音通话已结束\"}", BubbleKind::System,
         "语音通话已结束", ""},
        {"JSON without the key", true, 1, 64, "{\"other\":1}", BubbleKind::System, "", ""},
        {"mail", false, 1, 35, "<msg><pushmail><subject>账单</subject></pushmail></msg>", BubbleKind::Text, "【账单】",
         ""},
        {"mail without subject", false, 1, 35, "<msg/>", BubbleKind::Text, T("【QQ邮箱提醒消息】"), ""},
        {"mass send", false, 1, 20000, "<msg><masssendmsg>节日快乐</masssendmsg></msg>", BubbleKind::Text,
         "【节日快乐】", ""},
        {"unknown type", true, 1, 999, "wxid_alice:\n?", BubbleKind::Text,
         T("【未识别的消息格式%1，后继版本将提供支持】").arg("(999)"), "Alice"},
        {"picture", true, 1, 3, "wxid_alice:\n<msg><img/></msg>", BubbleKind::Picture, "", "Alice"},
        {"video names its sender in the XML", true, 1, 43, "<msg><videomsg fromusername=\"wxid_alice\"/></msg>",
         BubbleKind::Video, "", "Alice"},
        {"voice", true, 1, 34, "wxid_alice:\n<msg><voicemsg/></msg>", BubbleKind::Voice, "", "Alice"},
        {"emoji", true, 1, 47, "wxid_alice:\n<msg><emoji/></msg>", BubbleKind::Emoji, "", "Alice"},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const ChatMessageText row =
            describeChatMessage(message(test.type, test.raw, test.des), test.inRoom ? *room : *bob);
        EXPECT_EQ(row.kind, test.kind);
        EXPECT_EQ(row.text, test.text);
        EXPECT_EQ(row.senderName, test.sender);
        EXPECT_EQ(row.incoming, test.des != 0);
    }

    const ChatMessageText money = describeChatMessage(message(49, "wxid_alice:\n" + transfer), *room);
    EXPECT_EQ(money.amount, QStringLiteral("12.50"));
    EXPECT_EQ(money.title, QStringLiteral("微信转账"));
    EXPECT_EQ(money.receiverTitle, QStringLiteral("收到转账"));
}

TEST_F(ChatRoomFixture, ChoosesTheHeadPictureByDirection)
{
    EXPECT_EQ(describeChatMessage(message(1, "wxid_alice:\nhi"), *room).headContact, &alice->contact);
    EXPECT_EQ(describeChatMessage(message(1, "hi", 0), *room).headContact, &account.self);
    EXPECT_EQ(describeChatMessage(message(1, "hi"), *bob).headContact, &bob->contact);
    const ChatMessageText indexRow = describeChatMessage(message(-1, "hi"), *bob);
    EXPECT_EQ(indexRow.headContact, nullptr);
    EXPECT_TRUE(indexRow.shownDeleted);

    WxChatMsg deleted = message(1, "gone");
    deleted.deleted = true;
    EXPECT_TRUE(describeChatMessage(deleted, *bob).shownDeleted);
    EXPECT_FALSE(describeChatMessage(message(1, "kept"), *bob).shownDeleted);
}

TEST_F(ChatRoomFixture, ShowsTheRawFormWhenAsked)
{
    const ChatMessageText row = describeChatMessage(message(48, "wxid_alice:\n<location/>"), *room, true);
    EXPECT_EQ(row.kind, BubbleKind::Text);
    EXPECT_EQ(row.text, QStringLiteral("[TYPE=48]\n<location/>"));
    EXPECT_EQ(row.senderName, QStringLiteral("Alice"));
}

TEST_F(ChatRoomFixture, AHostileNameIsInsertedOnceAndLiterally)
{
    alice->contact.nickname = QStringLiteral("${wxid_owner}<img src=\"file:///etc/passwd\">");
    const ChatMessageText row = describeChatMessage(
        message(49, "<msg><appmsg><patMsg/><templete>${wxid_alice} 拍了拍 ${wxid_owner}</templete></appmsg></msg>"),
        *room);
    EXPECT_EQ(row.text, QStringLiteral("${wxid_owner}<img src=\"file:///etc/passwd\"> 拍了拍 Me"));
}
