#include "common/language_manager.h"
#include "common/translate.h"
#include "recovery/backup/scan_results/recovery_info_list.h"
#include "recovery/backup/scan_results/ri_tencent_wx.h"
#include "recovery/ui/chat/export/chat_text_export.h"
#include "recovery/ui/chat/friends/wx_fd_item_widget.h"
#include "recovery/ui/chat/friends/wx_frd_list.h"
#include "recovery/ui/chat/messages/wx_chat_infinite_list.h"
#include "recovery/ui/search/browse/browse_model.h"
#include "recovery/ui/search/browse/chat_placeholder_page.h"
#include "recovery/ui/search/browse/wx_none_account.h"
#include "recovery/ui/search/browse/wx_none_friend.h"
#include "recovery/ui/search/engine/q_search_entrance.h"
#include "recovery/ui/search/records/wx_msg_record.h"
#include "recovery/ui/search/results/q_search_browse_dlg.h"
#include "recovery/ui/search/results/q_search_list_view.h"
#include "recovery/wechat/records/wx_account_map.h"
#include "recovery/wechat/records/wx_session.h"
#include "tests/recovery/ui/chat/scanned/scanned_chats.h"
#include "tests/support/links.h"
#include "tests/support/widgets.h"
#include "tools/sample_chats/sample_chats.h"
#include "uikit/file_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr const char *ownerName = "wxid_owner";
constexpr const char *emptyName = "wxid_empty";

/// The sample result with two accounts: one with chats and one without.
WxAccountMap *twoAccounts(const std::string &backupFolder)
{
    const std::vector<char> buffer = chatScanBuffer(backupFolder);
    RecoveryInfoList records;
    EXPECT_TRUE(readRecoveryInfoList(records, buffer.data(), buffer.size()));
    WxAccountMap *map = records.empty() ? nullptr : static_cast<RI_TencentWx &>(*records[0]).accountMap();
    if (map) {
        map->accounts().erase("wxid_old");
        EXPECT_TRUE(map->find(emptyName)->sessions.empty());
        EXPECT_FALSE(map->find(ownerName)->sessions.empty());
    }
    return map;
}

class BrowsePage : public ScannedChats
{
protected:
    void SetUp() override
    {
        ScannedChats::SetUp();
        page = std::make_unique<BrowseModel>();
        page->resize(1000, 730);
        page->setCallbacks([this] { ++entered; }, [this] { ++wentBack; });
        page->show();
    }

    void enter() { page->EnterBrowseModal(twoAccounts(backup->path()), 7, QStringLiteral("12 GB")); }

    void chooseAccount(const std::string &userName)
    {
        QComboBox *box = accounts();
        for (int index = 0; index < box->count(); ++index)
            if (reinterpret_cast<WxAccount *>(box->itemData(index).value<quintptr>())->self.userName == userName)
                box->setCurrentIndex(index);
        ASSERT_EQ(page->currentAccount()->self.userName, userName);
        friends()->waitForLoaders();
        messages()->waitForLoaders();
    }

    /// Checks the export box of the first listed chat that is not checked yet.
    void checkAnotherChat()
    {
        bool done = false;
        friends()->forEachRow([&](WxFdItemWidget &row) {
            if (!done && !row.session()->checked) {
                child<QCheckBox>(&row, "cbExport")->click();
                done = true;
            }
        });
        ASSERT_TRUE(done);
    }

    [[nodiscard]] bool shows(const char *name) { return child<QWidget>(page.get(), name)->isVisibleTo(page.get()); }
    QComboBox *accounts() { return child<QComboBox>(page.get(), "cbWxAccounts"); }
    WxFrdList *friends() { return child<WxFrdList>(page.get(), "listFriends"); }
    WxChatInfiniteList *messages() { return child<WxChatInfiniteList>(page.get(), "listWxMsg"); }
    QPushButton *save() { return child<QPushButton>(page.get(), "btnRestoreToPC"); }
    QString text(const char *name) { return child<QLabel>(page.get(), name)->text(); }

