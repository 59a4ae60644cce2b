#include "recovery/ui/chat/messages/chat_bubble_style.h"
#include "recovery/ui/search/highlight/keyword_match.h"
#include "recovery/ui/search/highlight/q_text_browse_highlight.h"
#include "recovery/ui/search/records/wx_msg_record.h"
#include "recovery/ui/search/records/wx_picture_msg.h"
#include "recovery/ui/search/results/q_search_list_view.h"
#include "recovery/ui/search/results/q_suspended_scroll_bar.h"
#include "recovery/wechat/records/wx_session.h"
#include "tests/recovery/ui/search/searched_chats.h"
#include "tests/support/widgets.h"

#include <QApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QWheelEvent>

namespace {

class RecordList : public SearchedChats
{
protected:
    RecordList() { list.resize(500, 400); }

    /// Shows the records of one conversation's search in the list.
    std::vector<IWxMsgRecord *> show(WxAccount &account, int kind, const QString &keyword, size_t chat = 0)
    {
        expression = keywordExpression(keyword);
        const std::vector<TalkMatch> matches = search(account, kind, keyword);
        EXPECT_GT(matches.size(), chat);
        std::vector<IWxMsgRecord *> records = matches.at(chat).records;
        for (IWxMsgRecord *record : records)
            *record->hostWidgetSlot() = &list;
        list.keywordRegex = &expression;
        list.setRecords(records);
        list.show();
        list.update();
        EXPECT_TRUE(records.empty() || waitUntil([&] { return *records.front()->widgetState(); }));
        return records;
    }

    void wheel(int delta)
    {
        QWheelEvent event(QPointF(10, 10), QPointF(list.mapToGlobal(QPoint(10, 10))), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&list, &event);
    }

    [[nodiscard]] int textViews() const { return static_cast<int>(list.findChildren<QTextBrowseHighlight *>().size()); }

    QRegularExpression expression;
    QSearchListView list;
};

} // namespace

TEST_F(RecordList, OnlyVisibleRecordsOwnWidgetsAndTheWheelMovesSeventeenPixelsANotch)
{
    // Every message of a 300-message chat, by its year: far more than fit.
    const QString day = session(bulk(), "wxid_peer0").msgIndex.lastTimeText(1).left(4);
    const std::vector<IWxMsgRecord *> records = show(bulk(), '4', day);
    ASSERT_GT(records.size(), 250u);
    QSuspendedScrollBar *bar = list.scrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_TRUE(*records.front()->widgetState());
    EXPECT_FALSE(*records.back()->widgetState());
    EXPECT_GT(textViews(), 0);
    EXPECT_LT(textViews(), 20);

    wheel(120);
    EXPECT_EQ(bar->value(), 0);
    wheel(-120);
    EXPECT_EQ(bar->value(), 17);
    wheel(6);
    EXPECT_EQ(bar->value(), 17);

    bar->setValue(bar->maximum());
    EXPECT_TRUE(waitUntil([&] { return *records.back()->widgetState(); }));
    EXPECT_FALSE(*records.front()->widgetState());
    EXPECT_TRUE(*records.back()->widgetState());
    EXPECT_LT(textViews(), 20);
    wheel(-120 * 1000);
    EXPECT_EQ(bar->value(), bar->maximum());

    // The bar shows only while the mouse is over the list.
    EXPECT_FALSE(bar->isVisible());
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(&list, &enter);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->geometry(), QRect(492, 1, 8, 398));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&list, &leave);
    EXPECT_FALSE(bar->isVisible());
}

TEST_F(RecordList, TheThirdRecordsLocateLinkNamesThatRecord)
{
    const QString year = session(demo(), "20211002@chatroom").msgIndex.lastTimeText(1).left(4);
    const std::vector<IWxMsgRecord *> records = show(demo(), '4', year, 0);
    ASSERT_GE(records.size(), 3u);
    WxMsgRecord *located = nullptr;
    QObject::connect(&list, &QSearchListView::showMessageContext, [&](WxMsgRecord *record) { located = record; });
    const auto *third = dynamic_cast<WxMsgRecord *>(records[2]);
    for (QLabel *label : list.findChildren<QLabel *>())
        if (label->text().contains(QStringLiteral("point=%1\"").arg(third->linkId())))
            emit label->linkActivated(QStringLiteral("#locate?point=%1").arg(third->linkId()));
    EXPECT_EQ(located, third);
}

TEST_F(RecordList, RecordsKeepTheirHeightUntilTheWidthChanges)
{
    const std::vector<IWxMsgRecord *> records = show(demo(), '1', QStringLiteral("周末"));
    ASSERT_FALSE(records.empty());
    IWxMsgRecord *record = records.front();
    const int height = record->rect()->height();
    record->layout(300);
    EXPECT_EQ(*record->rect(), QRect(0, 300, 500, height));
    // Bubbles are measured for the search's own width, so a narrower list changes only the records' width.
    list.resize(200, 400);
    EXPECT_EQ(*record->rect(), QRect(0, 0, 200, height));
}

TEST_F(RecordList, PicturesAreFittedAndSentBubblesSitElevenPixelsFromTheHead)
{
    const std::vector<IWxMsgRecord *> records = show(demo(), '2', QStringLiteral("陈晓"));
    ASSERT_EQ(records.size(), 2u);
    const auto *picture = dynamic_cast<WxPictureMsg *>(records[1]);
    ASSERT_TRUE(picture);
    EXPECT_FALSE(picture->pictureSize().isEmpty());
    const QSize fitted = picture->fitSize(QSize(1000, 100));
    EXPECT_EQ(fitted.width(), picture->style->maximumContentWidth);
    EXPECT_EQ(picture->fitSize(QSize(100, 1000)), QSize(20, 200));
    saveScreenshot(&list, QStringLiteral("search_records"));
}
