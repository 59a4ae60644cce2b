#include "common/translate.h"
#include "recovery/ui/chat/friends/wx_fd_item_widget.h"
#include "recovery/ui/chat/friends/wx_frd_list.h"
#include "recovery/ui/chat/messages/paint_data_base.h"
#include "recovery/ui/chat/messages/wx_chat_infinite_list.h"
#include "recovery/ui/chat/messages/wx_chat_item_widget.h"
#include "recovery/ui/chat/page/we_chat_dlg.h"
#include "recovery/ui/views/export/export_runner.h"
#include "recovery/wechat/records/wx_account.h"
#include "recovery/wechat/records/wx_session.h"
#include "tests/recovery/ui/chat/scanned/scanned_chats.h"
#include "tests/support/checked_build.h"
#include "tests/support/time_limit.h"
#include "tests/support/widgets.h"
#include "tools/sample_backup/sample_database.h"
#include "tools/sample_chats/sample_backup_files.h"
#include "tools/sample_chats/sample_chats.h"
#include "uikit/elided_label.h"
#include "uikit/file_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

class ChatPage : public ScannedChats
{
protected:
    void open()
    {
        ASSERT_TRUE(page.setRecoveryData(chatScanBuffer(backup->path())));
        page.resize(1000, 700);
        page.loadAccounts();
        ASSERT_TRUE(page.isVisible());
        // The first account of the sample has no chats.
        EXPECT_EQ(friends()->count(), 0);
        EXPECT_EQ(selectAll()->text(), T("全选") + " (0/0)");
        chooseAccount("wxid_owner");
        ASSERT_TRUE(waitUntil([&] { return friends()->count() > 0; }));
        messages()->waitForLoaders();
    }

    WxFrdList *friends() { return child<WxFrdList>(&page, "listFriends"); }
    WxChatInfiniteList *messages() { return child<WxChatInfiniteList>(&page, "listWxMsg"); }
    QComboBox *accounts() { return child<QComboBox>(&page, "cbWxAccounts"); }
    QCheckBox *selectAll() { return child<QCheckBox>(&page, "cbAllFriends"); }

    int chooseAccount(const std::string &userName)
    {
        for (int index = 0; index < accounts()->count(); ++index) {
            auto *account = reinterpret_cast<WxAccount *>(accounts()->itemData(index).value<quintptr>());
            if (account->self.userName == userName) {
                accounts()->setCurrentIndex(index);
                return index;
            }
        }
        ADD_FAILURE() << "no account " << userName;
        return -1;
    }

    /// The bubbles shown, by kind.
    std::map<BubbleKind, int> shownKinds()
    {
        std::map<BubbleKind, int> kinds;
        for (int row = 0; row < messages()->count(); ++row)
            if (auto *widget = dynamic_cast<WxChatItemWidget *>(messages()->itemWidget(messages()->item(row))))
                ++kinds[widget->kind()];
        return kinds;
    }

    WeChatDlg page;
};

} // namespace

TEST_F(ChatPage, OpensAResultOnItsFirstAccountAndChat)
{
    QSignalSpy answers(&page, &WeChatDlg::loadingFinished);
    open();
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0][0].value<Recovery>(), Recovery::WeChat);
    EXPECT_EQ(answers[0][1].toInt(), page.messageTotal());
    EXPECT_GT(page.messageTotal(), 0);
    EXPECT_EQ(accounts()->count(), 3);
    EXPECT_EQ(selectAll()->text(), T("全选") + QString(" (0/%1)").arg(page.controller().sessions().size()));

    ASSERT_TRUE(page.controller().selected());
    EXPECT_EQ(friends()->highlightedSession, page.controller().selected());
    EXPECT_GT(shownKinds()[BubbleKind::Text], 0);
    EXPECT_GT(shownKinds()[BubbleKind::Time], 0);
    EXPECT_EQ(child<QLineEdit>(&page, "edt")->text(), QString("1 /  %1").arg(messages()->pageCount()) + T("页"));
    saveScreenshot(&page, "chat-page");

    // Filling the box twice for one result does nothing.
    page.loadAccounts();
    EXPECT_EQ(accounts()->count(), 3);
}