    std::unique_ptr<BrowseModel> page;
    int entered = 0;
    int wentBack = 0;
};

} // namespace

TEST_F(BrowsePage, ShowsTheChatsOfAnAccountAndAPlaceholderForOneWithout)
{
    enter();
    EXPECT_EQ(entered, 1);
    ASSERT_EQ(accounts()->count(), 2);
    // The accounts come in the map's order: the one without chats first.
    EXPECT_EQ(page->currentAccount()->self.userName, emptyName);
    EXPECT_TRUE(shows("wdgNoneFd"));
    EXPECT_FALSE(shows("listFriends"));
    EXPECT_FALSE(shows("wdgNoneAcc"));
    EXPECT_FALSE(save()->isEnabled());
    EXPECT_FALSE(child<QComboBox>(page.get(), "cbFilterType")->isEnabled());
    saveScreenshot(page.get(), "browse-no-chats");

    chooseAccount(ownerName);
    ASSERT_TRUE(shows("listFriends"));
    EXPECT_FALSE(shows("wdgNoneFd"));
    EXPECT_TRUE(save()->isEnabled());
    const int listed = friends()->fdModel()->sessionCount();
    ASSERT_GT(listed, 1);
    EXPECT_EQ(text("lblFdCount"), T("共%1个会话").arg(listed));
    // The first row is chosen and its messages shown, with the pager on its page.
    WxSession *first = WxFdItemWidget::sessionOfRow(friends()->item(0));
    EXPECT_EQ(page->selectedSession(), first);
    EXPECT_EQ(friends()->item(0)->background().color(), QColor("#e6fbe8"));
    EXPECT_EQ(messages()->session(), first);
    EXPECT_GT(messages()->count(), 0);
    const int pages = messages()->pageCount();
    EXPECT_EQ(text("lblChatPage"),
              QString::number(messages()->currentPage()) + " /  " + QString::number(pages) + T("页"));
    EXPECT_FALSE(child<QPushButton>(page.get(), "btnLastPage")->isEnabled());
    saveScreenshot(page.get(), "browse-chats");

    // Another chat is chosen by a click; the first loses its highlight.
    WxSession *second = WxFdItemWidget::sessionOfRow(friends()->item(1));
    click(friends()->itemWidget(friends()->item(1)));
    messages()->waitForLoaders();
    EXPECT_EQ(page->selectedSession(), second);
    EXPECT_EQ(messages()->session(), second);
    EXPECT_EQ(friends()->item(0)->background().color(), QColor("#ffffff"));

    // Away to the account without chats and back: the chats come back.
    chooseAccount(emptyName);
    EXPECT_TRUE(shows("wdgNoneFd"));
    EXPECT_EQ(messages()->count(), 0);
    EXPECT_EQ(text("lblChatPage"), " /  " + T("页"));
    chooseAccount(ownerName);
    EXPECT_TRUE(shows("listFriends"));
    EXPECT_FALSE(shows("wdgNoneFd"));
    EXPECT_EQ(friends()->fdModel()->sessionCount(), listed);
    EXPECT_TRUE(page->selectedSession());
    EXPECT_GT(messages()->count(), 0);
}

TEST_F(BrowsePage, AFilterThatDropsTheShownChatEmptiesTheMessagesAndOneThatKeepsItReloadsIt)
{
    enter();
    chooseAccount(ownerName);
    WxSession *shown = page->selectedSession();
    ASSERT_TRUE(shown);
    const bool keptUnderDeleted = shown->msgIndex.count(2) > 0;
    child<QComboBox>(page.get(), "cbFilterDel")->setCurrentIndex(1);
    friends()->waitForLoaders();
    messages()->waitForLoaders();
    EXPECT_EQ(page->stateFilter(), 2);
    if (keptUnderDeleted) {
        EXPECT_EQ(page->selectedSession(), shown);
        EXPECT_GT(messages()->count(), 0);
    } else {
        EXPECT_EQ(page->selectedSession(), nullptr);
        EXPECT_EQ(messages()->count(), 0);
        EXPECT_FALSE(child<QPushButton>(page.get(), "btnGotoPage")->isEnabled());
    }
}

