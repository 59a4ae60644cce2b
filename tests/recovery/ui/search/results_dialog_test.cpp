#include "recovery/ui/chat/messages/wx_chat_infinite_list.h"
#include "recovery/ui/chat/messages/wx_chat_item_widget.h"
#include "recovery/ui/search/highlight/keyword_match.h"
#include "recovery/ui/search/records/wx_msg_record.h"
#include "recovery/ui/search/results/q_search_browse_dlg.h"
#include "recovery/ui/search/results/q_search_list_view.h"
#include "recovery/ui/search/results/q_wx_msg_context_view.h"
#include "recovery/ui/search/results/q_wx_talks_list_view.h"
#include "recovery/ui/search/results/wx_talk_item.h"
#include "recovery/wechat/records/wx_account.h"
#include "recovery/wechat/records/wx_session.h"
#include "tests/recovery/ui/search/searched_chats.h"
#include "tests/support/widgets.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

#include <algorithm>
#include <climits>

namespace {

class ResultsDialog : public SearchedChats
{
protected:
    /// A results dialog of a search, shown at its form's size; it owns the records.
    QSearchBrowseDlg &open(WxAccount &account, int kind, const QString &keyword)
    {
        expression = keywordExpression(keyword);
        const std::vector<TalkMatch> matches = search(account, kind, keyword);
        EXPECT_FALSE(matches.empty());
        release(matches);
        dialog = std::make_unique<QSearchBrowseDlg>(&account, &expression, &matches);
        dialog->show();
        EXPECT_TRUE(waitUntil([this] { return dialog->talkList()->height() > 100; }));
        // The records get their widgets, the locate links among them, once they are painted.
        const std::vector<IWxMsgRecord *> &shown = dialog->recordList()->records();
        if (dialog->recordList()->isVisible() && !shown.empty()) {
            dialog->recordList()->update();
            EXPECT_TRUE(waitUntil([&] { return *shown.front()->widgetState(); }));
        }
        return *dialog;
    }

    /// Name and number of matched records of each row.
    [[nodiscard]] std::map<QString, int> counts() const
    {
        std::map<QString, int> byName;
        for (const auto &[name, count] : rows())
            byName[name] = count;
        return byName;
    }

    /// Name and number of matched records of each row, top to bottom.
    [[nodiscard]] std::vector<std::pair<QString, int>> rows() const
    {
        std::vector<std::pair<QString, int>> shown;
        for (int row = 0; row < dialog->talkList()->count(); ++row) {
            const WxTalkItem *item = dialog->talkList()->itemAt(row);
            shown.emplace_back(item->name(), static_cast<int>(item->records.size()));
        }
        return shown;
    }

    void choose(const char *combo, int index) const
    {
        child<QComboBox>(dialog.get(), QString::fromLatin1(combo))->setCurrentIndex(index);
    }

    /// Follows the locate link of a shown record.
    void locate(const WxMsgRecord *record) const
    {
        for (QLabel *label : dialog->recordList()->findChildren<QLabel *>()) {
            const QRegularExpressionMatch link =
                QRegularExpression(QStringLiteral("href=\"([^\"]+)\"")).match(label->text());
            if (link.hasMatch() && link.captured(1).endsWith(QString::number(record->linkId()))) {
                emit label->linkActivated(link.captured(1));
                return;
            }
        }
        ADD_FAILURE() << "The record shows no locate link";
    }

    /// Whether the chat list shows the message at that position of its conversation.
    [[nodiscard]] bool chatShows(int position) const
    {
        WxChatInfiniteList *list = dialog->chatList();
        for (int row = 0; row < list->count(); ++row) {
            const auto *widget = dynamic_cast<const WxChatItemWidget *>(list->itemWidget(list->item(row)));
            if (widget && widget->listIndex(position))
                return true;
        }
        return false;
    }

    QRegularExpression expression;
    std::unique_ptr<QSearchBrowseDlg> dialog;
};

WxMsgRecord *recordOf(const WxTalkItem *row, size_t index)
{
    return dynamic_cast<WxMsgRecord *>(row->records.at(index));
}

} // namespace