TEST_F(ChatPage, AnAccountWithoutChatsShowsAnEmptyList)
{
    open();
    chooseAccount("wxid_empty");
    friends()->waitForLoaders();
    EXPECT_EQ(friends()->count(), 0);
    EXPECT_TRUE(page.controller().sessions().empty());
    EXPECT_EQ(selectAll()->text(), T("全选") + " (0/0)");
    EXPECT_EQ(messages()->count(), 0);

    chooseAccount("wxid_owner");
    friends()->waitForLoaders();
    EXPECT_GT(friends()->count(), 0);
    EXPECT_TRUE(page.controller().selected());
}

TEST_F(ChatPage, ExportsTheCheckedChatsAndRefusesWithoutOne)
{
    open();
    {
        MessageBoxResponder boxes;
        click(child<QWidget>(&page, "btnExport"));
        EXPECT_FALSE(child<QWidget>(&page, "btnExport")->isEnabled());
    }
    selectAll()->click();
    ASSERT_EQ(selectAll()->checkState(), Qt::Checked);
    EXPECT_TRUE(child<QWidget>(&page, "btnExport")->isEnabled());
    const int listed = static_cast<int>(page.controller().sessions().size());
    EXPECT_EQ(selectAll()->text(), T("全选") + QString(" (%1/%1)").arg(listed));

    FileDialog::setNextAnswer(target.qpath("chosen"));
    ASSERT_TRUE(QDir().mkpath(target.qpath("chosen")));
    MessageBoxResponder boxes;
    click(child<QWidget>(&page, "btnExport"));
    ASSERT_TRUE(waitUntil([&] { return !boxes.messages.isEmpty(); }));
    EXPECT_EQ(boxes.messages.front(), T("%1 项数据恢复成功!").arg(listed));
    const QDir written(target.qpath("chosen") + "/" + T("Lumeno") + "_" + T("恢复") + "/" + T("微信"));
    EXPECT_EQ(static_cast<int>(written.entryList(QDir::Files).size()), listed);
}

namespace {

/// Records, at each step of an export, which of the page's controls a click could reach.
class InputRecorder : public ChatExportReporter
{
public:
    explicit InputRecorder(QWidget &page) : m_page(page) {}
    void begin(int) override { record(); }
    void progress(int) override { record(); }
    void finish(const QString &, int, int, int, const QString &) override {}

    QStringList enabledDuringExport;

private:
    void record()
    {
        for (const char *name : {"cbWxAccounts", "cbFilterType", "cbFilterDel", "cbSortTime", "btnExport",
                                 "cbAllFriends", "listFriends", "listWxMsg", "btnFirst", "btnNext"}) {
            if (child<QWidget>(&m_page, name)->isEnabled() && !enabledDuringExport.contains(name))
                enabledDuringExport << name;
        }
    }

    QWidget &m_page;
};

} // namespace

TEST_F(ChatPage, NothingOfThePageTakesAClickWhileAnExportWrites)
{
    open();
    selectAll()->click();
    auto recorder = std::make_unique<InputRecorder>(page);
    InputRecorder &steps = *recorder;
    page.setExportReporter(std::move(recorder));
    FileDialog::setNextAnswer(target.qpath("chosen"));
    ASSERT_TRUE(QDir().mkpath(target.qpath("chosen")));
    click(child<QWidget>(&page, "btnExport"));
    EXPECT_EQ(steps.enabledDuringExport, QStringList());
    // Once it is written, the page answers again.
    EXPECT_TRUE(accounts()->isEnabled());
    EXPECT_TRUE(friends()->isEnabled());
}

namespace {

/// Keeps the folder that an export's result names.
class ResultFolder : public ChatExportReporter
{
public:
    void begin(int) override {}
    void progress(int) override {}
    void finish(const QString &shown, int, int, int, const QString &) override { folder = shown; }

    QString folder;
};

} // namespace