TEST_F(BrowsePage, WithoutAnAccountShowsTheAccountPlaceholderAndFreesTheEarlierResult)
{
    enter();
    chooseAccount(ownerName);
    child<QComboBox>(page.get(), "cbFilterType")->setCurrentIndex(2);
    // A null result while another is shown: the earlier map is freed, the filters go back to their first entries.
    page->EnterBrowseModal(nullptr, 0, {});
    EXPECT_EQ(entered, 2);
    EXPECT_EQ(accounts()->count(), 0);
    EXPECT_EQ(page->currentAccount(), nullptr);
    EXPECT_TRUE(shows("wdgNoneAcc"));
    EXPECT_FALSE(shows("splitter"));
    EXPECT_FALSE(save()->isEnabled());
    for (const char *name : {"cbFilterType", "cbFilterDel", "cbSortTime"}) {
        EXPECT_EQ(child<QComboBox>(page.get(), name)->currentIndex(), 0) << name;
        EXPECT_FALSE(child<QComboBox>(page.get(), name)->isEnabled()) << name;
    }
    EXPECT_EQ(friends()->count(), 0);
    EXPECT_EQ(messages()->count(), 0);
    EXPECT_EQ(text("label_2"), T("未找到微信登录账号"));
    saveScreenshot(page.get(), "browse-no-account");
}

TEST_F(BrowsePage, TheHelpLinkKeepsItsAddressAndText)
{
    const QString link = ChatPlaceholderPage::helpLink("https://help.example/a%2Fb?x=1&y=2", "%1 <help>");
    EXPECT_TRUE(link.contains("href=\"https://help.example/a%2Fb?x=1&amp;y=2\"")) << link.toStdString();
    EXPECT_TRUE(link.contains(">%1 &lt;help&gt;</span>")) << link.toStdString();

    enter();
    const QString shown = text("lblNoFdHelp");
    EXPECT_TRUE(shown.contains(T("查看帮助")));
    EXPECT_TRUE(shown.contains(urlHelp().toHtmlEscaped())) << shown.toStdString();
}

namespace {

template <typename Page>
void expectHelpLinkOpenedWhole(const char *label)
{
    expectEachLinkOpenedWhole([label](const QString &address) {
        useServiceIni("[EnglishURL]\nUrlHelp=" + address.toStdString() + "\n");
        loadLanguageFile("TXLang.ini");
        Page page;
        page.show();
        EXPECT_TRUE(clickLink(child<QLabel>(&page, label)));
    });
}

} // namespace

TEST(ChatPlaceholderPages, OpenTheirHelpLinkWithTheDesktopsOpenerAlone)
{
    expectHelpLinkOpenedWhole<WxNoneAccount>("lblNoAccHelp");
    expectHelpLinkOpenedWhole<WxNoneFriend>("lblNoFdHelp");
}

