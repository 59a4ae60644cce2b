#include "common/translate.h"
#include "recovery/ui/chat/friends/wx_frd_list.h"
#include "recovery/ui/chat/messages/wx_chat_infinite_list.h"
#include "recovery/ui/chat/page/we_chat_dlg.h"
#include "recovery/ui/shell/analysis/category_list.h"
#include "recovery/wechat/images/image_fetch_batch.h"
#include "recovery/wechat/records/wx_account.h"
#include "recovery/wechat/records/wx_session.h"
#include "tests/recovery/main_window/main_window_fixture.h"
#include "tests/support/sqlite_files.h"
#include "tests/support/time_limit.h"
#include "tools/sample_chats/sample_backup_files.h"
#include "tools/sample_chats/sample_chats.h"
#include "uikit/file_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

/// The main window with two analysed backups of the sample in its history.
class MainWindowChats : public MainWindowTest
{
protected:
    [[nodiscard]] WeChatDlg *chats() const { return child<WeChatDlg>(m_window.get(), "wdgWX"); }
    [[nodiscard]] WxChatInfiniteList *messages() const { return child<WxChatInfiniteList>(chats(), "listWxMsg"); }
    [[nodiscard]] WxFrdList *friends() const { return child<WxFrdList>(chats(), "listFriends"); }

    void openChats() const { emit child<CategoryList>(browse(), "lstDepth")->categoryPressed(Recovery::WeChat); }

    [[nodiscard]] QString barText() const
    {
        return QString("%1 /  %2").arg(messages()->currentPage()).arg(messages()->pageCount()) + T("页");
    }
};

} // namespace

TEST_F(MainWindowChats, GoingHomeWhileTheChatsLoadLeavesNothingOfThemInTheNextBackup)
{
    // Two phones with different chat accounts: whatever the second page shows of the first is stale.
    writeChatTestAccount(seedHistory(1, "15.4"));
    writeDemoChats(seedHistory(2, "15.4"));
    analyseFromHistory(1);
    ASSERT_TRUE(waitUntil([&] { return browse()->state() == BrowseModels::AllLoaded; }));
    ASSERT_NE(countOf(Recovery::WeChat), "0");

    // The chat list, its first chat's pages and their pictures are still loading when the page is left.
    openChats();
    ASSERT_TRUE(chats()->isVisible());
    {
        MessageBoxResponder consent;
        click(child<QPushButton>(browse(), "btnRet"));
    }
    ASSERT_TRUE(waitUntil([&] { return pageIndex() == 0 && browse()->state() == BrowseModels::Idle; }));
    EXPECT_EQ(messages()->count(), 0);
    EXPECT_EQ(friends()->count(), 0);
    EXPECT_TRUE(chats()->controller().sessions().empty());

    analyseFromHistory(2);
    ASSERT_TRUE(waitUntil([&] { return browse()->state() == BrowseModels::AllLoaded; }));
    openChats();
    ASSERT_TRUE(waitUntil([&] { return friends()->count() > 0 && chats()->controller().selected(); }));
    messages()->waitForLoaders();
    QCoreApplication::processEvents();

    auto *accounts = child<QComboBox>(chats(), "cbWxAccounts");
    ASSERT_EQ(accounts->count(), 1);
    EXPECT_EQ(reinterpret_cast<WxAccount *>(accounts->itemData(0).value<quintptr>())->self.userName, "wxid_lin");

    // Every chat shown is one of this backup's, and the page bar follows its pages.
    const std::vector<WxSession *> &sessions = chats()->controller().sessions();
    EXPECT_NE(std::find(sessions.begin(), sessions.end(), chats()->controller().selected()), sessions.end());
    EXPECT_EQ(friends()->highlightedSession, chats()->controller().selected());
    EXPECT_GT(messages()->count(), 0);
    auto *field = child<QLineEdit>(chats(), "edt");
    EXPECT_EQ(field->text(), barText());
    click(child<QPushButton>(chats(), "btnFirst"));
    messages()->waitForLoaders();
    QCoreApplication::processEvents();
    EXPECT_EQ(messages()->currentPage(), 1);
    EXPECT_EQ(field->text(), barText());
    if (messages()->pageCount() > 1) {
        click(child<QPushButton>(chats(), "btnNext"));
        messages()->waitForLoaders();
        QCoreApplication::processEvents();
        EXPECT_EQ(messages()->currentPage(), 2);
        EXPECT_EQ(field->text(), barText());
    }
}