// The result's link opens a folder that exists: where the export's own folder could not be made, the chosen one.
TEST_F(ChatPage, AnExportWhoseFolderCannotBeMadeLinksTheChosenFolder)
{
    open();
    selectAll()->click();
    auto recorder = std::make_unique<ResultFolder>();
    ResultFolder &result = *recorder;
    page.setExportReporter(std::move(recorder));
    const QString chosen = target.qpath("occupied");
    ASSERT_TRUE(QDir().mkpath(chosen));
    target.write("occupied/" + ExportRunner::productFolderName().toStdString(), "a file where the folder goes");
    FileDialog::setNextAnswer(chosen);
    click(child<QWidget>(&page, "btnExport"));
    EXPECT_EQ(result.folder, chosen);

    // A folder that is made is the one linked.
    const QString free = target.qpath("free");
    ASSERT_TRUE(QDir().mkpath(free));
    FileDialog::setNextAnswer(free);
    click(child<QWidget>(&page, "btnExport"));
    EXPECT_EQ(result.folder, free + '/' + ExportRunner::productFolderName() + '/' + T("微信"));
    EXPECT_TRUE(QFileInfo(result.folder).isDir());
}

TEST_F(ChatPage, AFailedExportsBoxesSpeakTheUsersLanguageAndClaimNoSuccess)
{
    const TimeLimit limit(std::chrono::seconds(30));
    open();
    const std::string blocker = target.write("blocked", "a file where the folder should be");
    const std::pair<LanguageType, const char *> languages[] = {
        {LanguageType::English, "en"}, {LanguageType::ChineseSimplified, "zh"}, {LanguageType::Russian, "ru"}};
    for (const auto &[language, tag] : languages) {
        useLanguage(language);
        if (selectAll()->checkState() != Qt::Checked)
            selectAll()->click();
        // Each box is shown, kept as a picture and answered with its last button: stop after the first failure.
        QStringList texts;
        std::vector<bool> ticked;
        int shown = 0;
        const ModalResponder boxes("CommnMsgBox", [&](QWidget *box) {
            texts << child<QLabel>(box, "lblTxt1")->text();
            ticked.push_back(child<QLabel>(box, "lblImg")->property("success").toBool());
            saveScreenshot(box, QStringLiteral("chat_export_box_%1_%2").arg(tag).arg(++shown));
            auto *cancel = box->findChild<QAbstractButton *>("btn2");
            (cancel && cancel->isVisible() ? cancel : child<QAbstractButton>(box, "btn1"))->click();
        });
        FileDialog::setNextAnswer(QString::fromStdString(blocker));
        click(child<QWidget>(&page, "btnExport"));
        // A folder that cannot be made fails every chat at once, with one summary.
        ASSERT_TRUE(waitUntil([&] { return texts.size() == 1; })) << tag;
        EXPECT_EQ(texts[0], T("%1 项数据恢复成功!").arg(0)) << texts[0].toStdString();
        // The summary of an export that lost a chat is no success.
        EXPECT_EQ(ticked, std::vector<bool>({false})) << tag;
        if (language != LanguageType::ChineseSimplified) {
            EXPECT_FALSE(texts[0].contains(QString::fromUtf8("恢复成功"))) << texts[0].toStdString();
        }
    }
    useLanguage(LanguageType::English);
}

TEST_F(ChatPage, GoingHomeAndOpeningAnotherResultLeavesNothingBehind)
{
    open();
    page.reset();
    EXPECT_FALSE(page.dataReady());
    EXPECT_EQ(friends()->count(), 0);
    EXPECT_EQ(messages()->count(), 0);
    EXPECT_EQ(accounts()->count(), 0);
    open();
    EXPECT_EQ(accounts()->count(), 3);
    EXPECT_TRUE(page.controller().selected());
    EXPECT_GT(messages()->count(), 0);
}

TEST_F(ChatPage, ShowsEveryConversationOfTheListWithItsMessages)
{
    open();
    for (WxSession *session : page.controller().sessions()) {
        QListWidgetItem *row = friends()->rowOf(session);
        if (!row)
            continue;
        click(friends()->itemWidget(row));
        messages()->waitForLoaders();
        EXPECT_EQ(page.controller().selected(), session) << session->contact.userName;
        EXPECT_GT(messages()->count(), 0) << session->contact.userName;
        if (session->contact.userName == "1@chatroom")
            saveScreenshot(&page, "chat-room");
    }
}