TEST_F(BrowsePage, SavesTheCheckedChatsAsTheChatBrowserDoes)
{
    enter();
    chooseAccount(ownerName);
    WxSession *shown = page->selectedSession();
    click(save());
    ASSERT_TRUE(page->inSelectionMode());
    EXPECT_EQ(save()->text(), "  " + T("保存到电脑") + "  ");
    EXPECT_TRUE(shows("btnCancelSel"));
    EXPECT_TRUE(shown->checked);
    EXPECT_EQ(text("lblFdCount"), T("已选择%1个会话").arg(1));
    EXPECT_EQ(child<QCheckBox>(page.get(), "cbAllFriends")->checkState(), Qt::PartiallyChecked);
    checkAnotherChat();
    EXPECT_EQ(text("lblFdCount"), T("已选择%1个会话").arg(2));
    saveScreenshot(page.get(), "browse-selection");

    ASSERT_TRUE(QDir().mkpath(target.qpath("chosen")));
    FileDialog::setNextAnswer(target.qpath("chosen"));
    {
        MessageBoxResponder boxes;
        click(save());
        ASSERT_TRUE(waitUntil([&] { return !boxes.messages.isEmpty(); }));
        EXPECT_EQ(boxes.messages.front(), T("提示") + "\n" + T("全部聊天记录保存成功！"));
    }
    ASSERT_TRUE(QDir().mkpath(target.qpath("browser")));
    std::vector<WxSession *> checked;
    friends()->forEachRow([&](WxFdItemWidget &row) {
        if (row.session()->checked)
            checked.push_back(row.session());
    });
    ASSERT_EQ(checked.size(), 2u);
    for (WxSession *session : checked)
        ASSERT_TRUE(ChatTextExport::exportSessionToTxt(session, target.qpath("browser") + "/", 1, {}).ok);
    const auto written = folderContents(target.path("chosen"));
    const auto expected = folderContents(target.path("browser"));
    ASSERT_EQ(written.size(), 2u);
    auto expectedFile = expected.begin();
    for (const auto &[path, content] : written) {
        // In the chosen folder itself, under the names the chat browser gives.
        EXPECT_EQ(path, expectedFile->first);
        EXPECT_EQ(content, expectedFile->second) << path;
        ++expectedFile;
    }
    // The page stays in selection mode with its marks.
    EXPECT_TRUE(page->inSelectionMode());

    // A folder where no file can be created: each chat asks, is answered "go on", and counts as failed.
    FileDialog::setNextAnswer(QString::fromStdString(target.write("blocked", "a file, not a folder")));
    {
        MessageBoxResponder boxes;
        click(save());
        ASSERT_TRUE(waitUntil([&] { return boxes.messages.size() == 3; }));
        EXPECT_EQ(boxes.messages.back(), T("提示") + "\n" + T("%1个会话保存成功，%2个会话保存失败。").arg(0).arg(2));
    }

    click(child<QWidget>(page.get(), "btnCancelSel"));
    EXPECT_FALSE(page->inSelectionMode());
    EXPECT_EQ(save()->text(), "  " + T("保存聊天记录") + "  ");
    EXPECT_EQ(text("lblFdCount"), T("共%1个会话").arg(friends()->fdModel()->sessionCount()));
}

TEST_F(BrowsePage, SavingWithNothingCheckedOnlyHints)
{
    enter();
    chooseAccount(ownerName);
    click(save());
    child<QCheckBox>(page.get(), "cbAllFriends")->click();
    ASSERT_EQ(child<QCheckBox>(page.get(), "cbAllFriends")->checkState(), Qt::Checked);
    EXPECT_EQ(text("lblFdCount"), T("已选择%1个会话").arg(friends()->fdModel()->sessionCount()));
    child<QCheckBox>(page.get(), "cbAllFriends")->click();
    ASSERT_EQ(child<QCheckBox>(page.get(), "cbAllFriends")->checkState(), Qt::Unchecked);
    MessageBoxResponder boxes;
    click(save());
    ASSERT_TRUE(waitUntil([&] { return !boxes.messages.isEmpty(); }));
    EXPECT_EQ(boxes.messages.front(), T("提示") + "\n" + T("请选择要保存聊天记录的联系人"));
    EXPECT_TRUE(page->inSelectionMode());

    // Leaving in selection mode ends it.
    page->LeaveModal();
    EXPECT_FALSE(page->inSelectionMode());
    EXPECT_EQ(save()->text(), "  " + T("保存聊天记录") + "  ");
}

TEST_F(BrowsePage, BackAsksFirstAndLeavesOnlyWhenConfirmed)
{
    enter();
    chooseAccount(ownerName);
    {
        MessageBoxResponder boxes(QStringLiteral("btn2"));
        click(child<QWidget>(page.get(), "btnBack"));
        ASSERT_EQ(boxes.messages.size(), 1);
    }
    EXPECT_EQ(wentBack, 0);
    EXPECT_EQ(accounts()->count(), 2);
    {
        MessageBoxResponder boxes;
        click(child<QWidget>(page.get(), "btnBack"));
    }
    EXPECT_EQ(wentBack, 1);
    EXPECT_EQ(accounts()->count(), 0);
    EXPECT_EQ(friends()->count(), 0);
    EXPECT_EQ(messages()->count(), 0);
}