TEST_F(ResultsDialog, LocateOpensTheChatAtAMiddlePageAndReturnBringsTheRecordsBack)
{
    const WxMsgIndex &other = session(bulk(), "wxid_peer1").msgIndex;
    const int otherPage = other.cachedPageIndex;
    QSearchBrowseDlg &shown = open(bulk(), '1', QStringLiteral("第250条"));
    ASSERT_EQ(rows().size(), 2u);
    const WxMsgRecord *record = recordOf(shown.talkList()->itemAt(0), 0);
    EXPECT_EQ(shown.recordList()->records().size(), 1u);

    shown.recordList()->on_locationClicked(QStringLiteral("#locate?point=99999999"));
    EXPECT_FALSE(shown.chatList()->isVisible());

    locate(record);
    EXPECT_TRUE(shown.chatList()->isVisible());
    EXPECT_FALSE(shown.recordList()->isVisible());
    EXPECT_EQ(shown.chatList()->session(), record->session);
    EXPECT_GT(shown.chatList()->pageCount(), shown.chatList()->currentPage());
    EXPECT_GT(shown.chatList()->currentPage(), 1);
    EXPECT_TRUE(chatShows(record->indexInTalk));

    click(child<QPushButton>(&shown, QStringLiteral("btnReturn")));
    EXPECT_TRUE(shown.recordList()->isVisible());
    EXPECT_FALSE(shown.chatList()->isVisible());
    EXPECT_EQ(shown.recordList()->records().front(), record);

    // Closing while the chat may still load or download pictures, then the chat not opened keeps its page.
    locate(record);
    dialog.reset();
    EXPECT_EQ(other.cachedPageIndex, otherPage);
}

TEST_F(ResultsDialog, StateTypeAndSortChangeRowsAndCounts)
{
    open(demo(), '1', QStringLiteral("到"));
    const QString mom = QStringLiteral("妈妈");
    const QString colleague = QStringLiteral("张伟（市场部）");
    const QString weather = QStringLiteral("城市天气");
    EXPECT_EQ(counts(), (std::map<QString, int>{{mom, 3}, {colleague, 2}, {weather, 1}}));

    choose("cbFilterDel", 1);
    EXPECT_EQ(counts(), (std::map<QString, int>{{mom, 1}}));
    EXPECT_EQ(dialog->recordList()->records().size(), 1u);
    choose("cbFilterDel", 2);
    EXPECT_EQ(counts(), (std::map<QString, int>{{mom, 2}, {colleague, 2}, {weather, 1}}));

    // No chat room among them: no row, and the right side keeps what it showed.
    const std::vector<IWxMsgRecord *> before = dialog->recordList()->records();
    choose("cbFilterType", 2);
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(dialog->recordList()->records(), before);
    choose("cbFilterType", 3);
    EXPECT_EQ(counts(), (std::map<QString, int>{{weather, 1}}));

    choose("cbFilterType", 0);
    choose("cbFilterDel", 0);
    choose("cbSortTime", 2);
    EXPECT_EQ(rows(), (std::vector<std::pair<QString, int>>{{mom, 3}, {colleague, 2}, {weather, 1}}));
    const auto row = [this](int index) -> const WxTalkItem & { return *dialog->talkList()->itemAt(index); };
    EXPECT_TRUE(compareTalkCounts(row(0), row(1)));
    EXPECT_FALSE(compareTalkCounts(row(1), row(0)));
    EXPECT_FALSE(compareTalkCounts(row(0), row(0)));
    choose("cbSortTime", 1);
    ASSERT_EQ(rows().size(), 3u);
    EXPECT_EQ(rows().front().first, weather);
    EXPECT_TRUE(compareTalkNames(row(0), row(1)));
    EXPECT_FALSE(compareTalkNames(row(1), row(0)));
}

TEST_F(ResultsDialog, RowsFoundByNameSurviveSortsAndOpenTheirChat)
{
    QSearchBrowseDlg &shown = open(demo(), '2', QStringLiteral("张伟"));
    const auto byName = [this] {
        std::map<QString, int> counts;
        for (const auto &[name, count] : rows())
            counts[name] = count;
        return counts;
    };
    const std::map<QString, int> expected{{QStringLiteral("周末爬山群"), 2}, {QStringLiteral("张伟（市场部）"), 0}};
    EXPECT_EQ(byName(), expected);
    for (const int sort : {1, 2, 0}) {
        choose("cbSortTime", sort);
        EXPECT_EQ(byName(), expected) << "sort " << sort;
    }
    // Under the latest-message order, the chat whose last message is later comes first.
    const WxTalkItem *first = shown.talkList()->itemAt(0);
    const WxTalkItem *second = shown.talkList()->itemAt(1);
    EXPECT_GE(first->session()->msgIndex.lastTimeText(1), second->session()->msgIndex.lastTimeText(1));

    const int nameOnly = first->records.empty() ? 0 : 1;
    shown.talkList()->select(nameOnly);
    EXPECT_TRUE(shown.chatList()->isVisible());
    EXPECT_EQ(shown.chatList()->session(), &session(demo(), "wxid_zhangwei"));
    EXPECT_TRUE(chatShows(0));

    choose("cbFilterDel", 2);
    EXPECT_EQ(rows(), (std::vector<std::pair<QString, int>>{{QStringLiteral("周末爬山群"), 2}}));
}