TEST_F(ChatPage, AHostileNameShowsLiterallyAndExportsInsideTheFolder)
{
    ASSERT_TRUE(page.setRecoveryData(chatScanBuffer(backup->path())));
    const QString hostile = "<img src=\"file:///etc/hostname\">../\n" + QString(300, u'名');
    for (WxAccount *account : page.controller().accounts()) {
        for (auto &[peer, chat] : account->sessions) {
            chat.contact.remark = hostile;
            chat.contact.clearDisplayNameCache();
        }
    }
    page.resize(1000, 700);
    page.loadAccounts();
    chooseAccount("wxid_owner");
    ASSERT_TRUE(waitUntil([&] { return friends()->count() > 0; }));
    auto *name = child<QLabel>(friends()->itemWidget(friends()->item(0)), "lblFriend");
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_TRUE(name->text().startsWith("<img")) << name->text().toStdString();
    // The tool tip shows the contact's details as they are, markup, entities, line breaks and gaps alike.
    auto *row = static_cast<WxFdItemWidget *>(friends()->itemWidget(friends()->item(0)));
    for (const QString &remark : {hostile, QStringLiteral("Tom &amp; Jerry & co")}) {
        row->session()->contact.remark = remark;
        row->session()->contact.clearDisplayNameCache();
        row->updateName();
        EXPECT_EQ(shownToolTip(name->toolTip()), row->session()->contact.infoText()) << name->toolTip().toStdString();
    }
    row->session()->contact.remark = hostile;
    row->session()->contact.clearDisplayNameCache();
    row->updateName();

    selectAll()->click();
    FileDialog::setNextAnswer(target.qpath("chosen"));
    ASSERT_TRUE(QDir().mkpath(target.qpath("chosen")));
    MessageBoxResponder boxes;
    click(child<QWidget>(&page, "btnExport"));
    ASSERT_TRUE(waitUntil([&] { return !boxes.messages.isEmpty(); }));
    const auto written = folderContents(target.path("chosen"));
    EXPECT_EQ(written.size(), page.controller().sessions().size());
    for (const auto &[path, content] : written) {
        // Inside the export folder, with no folder of its own.
        EXPECT_EQ(std::count(path.begin(), path.end(), '/'), 2) << path;
        EXPECT_EQ(std::filesystem::path(path).parent_path().string(),
                  (T("Lumeno") + "_" + T("恢复") + "/" + T("微信")).toStdString());
        EXPECT_LE(std::filesystem::path(path).filename().string().size(), 255u);
    }
}

TEST_F(ChatPage, TheDeletedOnlyFilterListsAndShowsOnlyDeletedMessages)
{
    open();
    child<QComboBox>(&page, "cbFilterDel")->setCurrentIndex(1);
    friends()->waitForLoaders();
    messages()->waitForLoaders();
    ASSERT_FALSE(page.controller().sessions().empty());
    for (const WxSession *session : page.controller().sessions())
        EXPECT_GT(session->msgIndex.count(2), 0) << session->contact.userName;
    ASSERT_TRUE(page.controller().selected());
    int bubbles = 0;
    for (int row = 0; row < messages()->count(); ++row) {
        auto *widget = dynamic_cast<WxChatItemWidget *>(messages()->itemWidget(messages()->item(row)));
        if (widget && widget->kind() != BubbleKind::Time && widget->record()) {
            ++bubbles;
            EXPECT_TRUE(widget->record()->message.shownDeleted);
        }
    }
    EXPECT_GT(bubbles, 0);
}

namespace {

/// The chat page over the sample, in which Bob's chat runs to many pages.
class PagedChatPage : public ChatPage
{
protected:
    static void SetUpTestSuite()
    {
        ChatPage::SetUpTestSuite();
        // Past a hundred pages, which are three digits.
        addLongChat(backup->path(), 5100);
    }

    void openLongChat()
    {
        open();
        for (WxSession *session : page.controller().sessions()) {
            if (session->contact.userName == "wxid_bob" && session != page.controller().selected())
                click(friends()->itemWidget(friends()->rowOf(session)));
        }
        messages()->waitForLoaders();
        ASSERT_EQ(page.controller().selected()->contact.userName, "wxid_bob");
    }

    /// Moves with a button or the field, and waits for the page to arrive.
    void settle()
    {
        messages()->waitForLoaders();
        QCoreApplication::processEvents();
    }

    QLineEdit *field() { return child<QLineEdit>(&page, "edt"); }

    /// Which of first, previous, next and last can be pressed.
    std::vector<bool> enabledButtons()
    {
        std::vector<bool> enabled;
        for (const char *name : {"btnFirst", "btnPre", "btnNext", "btnLast"})
            enabled.push_back(child<QPushButton>(&page, name)->isEnabled());
        return enabled;
    }

