#include "recovery/ui/chat/messages/chat_bubble_record.h"
#include "recovery/ui/chat/messages/wx_chat_infinite_list.h"
#include "recovery/ui/chat/messages/wx_chat_item_widget.h"
#include "recovery/ui/chat/messages/wx_chat_model.h"
#include "recovery/wechat/records/wx_account_map.h"
#include "recovery/wechat/records/wx_session.h"
#include "tests/recovery/ui/chat/scanned_chats.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

class MessageList : public ScannedChats
{
protected:
    MessageList()
    {
        list.setFrameShape(QFrame::NoFrame);
        list.resize(600, 600);
        list.show();
    }

    /// Every message of the conversation under the filter, in order.
    static std::vector<WxChatMsg> allMessages(WxSession &session, int filter)
    {
        const auto *page = session.queryPage(filter, 100000, 0);
        return page ? *page : std::vector<WxChatMsg>{};
    }

    std::vector<const WxChatItemWidget *> rows()
    {
        std::vector<const WxChatItemWidget *> shown;
        for (int row = 0; row < list.count(); ++row)
            if (auto *widget = dynamic_cast<const WxChatItemWidget *>(list.itemWidget(list.item(row))))
                shown.push_back(widget);
        return shown;
    }

    WxChatInfiniteList list;
};

} // namespace

TEST_F(MessageList, OpensOnTheLastPageWithASeparatorFromSixtyOneSeconds)
{
    WxSession &alice = session("wxid_alice");
    const std::vector<WxChatMsg> messages = allMessages(alice, 1);
    ASSERT_GT(messages.size(), 10u);
    alice.msgIndex.cachedPageIndex = INT_MAX;
    list.loadSession(&alice, 1);
    list.waitForLoaders();

    int expectedSeparators = 1;
    for (size_t index = 1; index < messages.size(); ++index)
        expectedSeparators += messages[index].CreateTime - messages[index - 1].CreateTime >= WxChatModel::separatorGap;
    ASSERT_EQ(list.pageCount(), 1);
    const auto shown = rows();
    ASSERT_EQ(shown.size(), messages.size() + expectedSeparators);
    EXPECT_EQ(shown.front()->kind(), BubbleKind::Time);
    int index = 0;
    for (const WxChatItemWidget *row : shown) {
        if (row->kind() != BubbleKind::Time) {
            EXPECT_TRUE(row->listIndex(index++));
        }
    }
    EXPECT_EQ(index, static_cast<int>(messages.size()));
}

TEST_F(MessageList, FitsPicturesIntoABubbleAndHalfTheListWithoutOverflow)
{
    const ChatBubbleStyle &style = list.bubbleStyle();
    EXPECT_EQ(style.contentWidth, 597);
    EXPECT_EQ(style.leftBubbleX, ChatBubbleStyle::sideMargin + style.headSize + ChatBubbleStyle::headGap);
    EXPECT_EQ(style.maximumContentWidth, 597 - (8 + style.headSize + 12 + 20 + style.headSize));
    EXPECT_EQ(style.rightBubbleEdge, 597 - 8 - style.headSize - 12);

    WxChatItemWidget row(&list, &style);
    const int widest = style.maximumContentWidth;
    const int highest = list.height() / 2;
    EXPECT_EQ(row.fitSize({1000, 500}), QSize(widest, 500 * widest / 1000));
    EXPECT_EQ(row.fitSize({300, 900}), QSize(300 * highest / 900, highest));
    EXPECT_EQ(row.fitSize({40, 40}), QSize(40, 40));
    const QSize huge = row.fitSize({INT_MAX, INT_MAX});
    EXPECT_EQ(huge, QSize(std::min(widest, highest), std::min(widest, highest)));
}

TEST_F(MessageList, ShowsNothingAfterItsConversationIsReleased)
{
    WxSession &alice = session("wxid_alice");
    list.loadSession(&alice, 1);
    list.waitForLoaders();
    ASSERT_GT(list.count(), 0);
    const int generation = list.generation();
    list.releaseSession();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.session(), nullptr);
    EXPECT_EQ(list.pageCount(), 0);
    EXPECT_NE(list.generation(), generation);
    list.gotoPage(1);
    EXPECT_EQ(list.count(), 0);
}
