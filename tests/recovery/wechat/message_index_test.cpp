#include "recovery/wechat/fts/rv_wx_fts_msg.h"
#include "recovery/wechat/records/wx_account.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <climits>

namespace {

using Runs = std::vector<std::tuple<int, int, int>>;

// The index keeps pointers to the account's carved rows while it places them.
constexpr size_t maxCarvedRows = 32;

/// A conversation of an account without a backup: its runs come only from records and carved rows.
class RecordedConversation : public testing::Test
{
protected:
    RecordedConversation() : account("wxid_owner", nullptr)
    {
        session.owner = &account;
        session.contact.userName = "wxid_peer";
        session.msgIndex.bind(session, false);
        session.lsmRecords = &records;
        account.carvedMsgs = std::make_unique<std::vector<RvWxFtsMsg>>();
        account.carvedMsgs->reserve(maxCarvedRows);
    }

    void record(int id)
    {
        WxSessionRecord &stored = records[id];
        stored.msg.MesLocalID = id;
        stored.msg.CreateTime = std::int64_t{1000} + id;
        stored.msg.Message = "record " + std::to_string(id);
        session.msgIndex.insertRecordRun(stored);
    }

    void carve(int id, int time = 0)
    {
        ASSERT_LT(account.carvedMsgs->size(), maxCarvedRows);
        RvWxFtsMsg &row = account.carvedMsgs->emplace_back();
        row.MesLocalID = id;
        row.CreateTime = time ? time : std::int64_t{1000} + id;
        row.Message = "carved " + std::to_string(id);
        row.Des = 1;
        row.Type = -1;
        session.msgIndex.insertCarvedFtsMsg(row);
    }

    [[nodiscard]] Runs runs() const
    {
        Runs result;
        for (const WxMsgRun &run : session.msgIndex.runs())
            result.emplace_back(static_cast<int>(run.kind), run.first, run.last);
        return result;
    }

    WxAccount account;
    WxSession session;
    std::map<std::int32_t, WxSessionRecord> records;
};

} // namespace

TEST_F(RecordedConversation, JoinsRecordsIntoRuns)
{
    record(40);
    record(42);
    record(41);
    EXPECT_EQ(runs(), (Runs{{3, 40, 42}}));
    record(35);
    record(41);
    EXPECT_EQ(runs(), (Runs{{3, 35, 35}, {3, 40, 42}}));
    EXPECT_EQ(session.msgIndex.deletedCount, 4);
    EXPECT_EQ(session.msgIndex.lastDeletedTime, 1042) << "an older record leaves the later time";
    EXPECT_TRUE(session.contact.has(WxContactFlag::FromRecord));
}

TEST_F(RecordedConversation, ARecordTakesTheplaceOfARecoveredMessage)
{
    carve(50);
    carve(51);
    carve(52);
    EXPECT_EQ(runs(), (Runs{{4, 50, 52}}));
    record(51);
    EXPECT_EQ(runs(), (Runs{{4, 50, 50}, {3, 51, 51}, {4, 52, 52}}));
    EXPECT_EQ(session.msgIndex.deletedCount, 3);

    // A record on an ID that ends one run and touches the next is that first run's message: counted once.
    for (int id = 1; id <= 10; ++id)
        record(id);
    carve(11);
    carve(12);
    const int before = session.msgIndex.deletedCount;
    record(10);
    EXPECT_EQ(session.msgIndex.deletedCount, before);
    EXPECT_EQ(runs(), (Runs{{3, 1, 10}, {4, 11, 12}, {4, 50, 50}, {3, 51, 51}, {4, 52, 52}}));
}

