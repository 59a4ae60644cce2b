#include "recovery/ui/search/engine/q_search_entrance.h"
#include "recovery/ui/search/popup/q_history_text_browser.h"
#include "recovery/ui/search/popup/search_dlg.h"
#include "recovery/ui/search/results/q_search_browse_dlg.h"
#include "recovery/ui/search/results/q_wx_talks_list_view.h"
#include "recovery/wechat/records/wx_account.h"
#include "tests/recovery/ui/search/searched_chats.h"
#include "tests/support/widgets.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QUrl>

namespace {

class SearchPopup : public SearchedChats
{
protected:
    SearchPopup() { QHistoryTextBrowser::clearHistory(); }
    ~SearchPopup() override { QHistoryTextBrowser::clearHistory(); }

    /// Types a keyword on a tab of the popup and presses its search button.
    static void searchFor(SearchDlg &popup, int tab, const QString &keyword)
    {
        child<QTabWidget>(&popup, QStringLiteral("tabWidgetSearchType"))->setCurrentIndex(tab);
        child<QLineEdit>(&popup, QStringLiteral("lineEditSearch"))->setText(keyword);
        child<QPushButton>(&popup, QStringLiteral("searchButton"))->click();
    }

    static std::vector<QString> historyTexts()
    {
        std::vector<QString> texts;
        for (const SearchRequest &request : QHistoryTextBrowser::history())
            texts.push_back(request.text);
        return texts;
    }
};

} // namespace

TEST_F(SearchPopup, AcceptsATrimmedKeywordOfItsTabAndRefusesBlankOrLongInput)
{
    SearchDlg popup;
    auto *edit = child<QLineEdit>(&popup, QStringLiteral("lineEditSearch"));
    edit->setText(QString(19, u'a') + QString::fromUtf8("\xF0\x9F\x98\x80"));
    EXPECT_EQ(edit->text(), QString(19, u'a'));

    QStringList refusals;
    ModalResponder boxes("QMessageBox", [&](QWidget *box) {
        refusals << static_cast<QMessageBox *>(box)->text();
        static_cast<QMessageBox *>(box)->accept();
    });
    searchFor(popup, 1, QStringLiteral("   "));
    EXPECT_EQ(refusals, QStringList{QStringLiteral("search string is empty.")});
    EXPECT_NE(popup.result(), QDialog::Accepted);
    EXPECT_TRUE(historyTexts().empty());

    searchFor(popup, 3, QStringLiteral("  爬山 "));
    EXPECT_EQ(popup.result(), QDialog::Accepted);
    EXPECT_EQ(popup.request.kind, '3');
    EXPECT_EQ(popup.request.text, QStringLiteral("爬山"));
    EXPECT_EQ(child<QLineEdit>(&popup, QStringLiteral("lineEditSearch"))->placeholderText(),
              QStringLiteral("请输入要查找的群聊名称"));
}