TEST_F(BrowsePage, ALanguageChangeRefillsTheFiltersAndKeepsTheChats)
{
    enter();
    chooseAccount(ownerName);
    auto *sort = child<QComboBox>(page.get(), "cbSortTime");
    sort->setCurrentIndex(1);
    friends()->waitForLoaders();
    const WxFdModel *model = friends()->fdModel();
    const int listed = model->sessionCount();
    useLanguage(LanguageType::ChineseSimplified);
    EXPECT_EQ(friends()->fdModel(), model);
    EXPECT_EQ(sort->currentIndex(), 1);
    EXPECT_EQ(sort->itemText(1), QString::fromUtf8("名称排序"));
    EXPECT_EQ(text("lblFdCount"), QString::fromUtf8("共%1个会话").arg(listed));
    EXPECT_EQ(save()->text(), QString::fromUtf8("  保存聊天记录  "));
    useLanguage(LanguageType::English);
}

TEST_F(BrowsePage, LeavingOrDestroyingThePageWhileAChatLoadsLeavesNothingBehind)
{
    enter();
    chooseAccount(ownerName);
    // No waiting for the loaders: the page must stop them before the data goes.
    click(friends()->itemWidget(friends()->item(1)));
    page->LeaveModal();
    EXPECT_EQ(messages()->count(), 0);

    enter();
    chooseAccount(ownerName);
    click(friends()->itemWidget(friends()->item(1)));
    page.reset();

    // The destroyed page no longer listens; a new one follows the language.
    auto second = std::make_unique<BrowseModel>();
    useLanguage(LanguageType::ChineseSimplified);
    EXPECT_EQ(child<QLabel>(second.get(), "lblPageTitle")->text(), QString::fromUtf8("浏览恢复的记录"));
    EXPECT_EQ(child<QLabel>(second.get(), "label_3")->text(), QString::fromUtf8("请确认手机是否已安装微信"));
    useLanguage(LanguageType::English);
    EXPECT_EQ(child<QLabel>(second.get(), "lblPageTitle")->text(), T("浏览恢复的记录"));
}

namespace {

/// One account with two chats of five pages each.
class LongBrowse : public testing::Test
{
protected:
    static constexpr int messagesPerChat = 5 * 48 - 10;

    static void SetUpTestSuite()
    {
        backup = new TempFolder;
        writeChatVolume(backup->path(), 2, messagesPerChat, 1000);
    }

    static void TearDownTestSuite() { delete backup; }

    void SetUp() override
    {
        const std::vector<char> buffer = chatScanBuffer(backup->path());
        RecoveryInfoList records;
        ASSERT_TRUE(readRecoveryInfoList(records, buffer.data(), buffer.size()));
        page.resize(1000, 730);
        page.show();
        page.EnterBrowseModal(static_cast<RI_TencentWx &>(*records[0]).accountMap(), 0, {});
        child<WxFrdList>(&page, "listFriends")->waitForLoaders();
        messages()->waitForLoaders();
        ASSERT_TRUE(page.selectedSession());
    }

    WxChatInfiniteList *messages() { return child<WxChatInfiniteList>(&page, "listWxMsg"); }
    bool enabled(const char *name) { return child<QWidget>(&page, name)->isEnabled(); }

    /// The pager's buttons and text agree with the page the list shows.
    void expectPage(int shown)
    {
        messages()->waitForLoaders();
        EXPECT_EQ(messages()->currentPage(), shown);
        EXPECT_EQ(child<QLabel>(&page, "lblChatPage")->text(), QString::number(shown) + " /  5" + T("页"));
        EXPECT_EQ(enabled("btnFirstPage"), shown != 1);
        EXPECT_EQ(enabled("btnPrePage"), shown != 1);
        EXPECT_EQ(enabled("btnNextPage"), shown != 5);
        EXPECT_EQ(enabled("btnLastPage"), shown != 5);
    }

