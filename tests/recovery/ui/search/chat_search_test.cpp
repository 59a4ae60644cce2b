#include "recovery/ui/chat/messages/wx_chat_infinite_list.h"
#include "recovery/ui/chat/messages/wx_chat_model.h"
#include "recovery/ui/search/engine/chat_search.h"
#include "recovery/ui/search/engine/search_request.h"
#include "recovery/ui/search/records/wx_msg_record.h"
#include "recovery/ui/widgets/infinite_list/load_list_items_data.h"
#include "recovery/wechat/records/wx_account.h"
#include "recovery/wechat/records/wx_session.h"
#include "tests/recovery/ui/search/searched_chats.h"
#include "tests/support/widgets.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <mutex>

namespace {

using ChatSearch = SearchedChats;

const QString mom = QStringLiteral("妈妈");
const QString colleague = QStringLiteral("张伟（市场部）");
const QString room = QStringLiteral("周末爬山群");

const TalkMatch *matchOf(const std::vector<TalkMatch> &matches, const QString &name)
{
    for (const TalkMatch &match : matches)
        if (match.session->contact.displayName() == name)
            return &match;
    return nullptr;
}

} // namespace

TEST_F(ChatSearch, EachKindMatchesItsFieldsInOneToOneChatsAndTheRoom)
{
    const struct {
        int kind;
        const char *keyword;
        std::map<QString, int> records;
    } cases[] = {
        // Texts: a typed message and a link's title, not the room's name.
        {'1', "周末", {{mom, 1}, {room, 1}}},
        // Everything: the room's name too.
        {'0', "周末", {{mom, 1}, {room, 1}}},
        // Room names only, no message.
        {'3', "周末", {{room, 0}}},
        {'3', "张伟", {}},
        // Friends: chat names and the senders of room messages, a picture included.
        {'2', "陈晓", {{room, 2}}},
        {'2', "张伟", {{colleague, 0}, {room, 2}}},
        // A system notice, a link, a message known only from the full-text index.
        {'1', "邀请", {{room, 1}}},
        {'1', "报告", {{colleague, 1}}},
        {'1', "带伞", {{mom, 1}}},
        // The dot is literal, and case counts.
        {'1', ".", {{colleague, 1}}},
        {'1', "PDF", {}},
        {'0', "不存在的词", {}},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(std::string(1, static_cast<char>(test.kind)) + " " + test.keyword);
        EXPECT_EQ(recordCounts(search(demo(), test.kind, QString::fromUtf8(test.keyword))), test.records);
    }
}

TEST_F(ChatSearch, RangesLieOnTheKeywordInNamesTextsAndSenders)
{
    const std::vector<TalkMatch> byName = search(demo(), '0', QStringLiteral("爬山"));
    const TalkMatch *named = matchOf(byName, room);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->nameRanges, (MatchRanges{{2, 4}}));

    const std::vector<TalkMatch> bySender = search(demo(), '2', QStringLiteral("晓"));
    const TalkMatch *sent = matchOf(bySender, room);
    ASSERT_TRUE(sent);
    ASSERT_EQ(sent->records.size(), 2u);
    const auto *first = dynamic_cast<WxMsgRecord *>(sent->records[0]);
    EXPECT_EQ(first->senderName, QStringLiteral("陈晓"));
    EXPECT_EQ(first->senderRanges, (MatchRanges{{1, 2}}));
    EXPECT_TRUE(first->textRanges.empty());
    EXPECT_EQ(first->indexInTalk, 1);
    EXPECT_EQ(sent->records[1]->type(), 3);
}