    /// Whether the field's text fits inside it: a longer one shows only its end.
    bool fieldShowsItsWholeText()
    {
        const int textWidth = field()->fontMetrics().horizontalAdvance(field()->text());
        // A line edit keeps two pixels on each side of its text.
        return textWidth <= field()->contentsRect().width() - 4 && field()->cursorPosition() == 0;
    }

    QString barText(int shown) { return QString("%1 /  %2").arg(shown).arg(messages()->pageCount()) + T("页"); }
};

} // namespace

TEST_F(PagedChatPage, TheButtonsMoveBetweenPagesAndStopAtTheEnds)
{
    openLongChat();
    const int pages = messages()->pageCount();
    ASSERT_GT(pages, 4);
    EXPECT_EQ(messages()->currentPage(), pages);
    EXPECT_EQ(field()->text(), barText(pages));
    EXPECT_EQ(enabledButtons(), std::vector<bool>({true, true, false, false}));

    const std::pair<const char *, int> moves[] = {{"btnFirst", 1}, {"btnNext", 2},     {"btnNext", 3},
                                                  {"btnPre", 2},   {"btnLast", pages}, {"btnPre", pages - 1}};
    for (const auto &[button, shown] : moves) {
        click(child<QPushButton>(&page, button));
        settle();
        EXPECT_EQ(messages()->currentPage(), shown) << button;
    }
    click(child<QPushButton>(&page, "btnFirst"));
    settle();
    EXPECT_EQ(enabledButtons(), std::vector<bool>({false, false, true, true}));
}

TEST_F(PagedChatPage, AnAccountWithoutChatsShowsNoPagesAndNoButtonToPress)
{
    openLongChat();
    chooseAccount("wxid_empty");
    friends()->waitForLoaders();
    settle();
    EXPECT_EQ(field()->text(), "0 /  0" + T("页"));
    EXPECT_EQ(enabledButtons(), std::vector<bool>({false, false, false, false}));

    // The account's own chats bring their pages back.
    chooseAccount("wxid_owner");
    friends()->waitForLoaders();
    settle();
    ASSERT_TRUE(page.controller().selected());
    EXPECT_EQ(field()->text(), barText(messages()->currentPage()));
}

TEST_F(PagedChatPage, TheLastMessageScrollsClearOfThePageBar)
{
    openLongChat();
    ASSERT_EQ(messages()->currentPage(), messages()->pageCount());
    QScrollBar *scroll = messages()->verticalScrollBar();
    scroll->setValue(scroll->maximum());
    QCoreApplication::processEvents();
    const QWidget *bar = child<QPushButton>(&page, "btnFirst")->parentWidget();
    const QRect last = messages()->visualItemRect(messages()->item(messages()->count() - 1));
    const QPoint lastBottom = messages()->viewport()->mapTo(&page, last.bottomLeft());
    EXPECT_LT(lastBottom.y(), bar->geometry().top()) << "the last message lies under the page bar";
    saveScreenshot(&page, "chat-page-last-message");
}

TEST_F(PagedChatPage, TheFieldGoesToATypedPageWithinTheChat)
{
    openLongChat();
    const int pages = messages()->pageCount();
    const std::pair<const char *, int> typed[] = {{"0", 1}, {"999999", pages}, {"3", 3}};
    for (const auto &[text, shown] : typed) {
        field()->setText(text);
        QTest::keyClick(field(), Qt::Key_Return);
        settle();
        EXPECT_EQ(messages()->currentPage(), shown) << text;
        EXPECT_EQ(field()->text(), QString::number(shown)) << text;
    }

    // Hovering shows the bare number for editing; leaving shows where the chat stands again.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(field(), &enter);
    EXPECT_EQ(field()->text(), "3");
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(field(), &leave);
    EXPECT_EQ(field()->text(), barText(3));
}

