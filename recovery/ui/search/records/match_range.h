#pragma once

// Where a search keyword was found, and what a search found in one conversation.

#include <vector>

class IWxMsgRecord;
class WxSession;

/// One occurrence of the keyword: UTF-16 positions in a text, the end exclusive.
struct MatchRange {
    int start = 0;
    int end = 0;

    bool operator==(const MatchRange &) const = default;
};

using MatchRanges = std::vector<MatchRange>;

/// One conversation that a search matched: by its name, by the date of its last message, or by messages.
struct TalkMatch {
    WxSession *session = nullptr;
    MatchRanges nameRanges;
    /// In the "yyyy-MM-dd" date of the conversation's last message.
    MatchRanges dateRanges;
    /// The matched messages in their order. Copies of a match share them; the results dialog deletes them.
    std::vector<IWxMsgRecord *> records;
};
