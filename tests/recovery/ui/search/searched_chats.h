#pragma once

// Scanned sample chats for the search tests: the demo account, and a long conversation, scanned afresh for each test.

#include "recovery/ui/search/records/match_range.h"
#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

class ChatBubbleStyle;
class WxAccount;
class WxAccountMap;
class WxSession;
struct SearchRequest;

/// The chat accounts of a backup, scanned as the program does; free with `freeWxAccountMap`.
[[nodiscard]] WxAccountMap *scanChats(const TempFolder &backup);

class SearchedChats : public testing::Test
{
protected:
    SearchedChats();
    ~SearchedChats() override;

    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    /// The demo account, wxid_lin: family, work and a chat room with texts, links, pictures, system and deleted
    /// messages.
    [[nodiscard]] WxAccount &demo() const;
    /// wxid_bulk: two conversations of 300 messages each.
    [[nodiscard]] WxAccount &bulk() const;
    [[nodiscard]] WxSession &session(WxAccount &account, const std::string &peer) const;

    /// Searches the account; the records are deleted with the fixture unless a dialog takes them.
    std::vector<TalkMatch> search(WxAccount &account, int kind, const QString &keyword);
    /// Conversation name -> number of matched records.
    [[nodiscard]] static std::map<QString, int> recordCounts(const std::vector<TalkMatch> &matches);
    /// Deletes the records of these matches when the test ends.
    void own(const std::vector<TalkMatch> &matches);
    /// Lets go of records that a dialog owns now.
    void release(const std::vector<TalkMatch> &matches);

    std::unique_ptr<ChatBubbleStyle> style;

private:
    static TempFolder *demoBackup;
    static TempFolder *bulkBackup;
    WxAccountMap *m_demoMap = nullptr;
    WxAccountMap *m_bulkMap = nullptr;
    std::vector<IWxMsgRecord *> m_owned;
};