TEST_F(PagedChatPage, AChatOpenedAgainShowsTheMiddleOfThePagesItShowedLast)
{
    openLongChat();
    WxSession *bob = page.controller().selected();
    click(child<QPushButton>(&page, "btnFirst"));
    settle();
    click(child<QPushButton>(&page, "btnNext"));
    settle();
    ASSERT_EQ(messages()->currentPage(), 2);
    for (WxSession *session : page.controller().sessions()) {
        if (session != bob) {
            click(friends()->itemWidget(friends()->rowOf(session)));
            break;
        }
    }
    settle();
    ASSERT_NE(page.controller().selected(), bob);
    click(friends()->itemWidget(friends()->rowOf(bob)));
    settle();
    ASSERT_EQ(page.controller().selected(), bob);
    const QScrollBar *bar = messages()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum() / 2);
    EXPECT_LT(messages()->currentPage(), messages()->pageCount());
}

TEST_F(PagedChatPage, TheFieldShowsThePageAndTheCountInEveryLanguage)
{
    openLongChat();
    ASSERT_GE(messages()->pageCount(), 100);
    const std::pair<LanguageType, const char *> languages[] = {{LanguageType::English, "en"},
                                                               {LanguageType::ChineseSimplified, "zh"},
                                                               {LanguageType::Russian, "ru"},
                                                               {LanguageType::German, "de"}};
    for (const auto &[language, tag] : languages) {
        useLanguage(language);
        for (const char *button : {"btnLast", "btnFirst", "btnNext"}) {
            click(child<QPushButton>(&page, button));
            settle();
            EXPECT_TRUE(fieldShowsItsWholeText()) << button << " " << field()->text().toStdString();
            saveScreenshot(&page, QStringLiteral("chat_page_%1_%2").arg(tag, button));
        }
        EXPECT_EQ(selectAll()->text(), T("全选") + QString(" (0/%1)").arg(page.controller().sessions().size())) << tag;
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(field(), &leave);
        EXPECT_EQ(field()->text(), barText(2));
        EXPECT_TRUE(fieldShowsItsWholeText()) << field()->text().toStdString();
    }
    useLanguage(LanguageType::English);
}

TEST_F(PagedChatPage, AClickOnTheChatShownChangesNothing)
{
    openLongChat();
    click(child<QPushButton>(&page, "btnFirst"));
    settle();
    click(child<QPushButton>(&page, "btnNext"));
    settle();
    QScrollBar *bar = messages()->verticalScrollBar();
    bar->setValue(bar->value() + 7);
    settle();
    const int scrolled = bar->value();
    const QPointer<QWidget> firstRow = messages()->itemWidget(messages()->item(0));
    ASSERT_TRUE(firstRow);
    click(friends()->itemWidget(friends()->rowOf(page.controller().selected())));
    settle();
    EXPECT_TRUE(firstRow) << "the rows were made again";
    EXPECT_EQ(bar->value(), scrolled);
    EXPECT_EQ(messages()->currentPage(), 2);
}

namespace {

/// The chat page over the sample with a second chat whose contact is unknown: the list names both alike but for a
/// number at the end.
class ChatPageInEveryLanguage : public ChatPage,
                                public testing::WithParamInterface<std::pair<LanguageType, const char *>>
{
protected:
    static void SetUpTestSuite()
    {
        ChatPage::SetUpTestSuite();
        SampleBackupFiles files(backup->path());
        SampleDatabase mm(
            files.reserve("AppDomain-com.tencent.xin", "Documents/" + chatHash("wxid_owner") + "/DB/MM.sqlite"),
            SampleDatabase::Opening::Keep);
        const std::string table = "\"Chat_" + chatHash("wxid_second_orphan") + "\"";
        mm.execute("CREATE TABLE " + table +
                   " (MesLocalID INTEGER PRIMARY KEY, CreateTime INTEGER, Des INTEGER, Type INTEGER, Message TEXT);"
                   "INSERT INTO " +
                   table + " VALUES(1, 1700000000, 1, 1, 'who is this');");
    }

    void TearDown() override
    {
        useLanguage(LanguageType::English);
        ChatPage::TearDown();
    }
};

} // namespace