    void typePage(const QString &text)
    {
        child<QLineEdit>(&page, "edtPageNo")->setText(text);
        click(child<QWidget>(&page, "btnGotoPage"));
    }

    static TempFolder *backup;
    BrowseModel page;
};

TempFolder *LongBrowse::backup = nullptr;

} // namespace

TEST_F(LongBrowse, ThePagerMovesThroughTheChatAndClampsTypedPages)
{
    ASSERT_EQ(messages()->pageCount(), 5);
    // A chat opened for the first time shows its newest messages.
    expectPage(5);
    click(child<QWidget>(&page, "btnFirstPage"));
    expectPage(1);
    click(child<QWidget>(&page, "btnNextPage"));
    expectPage(2);
    click(child<QWidget>(&page, "btnPrePage"));
    expectPage(1);
    typePage("999");
    expectPage(5);
    typePage("0");
    expectPage(5);
    typePage("3");
    expectPage(3);
    saveScreenshot(&page, "browse-middle-page");

    // The other chat, then this one again: it opens where it was left.
    WxSession *first = page.selectedSession();
    auto *friends = child<WxFrdList>(&page, "listFriends");
    QListWidgetItem *other = friends->item(friends->rowOf(first) == friends->item(0) ? 1 : 0);
    click(friends->itemWidget(other));
    expectPage(5);
    click(friends->itemWidget(friends->rowOf(first)));
    expectPage(3);
}

namespace {

/// The moments of a search started from the page's search box.
enum class SearchMoment { PopupShows, Searching, ResultsShow, MessageInItsChatShows, NothingFoundShows };
/// How the page goes at that moment: deleted at once, left and then deleted once events run, or left.
enum class PageEnd { Deleted, LeftAndDeletedLater, Left };

/// The shown top-level widget of a class, if one shows.
QWidget *shownWindow(const char *className)
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->inherits(className))
            return top;
    return nullptr;
}

class EndedPage : public BrowsePage
{
protected:
    void endPage(PageEnd how)
    {
        switch (how) {
        case PageEnd::Deleted: page.reset(); break;
        case PageEnd::LeftAndDeletedLater:
            page->LeaveModal();
            page.release()->deleteLater();
            break;
        case PageEnd::Left: page->LeaveModal(); break;
        }
    }
};

class SearchOnTheBrowsePage : public EndedPage, public testing::WithParamInterface<std::tuple<SearchMoment, PageEnd>>
{
};

class QuestionOnTheBrowsePage : public EndedPage, public testing::WithParamInterface<PageEnd>
{
protected:
    /// The texts of the boxes of an export of three chats into a folder where none can be written, which `end` ends
    /// while the first chat asks whether to go on; each box is answered "go on".
    QStringList boxesOfAnExportEndedAtItsFirstQuestion(const std::function<void()> &end)
    {
        enter();
        chooseAccount(ownerName);
        click(save());
        checkAnotherChat();
        checkAnotherChat();
        EXPECT_EQ(text("lblFdCount"), T("已选择%1个会话").arg(3));
        FileDialog::setNextAnswer(QString::fromStdString(target.write("blocked", "a file, not a folder")));
        QStringList boxes;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget *box = shownWindow("CommnMsgBox");
            if (!box)
                return;
            boxes << child<QLabel>(box, "lblTxt2")->text();
            if (boxes.size() == 1)
                end();
            child<QPushButton>(box, "btn1")->click();
        });
        poll.start(0);
        click(save());
        EXPECT_TRUE(waitUntil([&] { return boxes.size() == 2; }));
        return boxes;
    }

    const QString endedExportsSummary =
        T("%1个会话保存成功，%2个会话保存失败。").arg(0).arg(1) + "\n" + T("已取消，另有 %1 项数据未恢复。").arg(2);
};

} // namespace