TEST_F(ChatSearch, DatesMatchChatsAndEveryMessageOfThatYear)
{
    const QString year = session(demo(), "20211002@chatroom").msgIndex.lastTimeText(1).left(4);
    const std::vector<TalkMatch> matches = search(demo(), '4', year);
    const std::map<QString, int> counts = recordCounts(matches);
    // Every searchable type: the system notice, three texts, the picture and the link; the card is not searched.
    EXPECT_EQ(counts.at(room), 6);
    EXPECT_EQ(counts.at(colleague), 5);
    for (const TalkMatch &match : matches)
        EXPECT_EQ(match.dateRanges, (MatchRanges{{0, 4}}));

    // A piece of the long form, with whatever characters the language's format puts between its numbers.
    const auto *first = dynamic_cast<WxMsgRecord *>(matchOf(matches, room)->records.front());
    const QString piece = first->dateText().mid(5);
    const std::vector<TalkMatch> byPiece = search(demo(), '4', piece);
    ASSERT_TRUE(matchOf(byPiece, room));
    EXPECT_FALSE(matchOf(byPiece, room)->records.empty());
    EXPECT_EQ(dynamic_cast<WxMsgRecord *>(matchOf(byPiece, room)->records.front())->dateRanges,
              (MatchRanges{{5, static_cast<int>(first->dateText().size())}}));
}

namespace {

/// Conversation name, record count and where its date matched, one a line: what a search found, in a form another
/// process can hand back.
QByteArray summary(const std::vector<TalkMatch> &matches)
{
    std::map<QString, QByteArray> lines;
    for (const TalkMatch &match : matches) {
        QByteArray line = QByteArray::number(static_cast<int>(match.records.size()));
        for (const MatchRange &range : match.dateRanges)
            line += ' ' + QByteArray::number(range.start) + '-' + QByteArray::number(range.end);
        lines[match.session->contact.displayName()] = line;
    }
    QByteArray all;
    for (const auto &[name, line] : lines)
        all += name.toUtf8() + ' ' + line + '\n';
    return all;
}

} // namespace

