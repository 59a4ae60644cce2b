#pragma once

#include <cstdint>
#include <string>
#include <vector>

class SqliteDb;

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

    /// A query of the columns of a message table, after its local ID, for the IDs between two parameters in ID order:
    /// the form that a walk around a damaged page wants.
    [[nodiscard]] static std::string idOrderedQuery(const std::string &columns, const std::string &table);

    /// The latest `CreateTime` of the table over its databases; 0 without rows.
    [[nodiscard]] std::int64_t lastCreateTime() const;

    /// The latest `CreateTime` of the rows of one range that read, row by row past a damaged page.
    [[nodiscard]] std::int64_t lastCreateTimeAround(const WxMsgRange &range) const;

    /// Sorts the ranges and cuts overlaps: an ID is left to the range that starts lowest.
    void trimRanges();
};