TEST_P(SearchOnTheBrowsePage, EndingThePageAtAnyMomentOfTheSearchEndsTheSearchAndTouchesNothingFreed)
{
    const auto [moment, how] = GetParam();
    enter();
    chooseAccount(ownerName);
    QPointer<QWidget> entrance = page->findChild<QSearchEntrance *>();
    ASSERT_TRUE(entrance);

    bool ended = false;
    int closedByTest = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QWidget *popup = shownWindow("SearchDlg")) {
            if (moment == SearchMoment::PopupShows && !ended) {
                ended = true;
                endPage(how);
            } else if (!ended) {
                const bool nothing = moment == SearchMoment::NothingFoundShows;
                child<QLineEdit>(popup, QStringLiteral("lineEditSearch"))
                    ->setText(nothing ? QStringLiteral("no such word") : QStringLiteral("a"));
                child<QPushButton>(popup, QStringLiteral("searchButton"))->click();
            } else {
                ++closedByTest;
                static_cast<QDialog *>(popup)->reject();
            }
        } else if (shownWindow("HintWaitModalWin") && moment == SearchMoment::Searching && !ended) {
            ended = true;
            endPage(how);
        } else if (auto *results = static_cast<QSearchBrowseDlg *>(shownWindow("QSearchBrowseDlg"))) {
            if (moment == SearchMoment::ResultsShow && !ended) {
                ended = true;
                endPage(how);
            } else if (moment == SearchMoment::MessageInItsChatShows && !ended) {
                // The first record's locate link opens its chat, which is left while it loads.
                if (results->chatList()->isVisible()) {
                    ended = true;
                    endPage(how);
                } else if (!results->recordList()->records().empty()) {
                    const auto *record = dynamic_cast<WxMsgRecord *>(results->recordList()->records().front());
                    if (record)
                        results->recordList()->on_locationClicked(
                            QStringLiteral("#locate?point=%1").arg(record->linkId()));
                }
            } else {
                ++closedByTest;
                static_cast<QDialog *>(results)->reject();
            }
        } else if (QWidget *box = shownWindow("CommnMsgBox");
                   box && moment == SearchMoment::NothingFoundShows && !ended) {
            ended = true;
            endPage(how);
        } else if (QWidget *box = shownWindow("QDialog")) {
            ++closedByTest;
            static_cast<QDialog *>(box)->reject();
        }
    });
    poll.start(0);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(entrance.data(), &press);
    poll.stop();

    EXPECT_TRUE(ended);
    // The page ended the popup or the results itself: nothing was left for the test to close.
    EXPECT_EQ(closedByTest, 0);
    if (how == PageEnd::Left) {
        EXPECT_EQ(accounts()->count(), 0);
        EXPECT_FALSE(page->currentAccount());
    } else {
        EXPECT_TRUE(waitUntil([&] { return entrance.isNull(); }));
    }
}

INSTANTIATE_TEST_SUITE_P(
    AtEveryMoment, SearchOnTheBrowsePage,
    testing::Combine(testing::Values(SearchMoment::PopupShows, SearchMoment::Searching, SearchMoment::ResultsShow,
                                     SearchMoment::MessageInItsChatShows, SearchMoment::NothingFoundShows),
                     testing::Values(PageEnd::Deleted, PageEnd::LeftAndDeletedLater, PageEnd::Left)));

TEST_P(QuestionOnTheBrowsePage, EndingThePageWhileItsExportAsksEndsTheExportAndTouchesNothingFreed)
{
    const PageEnd how = GetParam();
    QPointer<BrowseModel> shown = page.get();
    const QStringList boxes = boxesOfAnExportEndedAtItsFirstQuestion([&] { endPage(how); });
    // The chat that asked counts as failed; the export asked about no other and tried none.
    EXPECT_EQ(boxes.back(), endedExportsSummary);
    if (how == PageEnd::Left) {
        EXPECT_EQ(accounts()->count(), 0);
        EXPECT_FALSE(page->currentAccount());
    } else {
        EXPECT_TRUE(waitUntil([&] { return shown.isNull(); }));
    }
}

