#include "tests/recovery/ui/search/searched_chats.h"

#include "recovery/backup/scan_results/recovery_info_list.h"
#include "recovery/backup/scan_results/ri_tencent_wx.h"
#include "recovery/ui/chat/messages/chat_bubble_style.h"
#include "recovery/ui/chat/text/chat_message_text.h"
#include "recovery/ui/search/engine/chat_search.h"
#include "recovery/ui/search/highlight/keyword_match.h"
#include "recovery/ui/search/records/i_wx_msg_record.h"
#include "recovery/wechat/records/wx_account_map.h"
#include "tests/recovery/ui/chat/scanned/scanned_chats.h"
#include "tools/sample_chats/sample_chats.h"

#include <algorithm>

WxAccountMap *scanChats(const TempFolder &backup)
{
    const std::vector<char> buffer = chatScanBuffer(backup.path());
    RecoveryInfoList records;
    EXPECT_TRUE(readRecoveryInfoList(records, buffer.data(), buffer.size()));
    EXPECT_EQ(records.size(), 1u);
    return records.empty() ? nullptr : static_cast<RI_TencentWx &>(*records[0]).accountMap();
}

TempFolder *SearchedChats::demoBackup = nullptr;
TempFolder *SearchedChats::bulkBackup = nullptr;

SearchedChats::SearchedChats() = default;
SearchedChats::~SearchedChats() = default;

void SearchedChats::SetUpTestSuite()
{
    demoBackup = new TempFolder;
    writeDemoChats(demoBackup->path());
    bulkBackup = new TempFolder;
    writeChatVolume(bulkBackup->path(), 2, 300);
}

void SearchedChats::TearDownTestSuite()
{
    delete demoBackup;
    delete bulkBackup;
}

void SearchedChats::SetUp()
{
    m_demoMap = scanChats(*demoBackup);
    m_bulkMap = scanChats(*bulkBackup);
    ASSERT_TRUE(m_demoMap && m_demoMap->find("wxid_lin"));
    ASSERT_TRUE(m_bulkMap && m_bulkMap->find("wxid_bulk"));
    style = std::make_unique<ChatBubbleStyle>();
    style->init();
    style->setWidth(500);
}

void SearchedChats::TearDown()
{
    for (IWxMsgRecord *record : m_owned)
        delete record;
    m_owned.clear();
    freeWxAccountMap(m_demoMap);
    freeWxAccountMap(m_bulkMap);
}

WxAccount &SearchedChats::demo() const
{
    return *m_demoMap->find("wxid_lin");
}

WxAccount &SearchedChats::bulk() const
{
    return *m_bulkMap->find("wxid_bulk");
}

WxSession &SearchedChats::session(WxAccount &account, const std::string &peer) const
{
    return account.sessions.at(peer);
}

std::vector<TalkMatch> SearchedChats::search(WxAccount &account, int kind, const QString &keyword)
{
    SearchRequest request;
    request.kind = kind;
    request.text = keyword;
    const std::vector<TalkMatch> matches = searchAccount(account, request, keywordExpression(keyword), style.get());
    own(matches);
    return matches;
}

std::map<QString, int> SearchedChats::recordCounts(const std::vector<TalkMatch> &matches)
{
    std::map<QString, int> counts;
    for (const TalkMatch &match : matches)
        counts[shownName(match.session->contact)] = static_cast<int>(match.records.size());
    return counts;
}

void SearchedChats::own(const std::vector<TalkMatch> &matches)
{
    for (const TalkMatch &match : matches)
        m_owned.insert(m_owned.end(), match.records.begin(), match.records.end());
}

void SearchedChats::release(const std::vector<TalkMatch> &matches)
{
    for (const TalkMatch &match : matches)
        for (IWxMsgRecord *record : match.records)
            m_owned.erase(std::remove(m_owned.begin(), m_owned.end(), record), m_owned.end());
}
