#pragma once

// The chat search: every conversation of an account matched against a keyword, by its name, its last date and its
// messages' texts, dates and senders, as the kind of search asks.

#include "recovery/ui/search/engine/search_request.h"
#include "recovery/ui/search/records/match_range.h"

#include <QPointer>

#include <functional>
#include <vector>

class ChatBubbleStyle;
class QDialog;
class QRegularExpression;
class QWidget;
class WxAccount;

/// One search as it runs, from its popup to its results, shared by the search and whoever must end it first: once
/// ended, the search reads no further conversation, the window it shows closes and it shows no other; what waits for
/// its end runs once it has returned, when nothing of it reads the account any more.
class ChatSearchRun
{
public:
    ChatSearchRun() = default;
    ~ChatSearchRun();
    ChatSearchRun(const ChatSearchRun &) = delete;
    ChatSearchRun &operator=(const ChatSearchRun &) = delete;

    [[nodiscard]] bool ended() const { return m_ended; }
    /// Ends the search; `afterwards` runs once it has returned.
    void end(std::function<void()> afterwards = {});
    /// The popup, the results dialog or the box that nothing was found, on show; closed by `end`.
    void setShown(QDialog *dialog);
    /// Called by the one who started the search, once it has returned: runs what waited for that.
    void finish();

private:
    bool m_ended = false;
    bool m_finished = false;
    QPointer<QDialog> m_shown;
    std::vector<std::function<void()>> m_afterwards;
};

/// The matched conversations of an account, in the order of its conversations. Each conversation is read in large
/// pages; only the matched messages become records, which the caller owns. `beforeQuery` runs before each page is
/// read, after pending events have been processed; once `ended` says so, no further page is read.
[[nodiscard]] std::vector<TalkMatch> searchAccount(WxAccount &account, const SearchRequest &request,
                                                   const QRegularExpression &keyword, ChatBubbleStyle *style,
                                                   const std::function<void()> &beforeQuery = {},
                                                   const std::function<bool()> &ended = {});

/// Runs a search of the box's window under a spinner and shows its results, or a message that nothing was found;
/// returns when they are closed. No account finds nothing. A run that is ended stops the search and closes the
/// results.
void runChatSearch(QWidget *searchBox, const SearchRequest &request, WxAccount *account, ChatSearchRun *run = nullptr);