TEST_F(ChatSearch, DatesAreFoundByTheirDigitsUnderALocaleThatWritesItsOwn)
{
    const QString answer = qEnvironmentVariable("LUMENO_TEST_ANSWER");
    // The year as the user types it, whatever the locale.
    const QString year = answer.isEmpty() ? session(demo(), "20211002@chatroom").msgIndex.lastTimeText(1).left(4)
                                          : qEnvironmentVariable("LUMENO_TEST_KEYWORD");
    const QByteArray found = summary(search(demo(), '4', year));
    if (!answer.isEmpty()) {
        // The run under the other locale: it only reports.
        ASSERT_NE(QLocale::system().zeroDigit(), u'0') << "the system's locale writes its own digits";
        QFile file(answer);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(found);
        return;
    }
    ASSERT_EQ(year, QStringLiteral("2023"));
    EXPECT_GE(found.count('\n'), 5);
    EXPECT_TRUE(found.contains(" 0-4\n")) << "the chats' own dates matched";

    TempFolder folder;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LUMENO_TEST_LOCALE"), QStringLiteral("ar_EG.UTF-8"));
    environment.insert(QStringLiteral("LUMENO_TEST_ANSWER"), folder.qpath() + QStringLiteral("/answer"));
    environment.insert(QStringLiteral("LUMENO_TEST_KEYWORD"), year);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ChatSearch.DatesAreFoundByTheirDigitsUnderALocaleThatWritesItsOwn")});
    constexpr int childLimitMs = 10'000;
    ASSERT_TRUE(child.waitForFinished(childLimitMs));
    EXPECT_EQ(child.exitCode(), 0);
    QFile answerFile(folder.qpath() + QStringLiteral("/answer"));
    ASSERT_TRUE(answerFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(answerFile.readAll().toStdString(), found.toStdString());
}

TEST_F(ChatSearch, AMinuteFindsTheMessagesOfThatMinuteOnly)
{
    // One message a minute: each minute's long date belongs to one message of each conversation.
    const std::vector<WxChatMsg> whole = *session(bulk(), "wxid_peer0").queryPage(1, 1000, 0);
    session(bulk(), "wxid_peer0").msgIndex.cachedPageIndex = INT_MAX;
    for (const std::int64_t id : {250, 251, 253}) {
        const auto message =
            std::find_if(whole.begin(), whole.end(), [&](const WxChatMsg &m) { return m.MesLocalID == id; });
        ASSERT_NE(message, whole.end());
        SCOPED_TRACE(id);
        const QString minute = WxMsgRecord::dateText(message->CreateTime);
        const std::vector<TalkMatch> matches = search(bulk(), '4', minute);
        ASSERT_EQ(matches.size(), 2u);
        for (const TalkMatch &match : matches) {
            ASSERT_EQ(match.records.size(), 1u);
            EXPECT_EQ(dynamic_cast<WxMsgRecord *>(match.records[0])->indexInTalk, message - whole.begin());
        }
    }
}

TEST_F(ChatSearch, DeletedMessagesAreFoundAndMarked)
{
    const std::vector<TalkMatch> matches = search(demo(), '1', QStringLiteral("到"));
    const TalkMatch *found = matchOf(matches, mom);
    ASSERT_TRUE(found);
    int deleted = 0;
    for (IWxMsgRecord *record : found->records)
        deleted += dynamic_cast<WxMsgRecord *>(record)->isDeletedRecord() ? 1 : 0;
    EXPECT_EQ(found->records.size(), 3u);
    EXPECT_EQ(deleted, 1);
}

TEST_F(ChatSearch, LeavesEveryChatsPagingAsItWas)
{
    WxSession &opened = session(demo(), "wxid_mom");
    ASSERT_TRUE(opened.queryPage(1, 12, 0));
    const std::vector<WxChatMsg> shownPage = opened.msgIndex.page;
    const WxMsgIndex &index = opened.msgIndex;
    const WxMsgIndex &unopened = session(demo(), "wxid_zhangwei").msgIndex;
    ASSERT_EQ(unopened.cachedPageIndex, INT_MAX);

    search(demo(), '0', QStringLiteral("到"));

    EXPECT_EQ(index.cachedPageSize, 12);
    EXPECT_EQ(index.cachedPageIndex, 0);
    EXPECT_EQ(index.page.size(), shownPage.size());
    EXPECT_EQ(unopened.cachedPageIndex, INT_MAX);
    EXPECT_EQ(unopened.cachedPageSize, 0);
}

TEST_F(ChatSearch, PositionsCountTheWholeChatAcrossPages)
{
    // Deleted messages before it count too, wherever they were recovered from.
    const std::vector<WxChatMsg> whole = *session(bulk(), "wxid_peer1").queryPage(1, 1000, 0);
    const auto found = std::find_if(whole.begin(), whole.end(), [](const WxChatMsg &m) { return m.MesLocalID == 250; });
    ASSERT_NE(found, whole.end());
    session(bulk(), "wxid_peer1").msgIndex.cachedPageIndex = INT_MAX;

    const std::vector<TalkMatch> matches = search(bulk(), '1', QStringLiteral("第250条"));
    ASSERT_EQ(matches.size(), 2u);
    for (const TalkMatch &match : matches) {
        ASSERT_EQ(match.records.size(), 1u);
        EXPECT_EQ(dynamic_cast<WxMsgRecord *>(match.records[0])->indexInTalk, found - whole.begin());
    }
}

TEST_F(ChatSearch, NothingFoundOrNoAccountShowsTheBoxAndWritesNoFile)
{
    TempFolder workingFolder;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(workingFolder.qpath());
    MessageBoxResponder boxes;
    SearchRequest request;
    request.text = QStringLiteral("不存在的词");
    runChatSearch(nullptr, request, &demo());
    runChatSearch(nullptr, request, nullptr);
    QDir::setCurrent(previous);

    EXPECT_EQ(boxes.messages, QStringList({QStringLiteral("not found\nnot found any talks or messages"),
                                           QStringLiteral("not found\nnot found any talks or messages")}));
    EXPECT_TRUE(QDir(workingFolder.qpath()).isEmpty());
}

namespace {

/// Closes every dialog that shows, each round of events.
void closeDialogs()
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QDialog *>(top); box && box->isVisible())
            box->done(0);
}

} // namespace

