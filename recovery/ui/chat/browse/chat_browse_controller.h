#pragma once

// What a chat browse page knows and decides, without its widgets: the accounts of a scan result, the filtered and
// sorted conversations of the account shown, the selected conversation, the export check marks and the export of
// the checked conversations.

#include "recovery/ui/chat/export/chat_text_export.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class WxAccount;
class WxAccountMap;
class WxSession;

/// How the conversation list is filtered and sorted.
struct ChatListFilter {
    /// The contact flag bit a conversation's contact must carry; 0 for every contact but silent strangers.
    int typeBit = 0;
    /// 1 all messages, 2 deleted only, 3 existing only.
    int state = 1;
    /// 0 by the time of the last message, 1 by name, 2 by message count.
    int sort = 0;
    /// Also the conversations without a message under the state filter.
    bool showEmpty = false;

    bool operator==(const ChatListFilter &) const = default;
};

/// The account's conversations that the filter lists, in its order; none without an account.
[[nodiscard]] std::vector<WxSession *> listedSessions(WxAccount *account, const ChatListFilter &filter);

/// Counts of one export of conversations.
struct ChatExportSummary {
    int succeeded = 0;
    int failed = 0;
    /// The category's name and "：", then one line per failure that has an error text: the contact's nickname, "："
    /// and the error.
    QString failureLog;
    /// The user chose to stop after a failure.
    bool stopped = false;
    /// The checked chats that a stop left untried.
    int notTried = 0;
    /// Nothing was written, as a folder below the chosen one is a link or another user's.
    bool refused = false;
    /// The export's own folder below the chosen one could not be made or opened: nothing was written.
    bool noFolder = false;
};

class ChatBrowseController
{
public:
    /// Called before the account data goes, so that nothing shown still points into it.
    using ReleaseViews = std::function<void()>;

    /// The longest export folder a user may choose, in UTF-16 units, before "/微信" is added.
    static constexpr int maximumExportPathLength = 150;

    ChatBrowseController();
    ~ChatBrowseController();
    ChatBrowseController(const ChatBrowseController &) = delete;
    ChatBrowseController &operator=(const ChatBrowseController &) = delete;

    void setReleaseViews(ReleaseViews release) { m_releaseViews = std::move(release); }

    /// Takes the chat result of a scan-result buffer: of several chat records the last one counts. False only for an
    /// empty buffer. An earlier result is freed first.
    bool setRecoveryData(std::vector<char> buffer);
    /// Takes an account map, which may be null, as its own. An earlier result is freed first.
    void setAccountMap(WxAccountMap *map);
    /// Frees the result: every view is released first.
    void reset();
    /// Empties the result as `reset` does but hands the map to the caller, who frees it with `freeWxAccountMap`.
    [[nodiscard]] WxAccountMap *releaseMap();

    [[nodiscard]] bool dataReady() const { return m_dataReady; }
    /// Messages of the whole result, existing and deleted.
    [[nodiscard]] int messageTotal() const { return m_messageTotal; }
    /// The accounts in the result's order.
    [[nodiscard]] const std::vector<WxAccount *> &accounts() const { return m_accounts; }
    /// For each account, its conversations that hold a message.
    [[nodiscard]] const std::vector<int> &chatCounts() const { return m_chatCounts; }

    /// Lists the account's conversations that hold a message under the filter. False when nothing changed. An
    /// account without conversations, or none, lists nothing.
    bool showAccount(WxAccount *account, const ChatListFilter &filter);
    [[nodiscard]] WxAccount *shownAccount() const { return m_shownAccount; }
    [[nodiscard]] const ChatListFilter &shownFilter() const { return m_filter; }
    [[nodiscard]] const std::vector<WxSession *> &sessions() const { return m_sessions; }
    /// The position of a conversation in the list, or -1.
    [[nodiscard]] int positionOf(const WxSession *session) const;

    /// The conversation whose messages are shown; it stays selected while listed.
    [[nodiscard]] WxSession *selected() const { return m_selected; }
    void select(WxSession *session) { m_selected = session; }

    [[nodiscard]] int checkedCount() const;
    /// 0 none, 1 some, 2 every listed conversation checked.
    [[nodiscard]] int checkState() const;
    void setAllChecked(bool checked);
    [[nodiscard]] std::vector<WxSession *> checkedSessions() const;

    /// The folder that an export writes into for the folder a user chose; empty when the chosen one is too long.
    [[nodiscard]] static QString exportFolderFor(const QString &chosen);
    /// Writes the checked conversations into the chat folder of `exportFolderFor(chosen)`, which it creates as the
    /// user's own; calls `progress` with the number done after each. Refused (an empty summary) while another export
    /// runs.
    ChatExportSummary exportChecked(const QString &chosen, const std::function<void(int done)> &progress,
                                    const ChatTextExport::AskToContinue &askToContinue);
    /// The same, straight into the folder, which must exist.
    ChatExportSummary exportCheckedInto(const QString &folder, const std::function<void(int done)> &progress,
                                        const ChatTextExport::AskToContinue &askToContinue);
    [[nodiscard]] bool exporting() const { return m_exporting; }
    /// Writes each of the conversations under the state filter into the folder, which must exist, as
    /// `exportCheckedInto` does. Before each conversation `stopWanted`, when given, may end the run: what is left is
    /// counted as not tried.
    static ChatExportSummary exportSessions(const std::vector<WxSession *> &sessions, int filter, const QString &folder,
                                            const std::function<void(int done)> &progress,
                                            const ChatTextExport::AskToContinue &askToContinue,
                                            const std::function<bool()> &stopWanted);

private:
    void takeMap(WxAccountMap *map);
    void freeMap();
    void rebuildSessions();

    WxAccountMap *m_map = nullptr;
    std::vector<WxAccount *> m_accounts;
    std::vector<int> m_chatCounts;
    int m_messageTotal = 0;
    bool m_dataReady = false;
    bool m_exporting = false;
    WxAccount *m_shownAccount = nullptr;
    ChatListFilter m_filter;
    bool m_listed = false;
    std::vector<WxSession *> m_sessions;
    WxSession *m_selected = nullptr;
    ReleaseViews m_releaseViews;
};
