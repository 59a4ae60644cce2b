#pragma once

// The chat search: every conversation of an account matched against a keyword, by its name, its last date and its
// messages' texts, dates and senders, as the kind of search asks.

#include "recovery/ui/search/engine/search_request.h"
#include "recovery/ui/search/records/match_range.h"

#include <functional>
#include <vector>

class ChatBubbleStyle;
class QRegularExpression;
class QWidget;
class WxAccount;

/// The matched conversations of an account, in the order of its conversations. Each conversation is read in large
/// pages; only the matched messages become records, which the caller owns. `beforeQuery` runs before each page is
/// read, after pending events have been processed.
[[nodiscard]] std::vector<TalkMatch> searchAccount(WxAccount &account, const SearchRequest &request,
                                                   const QRegularExpression &keyword, ChatBubbleStyle *style,
                                                   const std::function<void()> &beforeQuery = {});

/// Runs a search of the box's window under a spinner and shows its results, or a message that nothing was found;
/// returns when they are closed. No account finds nothing.
void runChatSearch(QWidget *searchBox, const SearchRequest &request, WxAccount *account);