TEST_F(SearchPopup, EnterInTheKeywordSearches)
{
    SearchDlg popup;
    popup.show();
    child<QTabWidget>(&popup, QStringLiteral("tabWidgetSearchType"))->setCurrentIndex(4);
    auto *edit = child<QLineEdit>(&popup, QStringLiteral("lineEditSearch"));
    edit->setText(QStringLiteral("2023"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(popup.result(), QDialog::Accepted);
    EXPECT_EQ(popup.request.kind, '4');
    EXPECT_EQ(popup.request.text, QStringLiteral("2023"));
    EXPECT_EQ(historyTexts(), std::vector<QString>{QStringLiteral("2023")});
}

TEST_F(SearchPopup, HistoryIsNewestFirstKeepsFiftyAndALinkRerunsItsOwnKind)
{
    for (int n = 0; n < 51; ++n) {
        SearchDlg popup;
        searchFor(popup, n % 5, QString::number(n % 50));
    }
    const std::vector<QString> texts = historyTexts();
    ASSERT_EQ(texts.size(), 50u);
    EXPECT_EQ(texts.front(), QStringLiteral("0"));
    EXPECT_EQ(texts[1], QStringLiteral("49"));
    EXPECT_EQ(texts.back(), QStringLiteral("1"));

    const SearchRequest older = QHistoryTextBrowser::history()[10];
    SearchDlg popup;
    auto *view = child<QHistoryTextBrowser>(&popup, QStringLiteral("textBrowserHistory"));
    EXPECT_TRUE(view->toHtml().contains(older.text.toHtmlEscaped()));
    view->on_anchorClicked(QUrl(QStringLiteral("#987654321")));
    EXPECT_NE(popup.result(), QDialog::Accepted);

    view->on_anchorClicked(QUrl(QStringLiteral("#%1").arg(older.id)));
    EXPECT_EQ(popup.result(), QDialog::Accepted);
    EXPECT_EQ(popup.request.kind, older.kind);
    EXPECT_EQ(popup.request.text, older.text);
    EXPECT_EQ(QHistoryTextBrowser::history().front().id, older.id);
    EXPECT_EQ(QHistoryTextBrowser::history().size(), 50u);

    // Taken from the keyboard, the newest entry, the second link after the clear link, reruns too and opens nothing.
    SearchDlg again;
    again.show();
    auto *shown = child<QHistoryTextBrowser>(&again, QStringLiteral("textBrowserHistory"));
    shown->setFocus();
    QTest::keyClick(shown, Qt::Key_Tab);
    QTest::keyClick(shown, Qt::Key_Tab);
    QTest::keyClick(shown, Qt::Key_Return);
    EXPECT_EQ(again.result(), QDialog::Accepted);
    EXPECT_EQ(again.request.text, older.text);
    EXPECT_TRUE(shown->source().isEmpty());
}

TEST_F(SearchPopup, HistoryShowsTypedMarkupAsTextAndTheClearLinkEmptiesItForLaterPopups)
{
    {
        SearchDlg popup;
        searchFor(popup, 0, QStringLiteral("<b>x</b>"));
    }
    SearchDlg popup;
    auto *view = child<QHistoryTextBrowser>(&popup, QStringLiteral("textBrowserHistory"));
    EXPECT_TRUE(view->toPlainText().contains(QStringLiteral("<b>x</b>")));
    popup.resize(340, 230);
    popup.show();
    saveScreenshot(&popup, QStringLiteral("search_popup"));
    // The clear link is the first link of the view, taken from the keyboard as a person may: the view clears itself
    // and opens nothing, so it shows the empty history at once.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Tab);
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_TRUE(historyTexts().empty());
    EXPECT_TRUE(view->source().isEmpty());
    EXPECT_TRUE(view->toHtml().contains(QStringLiteral("empty_history.png")));

    SearchDlg later;
    EXPECT_TRUE(child<QHistoryTextBrowser>(&later, QStringLiteral("textBrowserHistory"))
                    ->toHtml()
                    .contains(QStringLiteral("empty_history.png")));
}

TEST_F(SearchPopup, TheSearchBoxOpensThePopupAtThePageEdgeAndSearchesThePagesAccount)
{
    QWidget page;
    page.setGeometry(100, 100, 800, 600);
    auto *accounts = new QComboBox(&page);
    accounts->setObjectName(QStringLiteral("cbWxAccounts"));
    accounts->addItem(QStringLiteral("demo"), QVariant::fromValue(reinterpret_cast<quintptr>(&demo())));
    QSearchEntrance box(&page, &page);
    page.show();
    ASSERT_TRUE(waitUntil([&] { return page.mapToGlobal(QPoint(0, 0)) == QPoint(100, 100); }));
    EXPECT_EQ(QSearchEntrance::currentAccount(&page), &demo());
    EXPECT_EQ(box.popupGeometry(), QRect(560, 120, 340, 230));

    QRect opened;
    ModalResponder popups("SearchDlg", [&](QWidget *popup) {
        opened = popup->geometry();
        searchFor(*static_cast<SearchDlg *>(popup), 2, QStringLiteral("陈晓"));
    });
    int chats = 0;
    ModalResponder results("QSearchBrowseDlg", [&](QWidget *dialog) {
        chats = static_cast<QSearchBrowseDlg *>(dialog)->talkList()->count();
        dialog->close();
    });
    click(&box);
    EXPECT_EQ(opened, QRect(560, 120, 340, 230));
    EXPECT_EQ(chats, 1);
    ASSERT_EQ(historyTexts(), std::vector<QString>{QStringLiteral("陈晓")});
    EXPECT_EQ(QHistoryTextBrowser::history().front().kind, '2');

    accounts->clear();
    EXPECT_EQ(QSearchEntrance::currentAccount(&page), nullptr);
}