TEST_F(QuestionOnTheBrowsePage, AccountsGivenWhileAnExportAsksAreTakenOnceItHasEnded)
{
    const QStringList boxes = boxesOfAnExportEndedAtItsFirstQuestion([&] { enter(); });
    EXPECT_EQ(boxes.back(), endedExportsSummary);
    EXPECT_EQ(accounts()->count(), 2);
    EXPECT_FALSE(page->inSelectionMode());
}

// The page that ends between two chats of an export stops it there: the box counts the chat saved and the chats left,
// and does not say that all were saved.
TEST_P(QuestionOnTheBrowsePage, AnExportThatThePagesEndStopsBetweenChatsSaysWhatIsLeft)
{
    const PageEnd how = GetParam();
    enter();
    chooseAccount(ownerName);
    click(save());
    checkAnotherChat();
    checkAnotherChat();
    ASSERT_TRUE(QDir().mkpath(target.qpath("chosen")));
    FileDialog::setNextAnswer(target.qpath("chosen"));
    bool ended = false;
    QStringList boxes;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The wait shows from the first chat on, and events run between the chats.
        if (!ended && shownWindow("HintWaitModalWin")) {
            ended = true;
            endPage(how);
        }
        if (QWidget *box = shownWindow("CommnMsgBox")) {
            boxes << child<QLabel>(box, "lblTxt2")->text();
            child<QPushButton>(box, "btn1")->click();
        }
    });
    poll.start(0);
    click(save());
    EXPECT_TRUE(waitUntil([&] { return boxes.size() == 1; }));
    EXPECT_EQ(boxes.value(0), T("%1个会话保存成功，%2个会话保存失败。").arg(1).arg(0) + "\n" +
                                  T("已取消，另有 %1 项数据未恢复。").arg(2));
    EXPECT_EQ(QDir(target.qpath("chosen")).entryList(QDir::Files | QDir::NoDotAndDotDot).size() +
                  QDir(target.qpath("chosen") + "/" + T("微信")).entryList(QDir::Files).size(),
              1);
}

INSTANTIATE_TEST_SUITE_P(EveryWay, QuestionOnTheBrowsePage,
                         testing::Values(PageEnd::Deleted, PageEnd::LeftAndDeletedLater, PageEnd::Left));

TEST_P(QuestionOnTheBrowsePage, EndingThePageWhileItAsksOrChoosesAFolderTouchesNothingFreed)
{
    const PageEnd how = GetParam();
    enter();
    chooseAccount(ownerName);
    QPointer<BrowseModel> shown = page.get();
    int boxes = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QWidget *box = shownWindow("CommnMsgBox")) {
            ++boxes;
            endPage(how);
            child<QPushButton>(box, "btn1")->click();
        }
    });
    poll.start(0);
    // Going back is answered "yes" after the page ended.
    click(child<QWidget>(page.get(), "btnBack"));
    EXPECT_EQ(boxes, 1);
    // A page deleted later is there still when the answer comes.
    EXPECT_EQ(wentBack, how == PageEnd::Deleted ? 0 : 1);
    if (how != PageEnd::Deleted)
        return;
    poll.stop();
    // The folder chooser, and the question before closing, of a page that goes while they show.
    for (const bool closing : {false, true}) {
        page = std::make_unique<BrowseModel>();
        enter();
        chooseAccount(ownerName);
        if (closing) {
            poll.start(0);
            boxes = 0;
            BrowseModel *asking = page.get();
            EXPECT_TRUE(asking->confirmClose());
            EXPECT_EQ(boxes, 1);
            poll.stop();
            continue;
        }
        click(save());
        FileDialog::setNextAnswer([&] {
            endPage(how);
            return target.qpath("chosen");
        });
        click(save());
        EXPECT_FALSE(page);
    }
}