TEST_F(MainWindowChats, AnAnalysisFailurePostedDuringAChatExportWaitsForItsEnd)
{
    writeDemoChats(seedHistory(1, "15.4"));
    analyseFromHistory(1);
    ASSERT_TRUE(waitUntil([&] { return browse()->state() == BrowseModels::AllLoaded; }));
    openChats();
    ASSERT_TRUE(waitUntil([&] { return friends()->count() > 0 && chats()->controller().selected(); }));
    child<QCheckBox>(chats(), "cbAllFriends")->click();
    const int checked = chats()->controller().checkedCount();
    ASSERT_GT(checked, 0);
    const auto postFailure = [&] {
        browse()->setState(BrowseModels::AnalysisFailed);
        QCoreApplication::processEvents();
    };

    // While the folder is chosen, and while the result shows.
    for (const bool atResult : {false, true}) {
        SCOPED_TRACE(atResult ? "at the result" : "at the folder's choice");
        const MessageBoxResponder boxes;
        QString recovered;
        int pageIndexAtResult = -1;
        const ModalResponder result("ExportDlg", [&](QWidget *dialog) {
            if (atResult)
                postFailure();
            recovered = child<QLabel>(dialog, "lblTxt_2")->text();
            pageIndexAtResult = pageIndex();
            click(child<QPushButton>(dialog, "btnOk"));
        });
        const QString chosen = m_folder.qpath(atResult ? "result" : "folder");
        ASSERT_TRUE(QDir().mkpath(chosen));
        FileDialog::setNextAnswer([&] {
            if (!atResult)
                postFailure();
            return chosen;
        });
        click(child<QPushButton>(chats(), "btnExport"));
        EXPECT_EQ(pageIndexAtResult, 1);
        EXPECT_EQ(recovered, QString("%1 items recovered!").arg(checked));
        ASSERT_TRUE(waitUntil([&] { return pageIndex() == 0; }));
        EXPECT_EQ(boxes.messages.size(), 1);
        if (!atResult) {
            analyseFromHistory(1);
            ASSERT_TRUE(waitUntil([&] { return browse()->state() == BrowseModels::AllLoaded; }));
            openChats();
            ASSERT_TRUE(waitUntil([&] { return friends()->count() > 0 && chats()->controller().selected(); }));
            child<QCheckBox>(chats(), "cbAllFriends")->click();
        }
    }
}

TEST_F(MainWindowChats, HeadPicturesFromAHostThatNeverAnswersLeaveTheWindowFreeAndStopWithThePage)
{
    const TimeLimit limit(std::chrono::seconds(20));
    // A host on this machine that takes every connection and never says a word.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    int asked = 0;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *connection = silent.nextPendingConnection()) {
            connection->setParent(&silent);
            ++asked;
        }
    });
    const std::string address = "http://127.0.0.1:" + std::to_string(silent.serverPort()) + "/head/";
    writeChatVolume(seedHistory(1, "15.4"), 6, 3, 1000, address);

    std::optional<LoopDepth> depth(std::in_place);
    analyseFromHistory(1);
    ASSERT_TRUE(waitUntil([&] { return asked > 0 && depth->watched(); }));
    EXPECT_EQ(depth->deepestNesting(), 0);
    depth.reset();

    // The pictures are still on their way: leaving the page ends the scan at once.
    // Well short of the loader's 5 s for a host that does not answer.
    constexpr int leaveLimitMs = 3000;
    QElapsedTimer leaving;
    leaving.start();
    {
        MessageBoxResponder consent;
        click(child<QPushButton>(browse(), "btnRet"));
    }
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return pageIndex() == 0 && browse()->state() == BrowseModels::Idle; }, leaveLimitMs));
    EXPECT_LT(leaving.elapsed(), leaveLimitMs);
    QCoreApplication::processEvents();
    // No more than the fetches that run side by side were ever started: what was due next never was.
    EXPECT_LE(asked, ImageFetchBatch::simultaneousDownloads);
}

TEST_F(MainWindowChats, ADamagedChatDatabaseIsToldOnceTheAnalysisEndsAndTheRestShows)
{
    const std::string damaged = seedHistory(1, "15.4");
    writeChatTestAccount(damaged);
    writeChatTestAccount(seedHistory(2, "15.4"));
    // The contact database's schema page, past the file's header.
    const std::string contacts = SampleBackupFiles(damaged).reserve(
        "AppDomain-com.tencent.xin", "Documents/" + chatHash("wxid_owner") + "/DB/WCDB_Contact.sqlite");
    patchFile(contacts, 100, std::string(4096 - 100, '\xa5'));

    MessageBoxResponder boxes;
    analyseFromHistory(1);
    ASSERT_TRUE(waitUntil([&] { return browse()->state() == BrowseModels::AllLoaded; }));
    EXPECT_EQ(boxes.messages, QStringList{damageNotice({T("微信")})});
    EXPECT_NE(countOf(Recovery::WeChat), "0");
    {
        MessageBoxResponder consent;
        click(child<QPushButton>(browse(), "btnRet"));
    }
    ASSERT_TRUE(waitUntil([&] { return pageIndex() == 0 && browse()->state() == BrowseModels::Idle; }));
    const QStringList intact = boxesOfAnalysis(2);
    EXPECT_TRUE(intact.isEmpty()) << intact.join('|').toStdString();
}