TEST_F(RecordedConversation, PagesEveryMessageOnceWhateverThePageSize)
{
    for (const int id : {5, 6, 7})
        carve(id);
    carve(6, 2000);
    for (const int id : {20, 21, 30})
        record(id);
    EXPECT_EQ(session.msgIndex.count(WxMsgAll), 7);
    EXPECT_EQ(session.msgIndex.lastDeletedTime, 2000);

    std::vector<std::string> whole;
    ASSERT_TRUE(session.msgIndex.queryPage(WxMsgAll, 100, 0));
    for (const WxChatMsg &message : session.msgIndex.page)
        whole.push_back(message.Message);
    EXPECT_EQ(whole.size(), 7u);
    EXPECT_EQ(std::count(whole.begin(), whole.end(), "carved 6"), 2) << "each row of a listed-again ID once";
    EXPECT_EQ(whole.back(), "record 30");

    for (const int size : {1, 2, 3, 5}) {
        session.msgIndex.updatePageCount(WxMsgAll, size);
        std::vector<std::string> joined;
        for (int page = 0; page < session.msgIndex.pageCount; ++page) {
            ASSERT_TRUE(session.msgIndex.queryPage(WxMsgAll, size, page));
            for (const WxChatMsg &message : session.msgIndex.page) {
                joined.push_back(message.Message);
                EXPECT_TRUE(message.deleted);
            }
        }
        EXPECT_EQ(joined, whole) << "page size " << size;
    }
}

TEST_F(RecordedConversation, PageCountsFollowTheFilterAsked)
{
    record(1);
    EXPECT_FALSE(session.msgIndex.queryPage(WxMsgAll, 0, 0));
    EXPECT_EQ(session.msgIndex.pageCount, 0);
    EXPECT_FALSE(session.msgIndex.queryPage(WxMsgExistingOnly, 5, 0));

    ASSERT_TRUE(session.msgIndex.queryPage(WxMsgAll, 5, 9));
    EXPECT_EQ(session.msgIndex.cachedPageIndex, 0);
    session.msgIndex.updatePageCount(WxMsgExistingOnly, 5);
    EXPECT_EQ(session.msgIndex.pageCount, 0);
    ASSERT_TRUE(session.msgIndex.queryPage(WxMsgAll, 5, 0));
    EXPECT_EQ(session.msgIndex.pageCount, 1) << "a cached page still counts for its own filter";
    EXPECT_EQ(session.msgIndex.page.size(), 1u);
}

TEST_F(RecordedConversation, HandlesIdsAtTheLimitsAndShowsTheLastTime)
{
    record(INT32_MAX);
    record(INT32_MAX - 1);
    EXPECT_EQ(runs(), (Runs{{3, INT32_MAX - 1, INT32_MAX}}));
    ASSERT_TRUE(session.msgIndex.queryPage(WxMsgAll, 12, 0));
    EXPECT_EQ(session.msgIndex.page.size(), 2u);

    session.msgIndex.lastDeletedTime = 0;
    session.msgIndex.lastLiveTime = 86400;
    const QString day = QDateTime::fromSecsSinceEpoch(86400).toString("yyyy-MM-dd hh:mm:ss");
    EXPECT_EQ(session.msgIndex.lastTimeText(WxMsgAll), day);
    EXPECT_EQ(session.msgIndex.lastTimeText(WxMsgDeletedOnly),
              QDateTime::fromSecsSinceEpoch(0).toString("yyyy-MM-dd hh:mm:ss"));
}

TEST_F(RecordedConversation, ARecordMakesAStrangerWithoutMessagesADeletedFriend)
{
    session.contact.type = 4;
    session.classify();
    ASSERT_TRUE(session.contact.has(WxContactFlag::SilentStranger));
    record(3);
    EXPECT_FALSE(session.contact.has(WxContactFlag::SilentStranger));
    for (const WxContactFlag flag : {WxContactFlag::Friend, WxContactFlag::Deleted, WxContactFlag::FromRecord})
        EXPECT_TRUE(session.contact.has(flag)) << static_cast<int>(flag);
}

TEST_F(RecordedConversation, TheNewsAndMassSendingAccountsShowTheirTextsAsTheirOwnKind)
{
    const struct {
        const char *user;
        std::int32_t stored;
        std::int32_t shown;
    } cases[] = {
        {"newsapp", 1, 49}, {"newsapp", 3, 3}, {"masssendapp", 1, 20000}, {"masssendapp", 49, 49}, {"wxid_peer", 1, 1},
    };
    int id = 0;
    for (const auto &test : cases) {
        session.contact.userName = test.user;
        ++id;
        records[id].msg.Type = test.stored;
        record(id);
        ASSERT_TRUE(session.msgIndex.queryPage(WxMsgAll, 1, id - 1)) << test.user;
        ASSERT_EQ(session.msgIndex.page.size(), 1u);
        EXPECT_EQ(session.msgIndex.page[0].Type, test.shown) << test.user << " " << test.stored;
    }
}
