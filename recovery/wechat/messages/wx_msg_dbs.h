#pragma once

#include "recovery/sqlite_recovery/table_pages.h"
#include "recovery/wechat/messages/wx_chat_table.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class SqliteDb;

namespace WxMsgDbTeam {

/// An account's message databases and the message tables found in them.
class MSGDBS
{
public:
    /// Maps a path relative to the app's domain to its stored backup file.
    using PathResolver = std::function<std::string(const std::string &relativePath)>;

    MSGDBS();
    ~MSGDBS();
    MSGDBS(const MSGDBS &) = delete;
    MSGDBS &operator=(const MSGDBS &) = delete;

    /// Whether a table name is that of a message table: "Chat_" and 32 more bytes.
    [[nodiscard]] static bool isChatTable(const std::string &name);

    /// Opens the account's databases below its folder ("Documents/" + MD5 + "/") and settles the tables' ranges.
    void load(const std::string &documentsPrefix, const PathResolver &resolve);

    /// Opens one database and adds its message tables; a missing file or one that is no database adds nothing.
    void addDb(const std::string &storedPath);

    /// Null when no database holds the table.
    [[nodiscard]] WxChatTable *table(const std::string &name);

    /// Calls `visit` with the peer's MD5 of every table that no conversation claimed, in name order.
    void forEachUnclaimedTable(const std::function<void(const std::string &)> &visit) const;

    [[nodiscard]] const std::map<std::string, WxChatTable> &tables() const { return m_tables; }

    /// True when a database that may hold message tables could not list them all: any conversation may then have
    /// live messages that no range answers for.
    [[nodiscard]] bool listingLost() const { return m_listingLost; }
    /// The IDs at which tables whose peer stayed unknown (or trees of rows of another shape, which may be message
    /// tables of another version) may hold live messages of the conversation whose table is
    /// `table` (null for none): each such table's stretch from its lowest ID to its highest where its database holds
    /// one of the conversation's own, and every ID where it does not. None where every lost table's peer was found.
    [[nodiscard]] std::vector<WxIdStretch> heldByUnknownTables(const WxChatTable *table) const;

    /// Gives each message table whose record in its database's schema was lost, found by the shape of its rows, its
    /// name: "Chat_" and the peer's MD5 that `peerHashOf` finds from the rows of the table in the database given, or
    /// else one that no peer has, for a conversation of an unknown contact. Before that, the rows of a leaf that the
    /// trees of two message tables hold, in one file or in two, go to the one of them whose peer `peerHashOf` finds
    /// among theirs; where it finds none, to the one tree in which they lie in key order among its own rows; else to
    /// none.
    /// Runs once, before any conversation takes its table. True when there was a table to name.
    /// `peerHashOf` chooses among the peers given, where it is given some; else among those whose table the database
    /// does not list.
    using PeerHashOf = std::function<std::optional<std::string>(SqliteDb &db, const std::string &table,
                                                                const std::set<std::string> *among)>;
    bool nameLostTables(const PeerHashOf &peerHashOf);
    /// Whether a database's schema lists a message table of this name, as against one that lost tables were moved
    /// into: a peer whose table is listed lost none of it there.
    [[nodiscard]] bool listsTable(SqliteDb &db, const std::string &name) const;

private:
    void loseListing();
    /// Where a copy of another database's leaf lay among a database's lost trees, makes the IDs past the last row
    /// there of each table taken from more than one of its trees doubtful. `treesOf` counts the trees each took.
    void doubtPastSplitTables(const std::set<const SqliteDb *> &copiedInto,
                              const std::map<std::pair<const SqliteDb *, std::string>, int> &treesOf);
    /// Keeps the stretch of IDs of a table taken from lost trees whose peer stayed unknown, `bounds` its lowest and
    /// highest ID, `doubtful` where its pages may hide more: the whole listing is lost where it has none.
    void noteUnknownTable(const SqliteDb &db, const std::optional<std::pair<std::int32_t, std::int32_t>> &bounds,
                          const std::vector<WxIdStretch> &doubtful);
    /// Takes the trees of a file's pages that no record of its schema names whose rows have the shape of one of the
    /// layouts into its private database, each a table whose peer is yet to be known.
    void takeLostTables(SqliteDb &db, const SqliteRecovery::Database &pages, const std::string &path,
                        const std::vector<SqliteRecovery::TableLayout> &layouts);

    /// Notes the message tables whose trees hold a leaf that another message table's tree holds too, in the same file
    /// or in another of the account's, or a leaf that holds none of the keys that the page above gives it.
    void noteTwinnedLeaves();
    /// Reads each table that `noteTwinnedLeaves` noted from its pages again, without the rows of those leaves that
    /// `peerHashOf` does not find to be its peer's.
    void settleTwinnedLeaves(const PeerHashOf &peerHashOf);
    /// Settles again the ranges of each table that spanned another file's whole range, where `peerHashOf` tells by
    /// their messages whether the rows past that range are its peer's, and counts those ended as damage.
    void settleSpanningRanges(const PeerHashOf &peerHashOf);

