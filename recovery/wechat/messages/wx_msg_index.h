#pragma once

#include "recovery/wechat/fts/wx_fts_tables.h"
#include "recovery/wechat/messages/wx_chat_table.h"
#include "recovery/wechat/records/wx_chat_msg.h"

#include <QString>

#include <array>
#include <climits>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class WxSession;
class WxSessionRecord;
struct RvWxFtsMsg;

/// Where a stretch of a conversation's messages comes from.
enum class WxRunKind : std::uint8_t {
    Live = 0,
    /// Entries of the full-text index whose rows are gone.
    FtsIndex = 1,
    /// Last messages kept in session records.
    Record = 3,
    /// Carved rows of the full-text index.
    Carved = 4,
    /// The message table of a contact that came from deleted data.
    DeletedLive = 5,
};

/// An inclusive stretch of local message IDs of one kind.
struct WxMsgRun {
    WxRunKind kind = WxRunKind::Live;
    std::int32_t first = 0;
    std::int32_t last = 0;

    [[nodiscard]] std::int64_t length() const { return std::int64_t{last} - first + 1; }
    bool operator==(const WxMsgRun &) const = default;
};

/// Which messages a page shows.
enum WxMsgFilter : int {
    WxMsgAll = 1,
    WxMsgDeletedOnly = 2,
    WxMsgExistingOnly = 3,
};

/// A conversation's messages as ordered runs of local IDs, live and recovered, with their counts, and the page of
/// them that the chat view shows last.
class WxMsgIndex
{
public:
    /// Resets the index for the session; with `resolve`, finds its tables and builds its runs.
    bool bind(WxSession &session, bool resolve);

    /// Places a session record's message: it takes the place of an index or carved message of its ID, and is
    /// dropped where a live or record message already stands.
    void insertRecordRun(WxSessionRecord &record);
    void insertLsmRecords(std::map<std::int32_t, WxSessionRecord> &records);
    /// Places a carved row in the conversation of an unknown contact.
    void insertCarvedFtsMsg(RvWxFtsMsg &message);

    /// Moves the live messages to the deleted ones, for a contact found to be deleted after binding.
    void markContactDeleted();

    [[nodiscard]] std::int32_t count(int filter) const;
    [[nodiscard]] bool hasDeleted() const { return deletedCount > 0; }
    [[nodiscard]] QString lastTimeText(int filter) const;
    void updatePageCount(int filter, int pageSize);
    void slicePage(std::vector<WxMsgRun> &pieces, int filter, int pageSize, int pageIndex) const;
    /// Fills `page`; false when the filter has no messages or a database fails (then nothing is cached, and `page`
    /// holds the messages that did read, with `pageIncomplete` set).
    bool queryPage(int filter, int pageSize, int pageIndex);

    [[nodiscard]] const std::vector<WxMsgRun> &runs() const { return m_runs; }
    /// The run that lists a message with this ID, or null.
    [[nodiscard]] const WxMsgRun *runAt(std::int32_t id) const;
    /// Whether a carved index row is a stale copy of a message the conversation lists: the same ID, text and time as
    /// its live row or its index entry.
    [[nodiscard]] bool listsCopyOf(const RvWxFtsMsg &row);
    [[nodiscard]] FtsXTables::FXTBLS &ftsTables() { return m_ftsTables; }
    [[nodiscard]] const WxChatTable *chatTable() const { return m_chatTable; }

    std::int32_t liveCount = 0;
    std::int32_t deletedCount = 0;
    std::int64_t lastLiveTime = 0;
    std::int64_t lastDeletedTime = 0;
    int cachedFilter = 0;
    int cachedPageSize = 0;
    int cachedPageIndex = INT_MAX;
    int pageCount = 0;
    std::vector<WxChatMsg> page;
    /// Set when a message of the last page asked for did not read.
    bool pageIncomplete = false;

private:
    bool buildRuns();
    /// The pieces of runs that make up a page, each with the index of its run.
    [[nodiscard]] std::vector<std::pair<WxMsgRun, size_t>> slice(int filter, int pageSize, int pageIndex) const;
    void fillGapFromFts(std::int32_t from, std::int32_t to);
    void fillGapFromCarvedFts(std::int32_t from, std::int32_t to);
    /// Whether the index entry of an ID that no live row holds is a deleted message: it may be a live one whose
    /// table, or stretch of it, did not read.
    [[nodiscard]] bool indexEntryIsDeleted(std::int32_t id) const;
    void openRun(WxRunKind kind, std::int32_t first);
    void closeRun(std::int32_t last);
    void adoptRecord(WxSessionRecord &record);
    void insertRun(size_t position, std::int32_t id);
    void fillPiece(const WxMsgRun &piece, size_t runIndex, bool deletedContact);
    /// The account's carved rows of this conversation's user, in their order; gathered once per user.
    [[nodiscard]] const std::vector<RvWxFtsMsg *> &carvedRowsOfUser();
    /// For each filter, how many of its messages come before each of its runs, and those runs' positions.
    void buildPrefixSums() const;
    void runsChanged() { m_prefixValid = false; }

    std::vector<WxMsgRun> m_runs;
    WxSession *m_session = nullptr;
    WxChatTable *m_chatTable = nullptr;
    FtsXTables::FXTBLS m_ftsTables;
    bool m_runOpen = false;
    WxMsgRun m_open;
    // Set when a table or database that may hold this conversation's messages did not read.
    bool m_liveUnknown = false;
    /// Where a page of the table gave keys out of order, so that live rows may lie there unseen.
    std::vector<WxIdStretch> m_doubtful;
    /// Where a table of an unknown peer may be this conversation's, so that its live rows may lie there.
    std::vector<WxIdStretch> m_heldByUnknown;
    // The account's carved rows of this conversation's user, in their order; gathered on first use.
    std::vector<RvWxFtsMsg *> m_carvedOfUser;
    // The carved rows this conversation claimed, by ID, in the order claimed. Another conversation may hold other
    // rows of the same user and ID.
    std::map<std::int32_t, std::vector<RvWxFtsMsg *>> m_claimedById;
    std::int32_t m_carvedOfUserId = INT_MIN;
    // Set once a carved row is listed again in a run of its own; only then can one ID lie in several runs.
    bool m_hasRelisted = false;
    // Paging finds a page's first run by binary search over these, so a long conversation's last page costs no
    // more than its first.
    mutable bool m_prefixValid = false;
    mutable std::array<std::vector<std::int64_t>, 4> m_prefixCounts;
    mutable std::array<std::vector<size_t>, 4> m_prefixRuns;
};