TEST_P(ChatPageInEveryLanguage, ConversationRowsKeepNameAndDateApartAndTellUnknownContactsApart)
{
    useLanguage(GetParam().first);
    open();
    QStringList unknownNames;
    for (WxSession *session : page.controller().sessions()) {
        QListWidgetItem *row = friends()->rowOf(session);
        if (!row)
            continue;
        QWidget *widget = friends()->itemWidget(row);
        const auto *name = child<QLabel>(widget, "lblFriend");
        const auto *date = child<QLabel>(widget, "lblDate");
        const std::string tag = session->contact.userName + " " + name->text().toStdString();
        EXPECT_FALSE(name->geometry().intersects(date->geometry())) << tag;
        EXPECT_LE(name->geometry().right(), widget->contentsRect().right()) << tag;
        EXPECT_LE(date->geometry().right(), widget->contentsRect().right()) << tag;
        EXPECT_LE(name->fontMetrics().horizontalAdvance(name->text()), name->contentsRect().width()) << tag;
        EXPECT_LE(date->fontMetrics().horizontalAdvance(date->text()), date->contentsRect().width()) << tag;
        if (name->text() != session->contact.displayName()) {
            // A shortened name keeps its end, and the tool tip has it whole.
            EXPECT_TRUE(name->text().contains(QChar(0x2026))) << tag;
            EXPECT_TRUE(shownToolTip(name->toolTip()).contains(session->contact.displayName())) << tag;
        }
        if (session->contact.has(WxContactFlag::Unknown))
            unknownNames << name->text();
    }
    ASSERT_GE(unknownNames.size(), 2);
    EXPECT_EQ(unknownNames.removeDuplicates(), 0) << unknownNames.join(" | ").toStdString();
    saveScreenshot(&page, QStringLiteral("chat_rows_%1").arg(GetParam().second));
}

TEST_P(ChatPageInEveryLanguage, TheRecoverButtonLeavesRoomAroundItsText)
{
    useLanguage(GetParam().first);
    open();
    auto *button = child<QPushButton>(&page, "btnExport");
    QCoreApplication::sendPostedEvents();
    const int room = button->width() - button->fontMetrics().horizontalAdvance(button->text());
    EXPECT_GE(room, 16) << button->text().toStdString() << " in " << button->width();
}

INSTANTIATE_TEST_SUITE_P(EveryLanguage, ChatPageInEveryLanguage,
                         testing::Values(std::pair{LanguageType::English, "en"},
                                         std::pair{LanguageType::ChineseSimplified, "zh"},
                                         std::pair{LanguageType::Russian, "ru"}, std::pair{LanguageType::German, "de"}),
                         [](const auto &info) { return std::string(info.param.second); });

TEST_F(ChatPage, NamesOfAnyLengthShowTheirEndsAndATipThatFitsTheScreenAtOnce)
{
    ASSERT_TRUE(page.setRecoveryData(chatScanBuffer(backup->path())));
    QString longName;
    for (int part = 0; longName.size() < 200000; ++part)
        longName += QStringLiteral("群%1 name ").arg(part);
    for (WxAccount *account : page.controller().accounts()) {
        account->self.remark = longName;
        account->self.clearDisplayNameCache();
        for (auto &[peer, chat] : account->sessions) {
            chat.contact.remark = longName;
            chat.contact.clearDisplayNameCache();
        }
    }
    page.resize(1000, 700);
    page.show();
    Stopwatch clock;
    page.loadAccounts();
    chooseAccount("wxid_owner");
    ASSERT_TRUE(waitUntil([&] { return friends()->count() > 0; }));
    const Span listed = clock.elapsed();
    EXPECT_LT(listed.ownMs(), 1000 * checkedBuildSlowdown)
        << "to list " << friends()->count() << " chats: " << listed.text();
    EXPECT_LT(accounts()->currentText().size(), 200);

    auto *name = child<QLabel>(friends()->itemWidget(friends()->item(0)), "lblFriend");
    EXPECT_TRUE(name->text().startsWith(longName.left(3))) << name->text().toStdString();
    EXPECT_TRUE(name->text().endsWith(longName.right(3))) << name->text().toStdString();
    EXPECT_TRUE(name->text().contains(QChar(0x2026)));
    EXPECT_LE(shownToolTip(name->toolTip()).size(), longestToolTip + 1);

    clock.restart();
    QToolTip::showText(name->mapToGlobal(QPoint(2, 2)), name->toolTip(), name);
    QCoreApplication::processEvents();
    const Span tipShown = clock.elapsed();
    EXPECT_LT(tipShown.ownMs(), 1000 * checkedBuildSlowdown) << tipShown.text();
    int tips = 0;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->inherits("QTipLabel")) {
            ++tips;
            EXPECT_LT(window->height(), 700);
        }
    }
    EXPECT_EQ(tips, 1);
    QToolTip::hideText();
}