    /// A message database's file whose pages the rows of its tables come from, and the databases that hold them: the
    /// file's open connection, whose schema gives the tables' roots, or the private copy of tables taken from its
    /// pages, where the file does not open; and copies of tables read again from its pages.
    struct ChatFile {
        std::string path;
        SqliteDb *schema = nullptr;
        std::vector<const SqliteDb *> holders;
        /// The message tables that the file lists but that gave no ID there.
        std::vector<std::string> unread;
        /// Of each of those, the stretches that its read there made doubtful, as cut at the next files' ranges, and
        /// whether the tree read from the pages may have lost its last leaf: the doubt of a table that gave no row,
        /// which its rows told later replace.
        struct UnreadDoubt {
            std::vector<WxIdStretch> stretches;
            bool endMayBeLost = false;
        };
        std::map<std::string, UnreadDoubt> doubtOfUnread;
    };
    std::vector<ChatFile> m_files;

    /// A message table whose tree holds leaves that another message table's tree holds too, the file of its pages, and
    /// the peers of all such tables; and the leaves of its tree that hold none of the keys that the page above gives
    /// them, which no other tree of the account holds, as a leaf copied from another account's database.
    struct TwinnedTable {
        size_t file = 0;
        std::string table;
        std::vector<std::int64_t> leaves;
        std::set<std::string> peers;
        std::vector<std::int64_t> strays;
        /// The leaves of its tree that the tree of another of the file's message tables leads to too.
        std::vector<std::int64_t> shared;
    };
    std::vector<TwinnedTable> m_twinned;
    /// Whether the rows of a leaf that a table's tree in one file does not hold, `rows` a private table of them, are
    /// held alike by the table in another file: a copy of that file's leaf, whose rows are that one's.
    bool copiedFromAnotherFile(SqliteDb &rows, const TwinnedTable &twinned,
                               const std::vector<std::string> &names) const;
    /// Of each such table, its doubt before the ranges as they were loaded cut it, and as they cut it: the copy's IDs
    /// may have widened a range, which the ranges as settled cut instead.
    std::map<std::string, std::pair<std::vector<WxIdStretch>, std::vector<WxIdStretch>>> m_twinnedDoubtBeforeTheCut;

    /// A table whose range spanned another file's whole range when the account was loaded: its ranges and doubtful
    /// stretches then, before they were split, ended or cut at the ranges that followed.
    struct SpanningTable {
        std::string name;
        std::vector<WxMsgRange> ranges;
        std::vector<WxIdStretch> doubtful;
    };
    std::vector<SpanningTable> m_spanning;

    /// A table of a file whose pages may have lost some of its rows: the stretch past its last row read, the widest
    /// step between two of its rows read in turn, and whether a page past its leaves read was lost, as a
    /// conversation's lost last leaf leaves.
    struct LostEnd {
        std::string table;
        const SqliteDb *db = nullptr;
        WxIdStretch ids;
        std::int64_t widestStep = 1;
        bool endMayBeLost = false;
        /// Whether the stretch lies below the file's first row read, as its tree's start whose keys lie leaves.
        bool start = false;
    };
    std::vector<LostEnd> m_lostEnds;
    /// Makes the stretch past each such table's last row doubtful where its lost pages may have held rows there.
    void doubtLostEnds();

    /// A table taken from a database's pages under a name of its own until its peer is known.
    struct LostTable {
        SqliteDb *db = nullptr;
        std::string table;
        /// The stored file's name and the table's root, which name a table whose peer stays unknown, the same on
        /// every run.
        std::string file;
        std::int64_t root = 0;
        /// The columns it was taken with, which the table of its peer's name gets.
        SqliteRecovery::TableLayout layout;
        /// Whether a row of it has those columns' whole shape and a message's time.
        bool wholeRow = true;
    };
    std::vector<LostTable> m_lostTables;
    /// The peers that the index gives the lost tables, each where it gives one, in the order of `m_lostTables`, which
    /// it puts those it names first in.
    std::vector<std::optional<std::string>> peersOfLostTablesByTheIndex(const PeerHashOf &peerHashOf);
    /// The peer of a lost table that the index does not name, where its keys go on from that peer's rows of the
    /// database: see `peerWhoseKeysTheTreeContinues`.
    [[nodiscard]] std::optional<std::string> peerContinuedByTheKeysOf(const LostTable &lost) const;
    /// The tables that lost ones were moved into, with their databases.
    std::set<std::pair<const SqliteDb *, std::string>> m_madeOfLostTables;
    /// The private databases of the files whose schema kept no record of a message table, and their stored paths:
    /// their lost tables are found by the shape of the other files' tables.
    std::vector<std::pair<SqliteDb *, std::string>> m_unshapedFiles;

    std::vector<std::unique_ptr<SqliteDb>> m_dbs;
    // Ordered, so that the unknown contacts made from unclaimed tables are numbered the same on every run.
    std::map<std::string, WxChatTable> m_tables;
    bool m_listingLost = false;
    /// The databases of the tables whose peer stayed unknown, and of trees of rows of no message table's shape, each
    /// with the stretch of IDs it may hold.
    std::vector<std::pair<const SqliteDb *, WxIdStretch>> m_unknownTables;
};

} // namespace WxMsgDbTeam
