#include "recovery/ui/chat/messages/wx_chat_infinite_list.h"
#include "recovery/ui/search/browse/chat_list_styling.h"
#include "tests/support/widgets.h"

namespace {

const QString grey = QStringLiteral("px solid rgb(209, 209, 209);");

QString frame(const QString &name, int top, int bottom, int left, int right)
{
    return " #" + name + "{border-top:" + QString::number(top) + grey + "border-bottom:" + QString::number(bottom) +
           grey + "border-left:" + QString::number(left) + grey + "border-right:" + QString::number(right) + grey +
           "} ";
}

} // namespace

TEST(ChatListStyling, FramesNameTheWidgetAndEachSide)
{
    QWidget friends;
    friends.setObjectName(QStringLiteral("listFriends"));
    EXPECT_EQ(borderStyleSheet(&friends, 1, 0, 1, 0), frame("listFriends", 1, 0, 1, 0));

    friends.setStyleSheet(QStringLiteral("QWidget{color:red;}"));
    applyBorderStyle(&friends, 1, 1, 1, 0);
    EXPECT_EQ(friends.styleSheet(), "QWidget{color:red;}" + frame("listFriends", 1, 1, 1, 0));

    // Without an object name the rule selects nothing.
    QWidget nameless;
    EXPECT_TRUE(borderStyleSheet(&nameless, 1, 1, 1, 1).startsWith(" #{"));
}

TEST(ChatListStyling, MessageListsOfTheBrowsePageAndOfTheResultsDifferInTheirBottomEdge)
{
    const QString itemRules =
        QStringLiteral(" #listWxMsg{outline:0px;} #listWxMsg::Item:hover{background-color:rgba(0, 0, 0, 0)}");
    const struct {
        int mode;
        bool showOriginal;
        QString frame;
    } cases[] = {{1, false, frame("listWxMsg", 1, 0, 1, 1)}, {2, true, frame("listWxMsg", 1, 1, 1, 1)}};
    for (const auto &c : cases) {
        WxChatInfiniteList list;
        list.setObjectName(QStringLiteral("listWxMsg"));
        setupChatMessageList(&list, c.mode, c.showOriginal);
        EXPECT_TRUE(list.styleSheet().endsWith(itemRules + c.frame)) << list.styleSheet().toStdString();
        EXPECT_EQ(list.verticalScrollMode(), QAbstractItemView::ScrollPerPixel);
        EXPECT_EQ(list.contextMenuPolicy(), Qt::CustomContextMenu);
        EXPECT_EQ(list.bubbleStyle().showOriginal, c.showOriginal);
    }
}