TEST_F(ResultsDialog, TheTimeSortPutsTheChatWithTheLatestMessageFirst)
{
    const QString year = session(demo(), "wxid_mom").msgIndex.lastTimeText(1).left(4);
    const auto lastTimes = [](const std::vector<WxSession *> &sessions) {
        std::vector<QString> times;
        for (const WxSession *chat : sessions)
            times.push_back(chat->msgIndex.lastTimeText(1));
        return times;
    };
    std::vector<WxSession *> found;
    for (const TalkMatch &match : search(demo(), '4', year))
        found.push_back(match.session);
    ASSERT_GE(found.size(), 3u);
    const std::vector<QString> searchOrder = lastTimes(found);
    ASSERT_FALSE(std::is_sorted(searchOrder.rbegin(), searchOrder.rend()))
        << "the search's own order would hide a missing sort";

    QSearchBrowseDlg &shown = open(demo(), '4', year);
    choose("cbSortTime", 1);
    choose("cbSortTime", 0);
    std::vector<WxSession *> sorted;
    for (int row = 0; row < shown.talkList()->count(); ++row)
        sorted.push_back(shown.talkList()->itemAt(row)->session());
    ASSERT_EQ(sorted.size(), found.size());
    const std::vector<QString> times = lastTimes(sorted);
    EXPECT_TRUE(std::is_sorted(times.rbegin(), times.rend()));
}

TEST_F(ResultsDialog, TitlesTheOwnersResultsAndOpensOnTheChatOfANameOnlyMatch)
{
    demo().self.nickname = QStringLiteral("<b>林小满</b>");
    demo().self.clearDisplayNameCache();
    QSearchBrowseDlg &shown = open(demo(), '3', QStringLiteral("爬山"));
    const QLabel *title = child<QLabel>(&shown, QStringLiteral("lblPageTitle"));
    EXPECT_EQ(title->text(), QStringLiteral("<b>林小满</b>消息搜索结果"));
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_EQ(rows(), (std::vector<std::pair<QString, int>>{{QStringLiteral("周末爬山群"), 0}}));
    EXPECT_TRUE(shown.chatList()->isVisible());
    EXPECT_TRUE(chatShows(0));
}

TEST_F(ResultsDialog, ContextViewLinkSitsAtTheTopRightAndReturnsToTheRecords)
{
    QSearchBrowseDlg &shown = open(demo(), '1', QStringLiteral("周末"));
    locate(recordOf(shown.talkList()->itemAt(0), 0));
    ASSERT_TRUE(shown.chatList()->isVisible());

    QWidget window;
    window.setGeometry(100, 200, 600, 400);
    QWxMsgContextView view(&window, &shown);
    view.setGeometry(0, 0, 600, 400);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return view.mapToGlobal(QPoint(0, 0)) == QPoint(100, 200); }));
    view.placeReturnLink();
    EXPECT_EQ(view.returnLink()->geometry(), QRect(588, 210, 87, 24));
    EXPECT_TRUE(view.returnLink()->isVisible());
    saveScreenshot(view.returnLink(), QStringLiteral("search_context_link"));
    saveScreenshot(&shown, QStringLiteral("search_results_chat"));

    emit view.returnLink()->linkActivated(QStringLiteral("#return"));
    EXPECT_TRUE(shown.recordList()->isVisible());
    EXPECT_FALSE(shown.chatList()->isVisible());

    view.hide();
    EXPECT_FALSE(view.returnLink()->isVisible());
    view.show();
    EXPECT_FALSE(view.returnLink()->isVisible());
}

TEST_F(ResultsDialog, Screenshot)
{
    QSearchBrowseDlg &shown = open(demo(), '0', QStringLiteral("周"));
    saveScreenshot(&shown, QStringLiteral("search_results"));
    EXPECT_FALSE(rows().empty());
}

TEST_F(ResultsDialog, EveryEntryOfTheOpenBoxesShowsItsTextTheCurrentOneToo)
{
    QSearchBrowseDlg &shown = open(demo(), '1', QStringLiteral("到"));
    for (const char *name : {"cbFilterType", "cbFilterDel", "cbSortTime"}) {
        auto *box = child<QComboBox>(&shown, name);
        box->setCurrentIndex(1);
        box->showPopup();
        ASSERT_TRUE(waitUntil([box] { return box->view()->isVisible(); })) << name;
        QCoreApplication::processEvents();
        QWidget *entries = box->view()->viewport();
        const QImage picture = entries->grab().toImage().scaled(entries->size());
        for (int row = 0; row < box->count(); ++row) {
            // Inside the entry's edges, where only its text may be dark.
            const QRect entry = box->view()->visualRect(box->model()->index(row, 0)).adjusted(3, 3, -3, -3) &
                                picture.rect().adjusted(3, 0, -3, 0);
            int inked = 0;
            for (int y = entry.top(); y <= entry.bottom(); ++y)
                for (int x = entry.left(); x <= entry.right(); ++x)
                    inked += qGray(picture.pixel(x, y)) < 128 ? 1 : 0;
            EXPECT_GT(inked, 20) << name << " row " << row;
        }
        box->hidePopup();
        box->setCurrentIndex(0);
    }
}
