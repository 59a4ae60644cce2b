#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class SqliteDb;

/// An inclusive stretch of local IDs.
using WxIdStretch = std::pair<std::int64_t, std::int64_t>;

/// Follows the keys of a walk that should come in ascending order within its bounds. A page whose cells lie about
/// their keys gives keys out of order or out of bounds: each such episode makes a doubtful stretch, from below the
/// keys it gave, and the key taken before the last one, up to the next key taken, in which live rows may lie unseen.
class WxKeyOrder
{
public:
    /// Whether the key comes in order, within the bounds; one that does not is passed over.
    bool take(std::int64_t key, std::int64_t lowest, std::int64_t highest);
    /// Ends the walk at its highest bound: an open episode reaches it.
    void finish(std::int64_t highest);
    [[nodiscard]] const std::vector<WxIdStretch> &doubtful() const { return m_doubtful; }
    [[nodiscard]] const std::optional<std::int64_t> &last() const { return m_last; }

private:
    std::optional<std::int64_t> m_last;
    std::optional<std::int64_t> m_beforeLast;
    std::optional<std::int64_t> m_episodeFrom;
    std::vector<WxIdStretch> m_doubtful;
};

/// Whether an ID lies in one of the stretches.
[[nodiscard]] bool inStretches(const std::vector<WxIdStretch> &stretches, std::int64_t id);

/// The stretch of local message IDs that one database answers for.
struct WxMsgRange {
    SqliteDb *db = nullptr;
    std::int32_t minId = 0;
    std::int32_t maxId = 0;
};

/// One conversation's message table ("Chat_" and the peer's MD5) over all databases that hold it. After loading its
/// ranges are sorted and do not overlap, so each ID is answered by one database.
struct WxChatTable {
    std::vector<WxMsgRange> ranges;
    std::string name;
    /// Set when a conversation is bound to the table.
    bool claimed = false;
    /// Set when a database lists the table and none of its rows there read: its IDs are answered by no range.
    bool unread = false;
    /// Where a page whose cells lie may hide live rows of the table.
    std::vector<WxIdStretch> doubtful;

    /// The keys a local ID can take: the app numbers a conversation's messages from 1, in 32 bits.
    static constexpr std::int64_t lowestLocalId = 1;
    static constexpr std::int64_t highestLocalId = INT32_MAX;
    [[nodiscard]] static bool isLocalId(std::int64_t key) { return key >= lowestLocalId && key <= highestLocalId; }

    /// A query of the columns of a message table, after its local ID, for the IDs between two parameters in ID order:
    /// the form that a walk around a damaged page wants.
    [[nodiscard]] static std::string idOrderedQuery(const std::string &columns, const std::string &table);

    /// Sorts the ranges and cuts overlaps: an ID is left to the range that starts lowest.
    void trimRanges();
    /// Ends each stretch that reaches the highest ID, where a file's tree lost its last rows, below the first ID of the
    /// next of the ranges that `answers` to start in it: a later file answers for its IDs from there. Each that starts
    /// at the lowest ID, where a file's tree lost its first rows, starts past the last ID of those that end in it.
    void endStretchesAtNextRange(std::vector<WxIdStretch> &stretches,
                                 const std::function<bool(const WxMsgRange &)> &answers) const;
};