TEST_F(ChatSearch, ASearchBoxDestroyedDuringTheSearchIsNotTouchedAfterIt)
{
    auto *window = new QWidget;
    QPointer<QWidget> searchBox = new QWidget(window);
    window->show();
    QTimer poll;
    int rounds = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (++rounds == 1)
            delete window;
        closeDialogs();
    });
    poll.start(0);
    runChatSearch(searchBox.data(), SearchRequest{'1', QStringLiteral("a")}, &bulk());
    poll.stop();
    EXPECT_GE(rounds, 1);
    EXPECT_TRUE(searchBox.isNull());
}

namespace {

/// A chat model whose loads wait until the test lets them go on.
class HeldChatModel : public WxChatModel
{
public:
    void loadBlock(ViewOpContextBase *op) override
    {
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return !m_held; });
        }
        WxChatModel::loadBlock(op);
    }

    void hold(bool on)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_held = on;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
};

class HeldChatList : public WxChatInfiniteList
{
public:
    using WxChatInfiniteList::WxChatInfiniteList;

    HeldChatModel *show(WxMsgIndex &index)
    {
        auto model = std::make_unique<HeldChatModel>();
        HeldChatModel *held = model.get();
        model->setSession(&index, 1);
        installModel(std::move(model));
        showFromBlock(1);
        return held;
    }
};

} // namespace

class ChatSearchBesideALoadingList : public ChatSearch, public testing::WithParamInterface<std::tuple<bool, char>>
{
};

TEST_P(ChatSearchBesideALoadingList, AnswersOnlyOnceTheListsLoadIsDone)
{
    // A search of names reads no message, and waits for the lists all the same.
    const auto [loadDuringSearch, kind] = GetParam();
    QWidget window;
    auto *chats = new HeldChatList(&window);
    auto *searchBox = new QWidget(&window);
    window.resize(600, 400);
    chats->resize(500, 300);
    window.show();
    HeldChatModel *model = chats->show(session(bulk(), "wxid_peer0").msgIndex);
    ASSERT_EQ(chats->loader(false).state(), LoadListItemsData::Idle);
    model->hold(true);
    if (!loadDuringSearch) {
        chats->loadMore(false);
        ASSERT_NE(chats->loader(false).state(), LoadListItemsData::Idle) << "a load is under way";
    }

    // The answer shows only once every conversation is read. The held load goes on only after many rounds of
    // events, which a search that waits for the list spends waiting and one that does not never reaches.
    bool answeredWhileLoading = false;
    bool released = false;
    int rounds = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (loadDuringSearch && rounds == 0)
            chats->loadMore(false);
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QDialog *>(top); box && box->isVisible())
                answeredWhileLoading = answeredWhileLoading || !released;
        closeDialogs();
        constexpr int roundsBeforeRelease = 200;
        if (!released && ++rounds >= roundsBeforeRelease) {
            released = true;
            model->hold(false);
        }
    });
    poll.start(0);
    runChatSearch(searchBox, SearchRequest{kind, QStringLiteral("a")}, &bulk());
    poll.stop();
    model->hold(false);
    chats->waitForLoaders();
    EXPECT_TRUE(released);
    EXPECT_FALSE(answeredWhileLoading);
}

// A search of names processes no events, so a load can only have begun before it.
INSTANTIATE_TEST_SUITE_P(BeforeOrDuringTheSearch, ChatSearchBesideALoadingList,
                         testing::Values(std::tuple{false, '1'}, std::tuple{true, '1'}, std::tuple{false, '3'}));
