#pragma once

// The orders of the chat lists, shared by the chat pages and the search results.

#include <cstddef>
#include <vector>

class WxSession;

/// How a chat list is sorted.
enum class ChatSort : int {
    /// The latest last message first, under the list's state filter.
    LastMessage = 0,
    /// By shown name, in Chinese collation.
    Name = 1,
    /// By a count per conversation, the larger first.
    Count = 2,
};

/// The positions of the conversations in sorted order. `counts` holds one number per conversation for the count sort;
/// conversations that compare equal keep their order.
[[nodiscard]] std::vector<size_t> chatSortOrder(const std::vector<WxSession *> &sessions, ChatSort sort, int state,
                                                const std::vector<int> &counts);
/// Whether conversation `a`, with its count, comes before `b` in that order; false for two that compare equal.
[[nodiscard]] bool chatSortsBefore(WxSession *a, int countA, WxSession *b, int countB, ChatSort sort, int state);
