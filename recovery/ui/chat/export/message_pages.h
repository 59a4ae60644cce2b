#pragma once

#include <functional>
#include <optional>
#include <vector>

class WxSession;
struct WxChatMsg;

/// Reads a whole conversation in large pages without leaving them behind: the page that the chat view shows last, and
/// its paging, stay as they were.
class MessagePages
{
public:
    /// Gets a page and the position of its first message in the conversation; false stops the reading.
    using ReadPage = std::function<bool(const std::vector<WxChatMsg> &page, int firstPosition)>;
    /// Called before each query, once pending events have been processed.
    using BeforeQuery = std::function<void()>;

    /// Messages read at once: large enough that a long chat needs few queries.
    static constexpr int pageSize = 4096;

    /// Reads the messages under the state filter (1 all, 2 deleted, 3 existing), processing events before each page.
    /// False when a page could not be read; the pages after it are still read.
    static bool read(WxSession &session, int filter, const ReadPage &readPage, const BeforeQuery &beforeQuery = {});
};

/// The conversation's whole message list, existing and deleted, read page by page as `MessagePages` reads it; none
/// without a conversation or when a page could not be read.
[[nodiscard]] std::optional<std::vector<WxChatMsg>> fetchWholeTalk(WxSession *session);
