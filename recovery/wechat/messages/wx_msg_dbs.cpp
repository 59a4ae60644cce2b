#include "recovery/wechat/messages/wx_msg_dbs.h"

#include "common/paths.h"
#include "recovery/backup/app_tables.h"
#include "recovery/backup/digests.h"
#include "recovery/backup/sqlite_db.h"
#include "recovery/sqlite_recovery/table_pages.h"
#include "recovery/wechat/damaged_chat_reads.h"
#include "recovery/wechat/keyed_row_walk.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr std::string_view chatTablePrefix = "Chat_";
constexpr size_t chatTableNameLength = 37;
constexpr int numberedDatabases = 9;
/// How many of a file's rows that are surely a conversation's join the rows past the files its range spans, to hear
/// whether the index holds anything against those.
constexpr size_t rowsJoinedToThosePast = 8;

std::vector<std::string> messageDatabaseNames()
{
    std::vector<std::string> names{"DB/MM.sqlite", "Brand/BrandMsg.db"};
    for (int n = 1; n <= numberedDatabases; ++n)
        names.push_back("DB/message_" + std::to_string(n) + ".sqlite");
    return names;
}

using IdBounds = std::pair<std::int32_t, std::int32_t>;

/// Whether the keys a query gives are strictly ordered, as the rows of an intact table are: the first two at each end
/// tell a page whose cells lie about their keys.
bool keysInOrder(SqliteDb &db, const std::string &table, bool descending)
{
    SQLite::Statement ends(db.database(), "SELECT MesLocalID FROM " + quotedIdentifier(table) + " ORDER BY MesLocalID" +
                                              (descending ? " DESC" : "") + " LIMIT 2");
    std::optional<std::int64_t> first;
    while (ends.executeStep()) {
        const std::int64_t key = ends.getColumn(0).getInt64();
        if (first && (descending ? key >= *first : key <= *first))
            return false;
        first = key;
    }
    return true;
}

/// The bounds the aggregate gives, when they are local IDs, the keys at both ends agree with them and no page of the
/// table lies about its cells.
std::optional<IdBounds> aggregateBounds(SqliteDb &db, const std::string &table)
{
    // The aggregate reads a page whose cells lie as SQLite does, without an error.
    if (!KeyedRowWalk::lyingPages(db.database(), table).keys.empty())
        return std::nullopt;
    SQLite::Statement bounds(db.database(), "SELECT MIN(MesLocalID), MAX(MesLocalID) FROM " + quotedIdentifier(table));
    if (!bounds.executeStep() || bounds.getColumn(0).isNull())
        return IdBounds{0, 0};
    const std::int64_t lowest = bounds.getColumn(0).getInt64();
    const std::int64_t highest = bounds.getColumn(1).getInt64();
    if (!WxChatTable::isLocalId(lowest) || !WxChatTable::isLocalId(highest) || lowest > highest ||
        !keysInOrder(db, table, false) || !keysInOrder(db, table, true))
        return std::nullopt;
    return IdBounds{static_cast<std::int32_t>(lowest), static_cast<std::int32_t>(highest)};
}

/// The widest step between two keys read in turn where a leaf of the tree may be lost: the widest but one, as a lost
/// leaf takes its page of rows out of the keys and leaves one step as wide as its stretch, wider than any run of
/// deleted messages among the rows around it may be.
std::int64_t widestStepBesideALostLeaf(const std::vector<std::int64_t> &keys)
{
    std::int64_t widest = 1;
    std::int64_t next = 1;
    for (size_t at = 1; at < keys.size(); ++at) {
        const std::int64_t step = keys[at] - keys[at - 1];
        next = std::max(next, std::min(widest, step));
        widest = std::max(widest, step);
    }
    return next;
}

/// Whether the keys that a page above gives a leaf that holds none of them lie at the tree's end, past every row read:
/// what may be lost there is the tree's end, whose rows may lie up to the next file's first ID only where more IDs lie
/// between than the file's rows leave, as past a lost last leaf. So a key raised above the last leaf's rows makes no
/// doubt over the next file's rows. Only one such end is taken, where the caller asks for it (`lostEnd`).
bool passesTheRowsRead(const WxKeyOrder &order, std::int64_t from, std::int64_t to,
                       const std::optional<std::pair<WxIdStretch, std::int64_t>> *lostEnd)
{
    return to == WxChatTable::highestLocalId && lostEnd && !*lostEnd && order.last() && from > *order.last();
}

/// As `passesTheRowsRead`, at the tree's start: keys that the page above gives a leaf below every row read, as a key
/// lowered below the first leaf's rows gives, make the rows below the first one read doubtful only where more IDs lie
/// between them and the earlier file's last one than the file's rows leave (`lostStart`).
bool passesBelowTheRowsRead(const std::optional<std::int64_t> &first, std::int64_t from, std::int64_t to,
                            const std::optional<std::pair<WxIdStretch, std::int64_t>> *lostStart)
{
    return from == WxChatTable::lowestLocalId && lostStart && !*lostStart && first && to < *first;
}

/// The lowest and the highest local ID of a table, 0 and 0 when it is empty; nothing when none of its pages read. A
/// damaged first or last page does not read for the aggregate, and a key that no local ID can be, or keys out of
/// order, come from a page whose cells lie: the walk then decides by the keys that read in order, and the read counts
/// as damage. Where keys came out of order, live rows may lie unseen: those stretches go into `doubtful`.
/// `endMayBeLost`, where given, tells whether the tree read from the file's pages may have lost its last leaf. Where
/// `lostEnd` is given, the stretch past the last row that the tree's lost pages may have held is left to the caller,
/// which knows whether later files follow: it gets it where some page of the file is lost, with the widest step
/// between two keys read in turn.
std::optional<IdBounds> idBounds(SqliteDb &db, const std::string &table, std::vector<WxIdStretch> &doubtful,
                                 std::int64_t *keysTaken = nullptr, bool *endMayBeLost = nullptr,
                                 std::optional<std::pair<WxIdStretch, std::int64_t>> *lostEnd = nullptr,
                                 std::optional<std::pair<WxIdStretch, std::int64_t>> *lostStart = nullptr)
{
    if (endMayBeLost)
        *endMayBeLost = false;
    if (lostEnd)
        lostEnd->reset();
    if (lostStart)
        lostStart->reset();
    bool damaged = false;
    try {
        if (auto bounds = aggregateBounds(db, table))
            return bounds;
        damaged = true;
    } catch (const SQLite::Exception &error) {
        if (!KeyedRowWalk::isDamage(error))
            throw;
    }
    constexpr std::int64_t lowest = WxChatTable::lowestLocalId;
    constexpr std::int64_t highest = WxChatTable::highestLocalId;
    KeyedRowWalk walk(db.database(), WxChatTable::idOrderedQuery("", table), lowest, highest);
    WxKeyOrder order;
    std::optional<std::int64_t> first;
    std::vector<std::int64_t> takenKeys;
    while (walk.next()) {
        if (order.take(walk.key(), lowest, highest)) {
            takenKeys.push_back(walk.key());
            if (!first)
                first = walk.key();
        }
    }
    const auto taken = static_cast<std::int64_t>(takenKeys.size());
    if (keysTaken)
        *keysTaken = taken;
    order.finish(highest);
    doubtful = order.doubtful();
    // The live rows that a page whose cells lie lost may be any of its keys. Where a pointer led to a page met before,
    // the page it once led to is out of the tree with its rows, which the walk gave from the file's pages where SQLite
    // gave none: the stretch is doubtful below the first of them and above the last, but at the tree's end, which the
    // rule below answers for, and but where no page of the file is lost: that page was found whole.
    const auto &lying = walk.lyingPages();
    bool endLies = false;
    for (const SqliteRecovery::KeyRange &keys : lying.lost) {
        if (keys.highest < lowest || keys.lowest > highest)
            continue;
        const std::int64_t from = std::max(keys.lowest, lowest);
        const std::int64_t to = std::min(keys.highest, highest);
        std::optional<WxIdStretch> given;
        if (std::ranges::any_of(lying.leftTree, [&](const SqliteRecovery::KeyRange &left) {
                return left.lowest == keys.lowest && left.highest == keys.highest;
            }))
            for (const std::int64_t key : takenKeys)
                if (key >= from && key <= to && std::ranges::any_of(walk.passedKeys(), [&](const auto &passed) {
                        return passed.lowest <= key && key <= passed.highest;
                    }))
                    given = WxIdStretch{given ? given->first : key, key};
        if (!given) {
            if (passesTheRowsRead(order, from, to, lostEnd)) {
                *lostEnd = std::pair{WxIdStretch{from, highest}, widestStepBesideALostLeaf(takenKeys)};
                endLies = true;
            } else if (passesBelowTheRowsRead(first, from, to, lostStart)) {
                *lostStart = std::pair{WxIdStretch{lowest, *first - 1}, widestStepBesideALostLeaf(takenKeys)};
            } else {
                doubtful.emplace_back(from, to);
            }
            continue;
        }
        if (!walk.pageMayBeLost())
            continue;
        if (from < given->first)
            doubtful.emplace_back(from, given->first - 1);
        if (given->second < to && to != highest)
            doubtful.emplace_back(given->second + 1, to);
    }
    // Past the last key read, where the end of the tree was lost, live rows may lie up to the next file's first ID:
    // where the last keys passed gave no row, or where the tree read from its pages may have lost its last leaf.
    if (const auto &passed = walk.passedKeys(); !passed.empty() && passed.back().highest >= highest) {
        const std::int64_t past = order.last().value_or(lowest - 1) + 1;
        const WxIdStretch end{std::max(passed.back().lowest, past), highest};
        if (past <= highest && past > passed.back().lowest && lostEnd && order.last() && walk.pageMayBeLost())
            *lostEnd = std::pair{end, widestStepBesideALostLeaf(takenKeys)};
        else if (past <= highest && (past <= passed.back().lowest || walk.endMayBeLost()))
            doubtful.push_back(end);
    }
    if (endMayBeLost)
        *endMayBeLost = walk.endMayBeLost() || endLies;
    // Below the first key read, where the tree's first leaf was lost, live rows may lie down to the earlier file's last
    // ID: an index entry there is a message of the lost page, live or deleted, as past a lost last leaf.
    if (const auto &start = walk.lostBeforeFirstRow(); start && first)
        doubtful.emplace_back(start->lowest, std::min(start->highest, *first - 1));
    if (damaged || walk.passedDamage() || !doubtful.empty())
        countDamagedChatRead();
    if (!first && walk.passedDamage())
        return std::nullopt;
    if (!first)
        return IdBounds{0, 0};
    return IdBounds{static_cast<std::int32_t>(*first), static_cast<std::int32_t>(*order.last())};
}

/// Visits the keys of a table's rows from one ID to another in rising order, read around damaged pages, until `visit`
/// returns false; a key that comes out of order is passed over. False where the rows do not read.
bool visitKeysAroundDamage(SqliteDb &db, const std::string &table, std::int64_t from, std::int64_t to,
                           const std::function<bool(std::int64_t)> &visit)
{
    try {
        KeyedRowWalk walk(db.database(), WxChatTable::idOrderedQuery("", table), from, to);
        std::optional<std::int64_t> last;
        while (walk.next())
            if (!last || walk.key() > *last) {
                last = walk.key();
                if (!visit(*last))
                    break;
            }
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

/// Whether a page of a table's tree lies about its keys: out of order, or outside what the page above gives it.
bool treeLies(SqliteDb &db, const std::string &table)
{
    return !SqliteRecovery::lyingPagesOf(db.database().getHandle(), table).keys.empty();
}

/// The nearest key of a table's rows to an ID, at or above it or below it, read around a damaged page where SQLite's
/// seek meets one; none where there is none or the pages there do not read.
std::optional<std::int64_t> nearestKey(SqliteDb &db, const std::string &table, std::int64_t id, bool above)
{
    // SQLite's seek reads a page whose cells lie without an error, such as the first page where a pointer leads to it,
    // whose schema rows read as a leaf's: their keys are none of the table's.
    if (!treeLies(db, table))
        try {
            SQLite::Statement nearest(db.database(), "SELECT MesLocalID FROM " + quotedIdentifier(table) +
                                                         (above ? " WHERE MesLocalID >= ?1 ORDER BY MesLocalID"
                                                                : " WHERE MesLocalID < ?1 ORDER BY MesLocalID DESC") +
                                                         " LIMIT 1");
            nearest.bind(1, id);
            if (nearest.executeStep())
                return nearest.getColumn(0).getInt64();
            return std::nullopt;
        } catch (const SQLite::Exception &error) {
            if (!KeyedRowWalk::isDamage(error))
                return std::nullopt;
        }
    std::optional<std::int64_t> nearest;
    if (above)
        visitKeysAroundDamage(db, table, id, WxChatTable::highestLocalId, [&](std::int64_t key) {
            nearest = key;
            return false;
        });
    else
        visitKeysAroundDamage(db, table, WxChatTable::lowestLocalId, id - 1, [&](std::int64_t key) {
            nearest = key;
            return true;
        });
    return nearest;
}

/// The messages of a table's rows from one ID to another, by ID: their time, sender, type and text; none where the rows
/// do not read.
std::optional<std::map<std::int64_t, std::tuple<std::int64_t, std::int64_t, std::int64_t, std::string>>>
messagesBetween(SqliteDb &db, const std::string &table, std::int64_t from, std::int64_t to)
{
    std::map<std::int64_t, std::tuple<std::int64_t, std::int64_t, std::int64_t, std::string>> messages;
    try {
        KeyedRowWalk walk(db.database(), WxChatTable::idOrderedQuery(", CreateTime, Des, Type, Message", table), from,
                          to);
        while (walk.next()) {
            SQLite::Statement &row = walk.row();
            messages.emplace(walk.key(), std::tuple{row.getColumn(1).getInt64(), row.getColumn(2).getInt64(),
                                                    row.getColumn(3).getInt64(), row.getColumn(4).getString()});
        }
    } catch (const std::exception &) {
        return std::nullopt;
    }
    return messages;
}

/// Whether a file whose range reaches into that of another file holds none of the other's IDs where it spans its whole
/// range, or none of its first ID and another message under every ID that both hold. Two sound files that hold one
/// stretch may differ in a message edited or deleted since, but hold the same message under most of its IDs; a leaf
/// of another account's table holds none of them.
bool holdsNoneOrOtherMessagesInside(const WxChatTable &table, const WxMsgRange &range, const WxMsgRange &inside)
{
    const auto first = nearestKey(*range.db, table.name, inside.minId, true);
    if (!first || *first == inside.minId)
        return false;
    if (inside.maxId<range.maxId && * first> inside.maxId)
        return true;
    const std::int64_t to = std::min(range.maxId, inside.maxId);
    const auto spanning = messagesBetween(*range.db, table.name, *first, to);
    const auto own =
        spanning && !spanning->empty() ? messagesBetween(*inside.db, table.name, *first, to) : std::nullopt;
    if (!own)
        return false;
    bool shared = false;
    for (const auto &[id, message] : *spanning)
        if (const auto same = own->find(id); same != own->end()) {
            if (same->second == message)
                return false;
            shared = true;
        }
    return shared;
}

/// What their messages tell of a file's rows of a conversation's table past the files its range spans, against those of
/// the rows that surely are the conversation's: that they are its own, that they are not, that the index holds nothing
/// for or against them (as a stretch newer than the index), or nothing, where the messages of the rows that surely are
/// its own are not told so.
enum class PastRows { Own, NotOwn, Untold, Unknown };
/// Tells it of the rows from one ID to another (`past`), those from `own` to its end surely being the conversation's.
using OwnRowsByContent =
    std::function<PastRows(SqliteDb &db, const std::string &table, WxIdStretch own, WxIdStretch past)>;

/// A private database holding a table's messages of the stretches given (ID, time and text, under the table's name);
/// none where its rows do not read.
std::unique_ptr<SqliteDb> messagesOfStretches(SqliteDb &db, const std::string &table,
                                              const std::vector<WxIdStretch> &stretches)
{
    auto copy = std::make_unique<SQLite::Database>(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    copy->exec("CREATE TABLE " + quotedIdentifier(table) +
               " (MesLocalID INTEGER PRIMARY KEY, CreateTime INTEGER, Message TEXT)");
    SQLite::Statement insert(*copy, "INSERT OR IGNORE INTO " + quotedIdentifier(table) + " VALUES (?1, ?2, ?3)");
    for (const WxIdStretch &ids : stretches) {
        const auto messages = messagesBetween(db, table, ids.first, ids.second);
        if (!messages)
            return nullptr;
        for (const auto &[id, message] : *messages) {
            insert.bind(1, id);
            insert.bind(2, std::get<0>(message));
            insert.bind(3, std::get<3>(message));
            insert.exec();
            insert.reset();
        }
    }
    auto held = std::make_unique<SqliteDb>();
    held->hold(std::move(copy));
    return held;
}

/// The stretch of a table's last rows of a stretch, as many as given or fewer; none where they do not read.
std::optional<WxIdStretch> lastRowsOf(SqliteDb &db, const std::string &table, WxIdStretch ids, size_t rows)
{
    const auto messages = messagesBetween(db, table, ids.first, ids.second);
    if (!messages || messages->empty())
        return std::nullopt;
    auto first = messages->end();
    for (size_t taken = 0; taken < rows && first != messages->begin(); ++taken)
        --first;
    return WxIdStretch{first->first, ids.second};
}

/// The widest step between two rows that follow one another in a table up to the row `last`: how many IDs a run of
/// deleted messages takes at most among rows that are surely the file's own, read around a damaged page where SQLite
/// meets one. None where the rows do not read.
std::optional<std::int64_t> widestStep(SqliteDb &db, const std::string &table, std::int64_t last)
{
    try {
        SQLite::Statement widest(db.database(), "SELECT MAX(next - MesLocalID) FROM (SELECT MesLocalID, "
                                                "LEAD(MesLocalID) OVER (ORDER BY MesLocalID) AS next FROM " +
                                                    quotedIdentifier(table) + ") WHERE next <= ?1");
        widest.bind(1, last);
        if (widest.executeStep())
            return widest.getColumn(0).isNull() ? 1 : widest.getColumn(0).getInt64();
        return std::nullopt;
    } catch (const SQLite::Exception &error) {
        if (!KeyedRowWalk::isDamage(error))
            return std::nullopt;
    }
    // The rows of a damaged page are lost with it: the step that its leaf leaves is none of the file's runs.
    std::vector<std::int64_t> keys;
    if (!visitKeysAroundDamage(db, table, WxChatTable::lowestLocalId, last, [&](std::int64_t key) {
            keys.push_back(key);
            return true;
        }))
        return std::nullopt;
    return widestStepBesideALostLeaf(keys);
}

/// Whether one of the stretches of keys that a walk could not read reaches from below a stretch to past it.
bool passesKeysAcross(const std::vector<SqliteRecovery::KeyRange> &passed, WxIdStretch across)
{
    return std::ranges::any_of(passed, [&](const SqliteRecovery::KeyRange &keys) {
        return keys.lowest < across.first && keys.highest > across.second;
    });
}

/// Whether a walk over a table's keys from one ID to another passes a page that does not read, whose rows are lost,
/// while SQLite's seek through the table's tree still reaches the row past them: a lost leaf of the tree, not a tree
/// read from its pages, which could not tell it from a page of another table. The keys that the page above gives the
/// lost page reach from below the stretch `across` to past it: a leaf whose keys end below it held no row past it.
/// Where a page of the tree lies, the keys that it gives are no measure of the rows of the pages below it.
bool passesLostLeaf(SqliteDb &db, const std::string &table, std::int64_t from, std::int64_t to, WxIdStretch across)
{
    try {
        KeyedRowWalk walk(db.database(), WxChatTable::idOrderedQuery("", table), from, to);
        while (walk.next()) {
        }
        if (!walk.passedDamage() || !passesKeysAcross(walk.passedKeys(), across) || treeLies(db, table))
            return false;
        SQLite::Statement past(db.database(),
                               "SELECT MesLocalID FROM " + quotedIdentifier(table) + " WHERE MesLocalID = ?1");
        past.bind(1, to + 1);
        return past.executeStep();
    } catch (const std::exception &) {
        return false;
    }
}

/// Where SQLite's seeks read a table's tree, the stretches of keys that the pages above give the pages that a walk from
/// one ID to another could not read, those that lie wholly between the two: the IDs of the rows those lost leaves held.
/// None where the tree was read from the file's pages, which may have lost a leaf anywhere, where no row lies right
/// below the first ID, or where the walk does not run. Where a page of the tree lies, the walk reads its keys from the
/// file's pages: keys they give no row for, as between a file's rows and those past the files it spans, held none.
std::vector<WxIdStretch> keysOfLostLeavesInTree(SqliteDb &db, const std::string &table, std::int64_t from,
                                                std::int64_t to)
{
    std::vector<WxIdStretch> lost;
    try {
        KeyedRowWalk walk(db.database(), WxChatTable::idOrderedQuery("", table), from, to);
        while (walk.next()) {
        }
        if (!walk.passedDamage() || walk.pageMayBeLost() || !walk.lyingPages().keys.empty())
            return {};
        // SQLite's seek through the tree reaches the row before them, as it does not past a damaged page above it.
        SQLite::Statement before(db.database(),
                                 "SELECT MesLocalID FROM " + quotedIdentifier(table) + " WHERE MesLocalID = ?1");
        before.bind(1, from - 1);
        if (!before.executeStep())
            return {};
        for (const SqliteRecovery::KeyRange &keys : walk.passedKeys())
            if (keys.lowest >= from && keys.highest <= to)
                lost.emplace_back(keys.lowest, keys.highest);
    } catch (const std::exception &) {
        return {};
    }
    return lost;
}

/// Whether a walk over a table's keys from one ID to another passes a page that does not read where the tree read from
/// the file's pages may have lost a leaf, as where its root is lost: a page of its own rows may have lain there.
bool mayPassALostLeaf(SqliteDb &db, const std::string &table, std::int64_t from, std::int64_t to)
{
    try {
        KeyedRowWalk walk(db.database(), WxChatTable::idOrderedQuery("", table), from, to);
        while (walk.next()) {
        }
        return walk.passedDamage() && walk.pageMayBeLost();
    } catch (const std::exception &) {
        return false;
    }
}

/// Whether the files that a file's rows step over follow on from its last row below them (`last`) within the widest
/// step of its rows: the first ID of the next file past that row (`next`), or where that file lost its first leaf, the
/// doubt below its first row that reaches down to that row.
bool spannedFollowOn(const WxChatTable &table, std::int64_t last, std::int64_t next, std::int64_t step)
{
    return next - last <= step || std::ranges::any_of(table.doubtful, [&](const WxIdStretch &doubt) {
               return doubt.second == next - 1 && doubt.first <= last + step;
           });
}

/// Whether a file's first row past the files that its rows step over (`first`) follows on from those files within the
/// widest step of its rows: from their last ID, or where the last of them lost its last leaf, the doubt past its last
/// row that reaches up to that row.
bool followsSpanned(const WxChatTable &table, std::int64_t spannedTo, std::int64_t first, std::int64_t step)
{
    return first - spannedTo <= step || std::ranges::any_of(table.doubtful, [&](const WxIdStretch &doubt) {
               return doubt.first == spannedTo + 1 && doubt.second >= first - step;
           });
}

/// The file whose pages an open connection reads, into which a log was replayed; `path` where it reads none of its own.
std::string pagesFileOf(SqliteDb &db, const std::string &path)
{
    const char *read = sqlite3_db_filename(db.database().getHandle(), "main");
    return read && *read ? std::string(read) : path;
}

/// The pages of a table's tree in a file of its own, not a copy taken from a damaged file's pages, and its root.
struct TreeOfTable {
    SqliteRecovery::Database pages;
    std::int64_t root = 0;
};

/// A table's tree as its file holds it, where none of its pages lies about its cells; none where it is not.
std::unique_ptr<TreeOfTable> soundTreeOf(SqliteDb &db, const std::string &table)
{
    const char *file = sqlite3_db_filename(db.database().getHandle(), "main");
    if (!file || !*file || !KeyedRowWalk::lyingPages(db.database(), table).keys.empty())
        return nullptr;
    auto tree = std::make_unique<TreeOfTable>();
    tree->root = SqliteRecovery::rootPageOf(db.database().getHandle(), table);
    if (tree->root <= 0 || !tree->pages.readWholeSqliteFile(file))
        return nullptr;
    return tree;
}

/// The leaves of a table's tree that seeks for keys reach, in a file of its own, not a copy taken from a damaged file's
/// pages, none of whose tree's pages lies about its cells. None where it is not, or a key's way does not read.
std::optional<std::vector<std::int64_t>> leavesOfKeys(SqliteDb &db, const std::string &table,
                                                      std::initializer_list<std::int64_t> keys)
{
    try {
        const auto tree = soundTreeOf(db, table);
        if (!tree)
            return std::nullopt;
        std::vector<std::int64_t> leaves;
        for (const std::int64_t key : keys) {
            leaves.push_back(SqliteRecovery::leafOfKey(tree->pages, tree->root, key));
            if (leaves.back() == 0)
                return std::nullopt;
        }
        return leaves;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

/// A table's messages by ID: their time, sender, type and text.
using MessagesById = std::map<std::int64_t, std::tuple<std::int64_t, std::int64_t, std::int64_t, std::string>>;

/// The leaves of a table's records' shape among its file's pages, each as the IDs of its records whose time and text
/// are those of the messages given under that ID; none where the pages do not read. A table taken from the pages of a
/// file whose schema did not read has them in that file.
std::optional<std::vector<std::set<std::int64_t>>> leavesHoldingTheMessages(SqliteDb &db, const std::string &table,
                                                                            const MessagesById &messages)
{
    const std::string file = pagesFileOf(db, db.pagesFile());
    if (file.empty())
        return std::nullopt;
    try {
        SqliteRecovery::Database pages;
        const SqliteRecovery::TableLayout layout = SqliteRecovery::schemaLayout(db.database().getHandle(), table);
        if (layout.names.empty() || !pages.readWholeSqliteFile(file))
            return std::nullopt;
        const auto timeField = static_cast<size_t>(layout.fieldOf("CreateTime"));
        const auto textField = static_cast<size_t>(layout.fieldOf("Message"));
        std::vector<std::set<std::int64_t>> leaves;
        for (const std::vector<SqliteRecovery::TableRecord> &leaf :
             SqliteRecovery::leavesOfShape(pages, layout.shape)) {
            std::set<std::int64_t> held;
            for (const SqliteRecovery::TableRecord &record : leaf)
                if (const auto message = messages.find(record.rowid);
                    message != messages.end() && record.values.size() > std::max(timeField, textField) &&
                    record.values[timeField].integer == std::get<0>(message->second) &&
                    record.values[textField].bytes == std::get<3>(message->second))
                    held.insert(record.rowid);
            leaves.push_back(std::move(held));
        }
        return leaves;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

/// The rows on either side of the leaf across the files that a file's rows step over: the row right below it, and the
/// first right past it where one lies there.
struct BesideTheLeafAcross {
    std::int64_t below = 0;
    std::optional<std::int64_t> past;
};

/// As `rowsBesideTheLeafAcross`, where no seek through the table's tree can tell, as where its root is lost: the one
/// leaf among the file's pages that holds the records of both rows, by ID, time and text, and the rows the table reads
/// right below that leaf's first and right past its last, up to `end`.
std::optional<BesideTheLeafAcross> rowsBesideTheLeafAcrossAmongThePages(SqliteDb &db, const std::string &table,
                                                                        std::int64_t last, std::int64_t first,
                                                                        std::int64_t end)
{
    const auto messages = messagesBetween(db, table, WxChatTable::lowestLocalId, end);
    if (!messages || !messages->contains(last) || !messages->contains(first))
        return std::nullopt;
    const auto leaves = leavesHoldingTheMessages(db, table, *messages);
    if (!leaves)
        return std::nullopt;
    const auto holdsBoth = [&](const std::set<std::int64_t> &leaf) {
        return leaf.contains(last) && leaf.contains(first);
    };
    const auto across = std::ranges::find_if(*leaves, holdsBoth);
    if (across == leaves->end() || std::ranges::count_if(*leaves, holdsBoth) != 1)
        return std::nullopt;
    const auto below = messages->lower_bound(*across->begin());
    if (below == messages->begin())
        return std::nullopt;
    const auto past = messages->upper_bound(*across->rbegin());
    return BesideTheLeafAcross{std::prev(below)->first,
                               past == messages->end() ? std::nullopt : std::optional{past->first}};
}

/// Where a table's last row below the files that its rows step over (`last`) and its first past them (`first`) lie on
/// one leaf of its tree, the rows on either side of that leaf up to `end`: those on either side of the one page that a
/// leaf copied over the leaf across leaves; where a seek to either does not read, as told among the file's pages. None
/// where they share no leaf, no row lies below it, or the pages there do not read.
std::optional<BesideTheLeafAcross> rowsBesideTheLeafAcross(SqliteDb &db, const std::string &table, std::int64_t last,
                                                           std::int64_t first, std::int64_t end)
{
    try {
        const auto tree = soundTreeOf(db, table);
        if (!tree)
            return rowsBesideTheLeafAcrossAmongThePages(db, table, last, first, end);
        const auto leafOf = [&](std::int64_t key) { return SqliteRecovery::leafOfKey(tree->pages, tree->root, key); };
        const std::int64_t across = leafOf(last);
        const std::int64_t pastLeaf = leafOf(first);
        if (across == 0 || pastLeaf == 0)
            return rowsBesideTheLeafAcrossAmongThePages(db, table, last, first, end);
        if (pastLeaf != across)
            return std::nullopt;
        // The first key that a walk from the leaf in either direction meets off it.
        const auto offTheLeaf = [&](bool above, std::int64_t from) -> std::optional<std::int64_t> {
            SQLite::Statement keys(db.database(), "SELECT MesLocalID FROM " + quotedIdentifier(table) +
                                                      (above ? " WHERE MesLocalID > ?1 AND MesLocalID <= ?2 ORDER BY "
                                                               "MesLocalID"
                                                             : " WHERE MesLocalID < ?1 ORDER BY MesLocalID DESC"));
            keys.bind(1, from);
            if (above)
                keys.bind(2, end);
            while (keys.executeStep())
                if (const std::int64_t key = keys.getColumn(0).getInt64(); leafOf(key) != across)
                    return key;
            return std::nullopt;
        };
        const auto below = offTheLeaf(false, last);
        if (!below)
            return std::nullopt;
        return BesideTheLeafAcross{*below, offTheLeaf(true, first)};
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

/// Whether every page of a table's tree reads.
bool treeReadsWhole(SqliteDb &db, const std::string &table)
{
    try {
        KeyedRowWalk walk(db.database(), WxChatTable::idOrderedQuery("", table), WxChatTable::lowestLocalId,
                          WxChatTable::highestLocalId);
        while (walk.next()) {
        }
        return !walk.metDamage() && !walk.passedDamage();
    } catch (const std::exception &) {
        return false;
    }
}

/// Whether two rows of a table share a leaf among its file's pages, where no seek through its tree can tell, as where
/// its root is lost: the leaves of its records' shape that hold a record of each row's ID, time and text. True where
/// one leaf holds both, false where they lie on leaves apart; none where either lies on none, or the pages do not read.
std::optional<bool> shareALeafAmongThePages(SqliteDb &db, const std::string &table, std::int64_t first,
                                            std::int64_t end)
{
    const auto messages = messagesBetween(db, table, first, end);
    if (!messages || !messages->contains(first) || !messages->contains(end))
        return std::nullopt;
    const auto leaves = leavesHoldingTheMessages(db, table, *messages);
    if (!leaves)
        return std::nullopt;
    bool firstHeld = false;
    bool endHeld = false;
    for (const std::set<std::int64_t> &leaf : *leaves) {
        const bool holdsFirst = leaf.contains(first);
        const bool holdsEnd = leaf.contains(end);
        if (holdsFirst && holdsEnd)
            return true;
        firstHeld = firstHeld || holdsFirst;
        endHeld = endHeld || holdsEnd;
    }
    return firstHeld && endHeld ? std::optional{false} : std::nullopt;
}

/// Whether two rows of a table lie on different leaves among its file's pages, as `shareALeafAmongThePages` tells.
bool onLeavesApartAmongThePages(SqliteDb &db, const std::string &table, std::int64_t first, std::int64_t end)
{
    return shareALeafAmongThePages(db, table, first, end) == false;
}

/// Whether the rows past the files a file's rows step over, from the first (`first`) to its last (`end`), are its own
/// by the leaves of its tree: they lie on more leaves than one that SQLite's seeks reach, or, where every page of the
/// tree reads, they share a leaf with its last row below those files (`last`); where no seek reaches them, on more
/// leaves than one among the file's pages. A leaf copied whole over one of the tree, whose keys fit it, no byte tells,
/// but it holds rows of one leaf only, and none of the tree's own rows.
bool ownByTheirLeaves(SqliteDb &db, const std::string &table, std::int64_t last, std::int64_t first, std::int64_t end)
{
    const auto leaves = leavesOfKeys(db, table, {last, first, end});
    if (!leaves)
        return onLeavesApartAmongThePages(db, table, first, end);
    return (*leaves)[1] != (*leaves)[2] || ((*leaves)[0] == (*leaves)[1] && treeReadsWhole(db, table));
}

/// Where the rows past the files that a file's rows step over are told as the conversation's own while its tree was
/// read from its pages, which may have lost a leaf between its last row below them and its first past them: the IDs
/// on either side of those files that its rows leave wider than their widest step are doubtful, a lost page's. Not
/// where those two rows share a leaf among the file's pages: no leaf lay between them.
void doubtWhereALeafMayBeLost(WxChatTable &table, const WxMsgRange &range, std::int64_t last, std::int64_t first,
                              std::int64_t spannedFrom, std::int64_t spannedTo)
{
    if (!mayPassALostLeaf(*range.db, table.name, last + 1, first - 1) ||
        shareALeafAmongThePages(*range.db, table.name, last, first) == true)
        return;
    const std::int64_t step = widestStep(*range.db, table.name, last).value_or(1);
    if (spannedFrom - last > step)
        table.doubtful.emplace_back(last + 1, spannedFrom - 1);
    if (first - spannedTo > step)
        table.doubtful.emplace_back(spannedTo + 1, first - 1);
}

/// Where the messages tell a file's rows past the files that its rows step over as none of the conversation's, while
/// those rows and its last row below them lie on one leaf: that leaf may be another account's, copied over the leaf
/// across, its rows on both sides of those files. Its rows below them are then none of the conversation's either: the
/// range below ends below that leaf, and the IDs on either side of those files are doubtful, its own rows lost with the
/// page. Where the file's rows past that leaf are told as the conversation's, alone or joined to its rows below that
/// leaf, they are its own from there, the doubt past those files ending below them, and the read counts as damage:
/// gives the first of them. Else the doubt past those files reaches up to the next file's range.
std::optional<std::int64_t> ownPastAForeignLeafAcross(WxChatTable &table, const WxMsgRange &range, std::int64_t last,
                                                      std::int64_t first, WxIdStretch spanned,
                                                      const OwnRowsByContent &byContent)
{
    const auto beside = rowsBesideTheLeafAcross(*range.db, table.name, last, first, range.maxId);
    if (!beside || beside->below < range.minId)
        return std::nullopt;
    const auto [below, past] = *beside;
    for (WxMsgRange &lower : table.ranges)
        if (lower.db == range.db && lower.maxId == last)
            lower.maxId = static_cast<std::int32_t>(below);
    table.doubtful.emplace_back(below + 1, spanned.first - 1);
    const PastRows told =
        past ? byContent(*range.db, table.name, {range.minId, below}, {*past, range.maxId}) : PastRows::NotOwn;
    if (told != PastRows::Own &&
        (told != PastRows::Untold || !ownByTheirLeaves(*range.db, table.name, below, *past, range.maxId))) {
        // Its own rows past those files lay on that page, up to the next file's first row.
        table.doubtful.emplace_back(spanned.second + 1, WxChatTable::highestLocalId);
        return std::nullopt;
    }
    table.doubtful.emplace_back(spanned.second + 1, *past - 1);
    countDamagedChatRead();
    return past;
}

/// Where a file's rows step over the whole ranges of other files, the rows past them where those ranges follow the
/// file's last row below them, or the rows past them follow those ranges, with no more IDs between than the file's rows
/// below them leave (rows past them may be another account's, with runs of their own): the first of them, as a
/// conversation's stretch moved between files leaves, a run of deleted messages at either end. None where neither end
/// joins so, as a leaf of another account's later IDs copied over the file's last leaf leaves, whose lost rows open a
/// gap below the files it steps over. Where `byContent` tells those rows as the conversation's, by their messages, they
/// are; where it tells its rows below as the conversation's and not those past, only the lower end joins.
std::optional<std::int64_t> ownRowsPastSpannedFiles(WxChatTable &table, const WxMsgRange &range, std::int64_t last,
                                                    const OwnRowsByContent &byContent)
{
    const auto first = nearestKey(*range.db, table.name, last + 1, true);
    if (!first || *first > range.maxId)
        return std::nullopt;
    std::optional<std::int64_t> spannedFrom;
    std::optional<std::int64_t> spannedTo;
    for (const WxMsgRange &inside : table.ranges)
        if (inside.db != range.db && inside.minId > last && inside.maxId < *first) {
            spannedFrom = std::min<std::int64_t>(spannedFrom.value_or(inside.minId), inside.minId);
            spannedTo = std::max<std::int64_t>(spannedTo.value_or(inside.maxId), inside.maxId);
        }
    if (!spannedTo)
        return std::nullopt;
    // The files past its last row below them follow on from it where the next of them begins near it, whatever its
    // range: a leaf copied over that file's last one widens it until it is settled itself.
    std::int64_t next = *spannedFrom;
    for (const WxMsgRange &later : table.ranges)
        if (later.db != range.db && later.minId > last)
            next = std::min<std::int64_t>(next, later.minId);
    // A page of the file's own tree lost between its last row below them and its first past them may have held rows
    // on either side of them: the IDs of the lost page there are doubtful.
    const auto doubtedWhereALeafIsLost = [&] {
        if (!passesLostLeaf(*range.db, table.name, last + 1, *first - 1, {*spannedFrom, *spannedTo}))
            return false;
        table.doubtful.emplace_back(last + 1, *spannedFrom - 1);
        table.doubtful.emplace_back(*spannedTo + 1, *first - 1);
        return true;
    };
    const PastRows told =
        byContent ? byContent(*range.db, table.name, {range.minId, last}, {*first, range.maxId}) : PastRows::Unknown;
    if (told == PastRows::Own) {
        if (!doubtedWhereALeafIsLost())
            doubtWhereALeafMayBeLost(table, range, last, *first, *spannedFrom, *spannedTo);
        return first;
    }
    if (told == PastRows::NotOwn)
        return ownPastAForeignLeafAcross(table, range, last, *first, {*spannedFrom, *spannedTo}, byContent);
    // Where nothing tells against them, rows past the files between that fill leaves of their own, or share a leaf with
    // its last row below them, are its own, though runs of deleted messages at both ends of a stretch moved, or a leaf
    // lost below them, leave more IDs on either side of those files than its rows ever do.
    if (ownByTheirLeaves(*range.db, table.name, last, *first, range.maxId))
        return first;
    // Rows that the index tells nothing of are the file's own only where the files stepped over follow on from its rows
    // below them: a leaf of another account's IDs right after the conversation's last ones, copied over the file's
    // last leaf, follows on from those files, but its lost rows leave a gap below them.
    const auto step = widestStep(*range.db, table.name, last);
    if (step && (spannedFollowOn(table, last, next, *step) ||
                 (told == PastRows::Unknown && followsSpanned(table, *spannedTo, *first, *step))))
        return first;
    // Where such a lost page may have held the rows that joined them, those past them are still its own.
    return doubtedWhereALeafIsLost() ? first : std::nullopt;
}

/// A file holds one stretch of a conversation, or more where the others lie between. Where its range reaches into the
/// range of another file and `holdsNoneOrOtherMessagesInside` it, its rows from there are its own past the files that
/// they step over as `ownRowsPastSpannedFiles` tells: the range is split around those files. Else they came from a
/// page that is not its table's, as a leaf of another account's table copied over its last one: it ends at its last
/// row below the first such range, and the IDs from there up to that range, where its lost rows lay, are doubtful.
/// Where `before` is given, it gets the ranges as they were when one spans another file, and a range ended so is not
/// counted as damage: the caller settles them again once the messages can tell. True when a range spanned another.
bool endRangesSpanningAnotherFile(WxChatTable &table, const OwnRowsByContent &byContent = {},
                                  std::vector<WxMsgRange> *before = nullptr)
{
    bool spanning = false;
    for (size_t at = 0; at < table.ranges.size(); ++at) {
        const WxMsgRange range = table.ranges[at];
        std::optional<std::int32_t> spanned;
        for (const WxMsgRange &inside : table.ranges)
            if (inside.db != range.db && inside.minId > range.minId && inside.minId <= range.maxId &&
                (!spanned || inside.minId < *spanned) && holdsNoneOrOtherMessagesInside(table, range, inside))
                spanned = inside.minId;
        if (!spanned)
            continue;
        const auto last = nearestKey(*range.db, table.name, *spanned, false);
        if (!last || *last < range.minId)
            continue;
        if (before && !spanning)
            *before = table.ranges;
        spanning = true;
        table.ranges[at].maxId = static_cast<std::int32_t>(*last);
        if (const auto own = ownRowsPastSpannedFiles(table, range, *last, byContent)) {
            // The range now ends at its last row below the files it spans: a leaf lost past that row, wholly below
            // them, held rows of its own, whose IDs it no longer answers for.
            const std::vector<WxIdStretch> lost =
                keysOfLostLeavesInTree(*range.db, table.name, *last + 1, *spanned - 1);
            table.doubtful.insert(table.doubtful.end(), lost.begin(), lost.end());
            table.ranges.push_back({range.db, static_cast<std::int32_t>(*own), range.maxId});
            continue;
        }
        if (!before)
            countDamagedChatRead();
        table.doubtful.emplace_back(*last + 1, *spanned - 1);
    }
    return spanning;
}

/// Splits or ends the ranges of a table that span other files' whole ranges, trims them so that each ID has one file,
/// and ends the doubt past a lost last leaf or below a lost first leaf at the next range as they now stand: a range
/// split around the files it spans, or one of a table named late, ends it as any other range does.
bool settleRanges(WxChatTable &table, const OwnRowsByContent &byContent = {}, std::vector<WxMsgRange> *before = nullptr)
{
    const bool spanning = endRangesSpanningAnotherFile(table, byContent, before);
    table.trimRanges();
    table.endStretchesAtNextRange(table.doubtful, [](const WxMsgRange &) { return true; });
    return spanning;
}

/// Puts back, where `doubtful` still holds it as `cut` gives it, each stretch as it stood before it was cut.
void restoreDoubtBeforeTheCut(std::vector<WxIdStretch> &doubtful, const std::vector<WxIdStretch> &uncut,
                              const std::vector<WxIdStretch> &cut)
{
    for (size_t at = 0; at < uncut.size() && at < cut.size(); ++at)
        if (uncut[at] != cut[at])
            if (const auto held = std::ranges::find(doubtful, cut[at]); held != doubtful.end())
                *held = uncut[at];
}

/// Where the root of one table of a file that gave rows there is lost, its leaves were taken from the file's pages by
/// their rows' shape: the table pages that no tree of the file holds are added, after the trees, as trees of its own,
/// so that a copy of another file's leaf among them is found as in a tree that reads. Where several are lost, whose
/// each page is, nothing tells.
void addLeavesOfALostTree(const SqliteRecovery::Database &pages, const std::vector<std::string> &read,
                          const std::vector<std::string> &lost, SqliteRecovery::FileTrees &trees,
                          std::map<std::int64_t, std::string> &tableOfRoot)
{
    std::vector<std::string> lostAndRead;
    std::ranges::copy_if(lost, std::back_inserter(lostAndRead),
                         [&](const std::string &name) { return std::ranges::find(read, name) != read.end(); });
    if (lostAndRead.size() != 1)
        return;
    for (std::int64_t page = 2; page <= pages.pageCount(); ++page)
        if (!tableOfRoot.contains(page) && pages.isTablePage(page)) {
            trees.roots.push_back(page);
            tableOfRoot.emplace(page, lostAndRead.front());
        }
}

/// A record's rowid and fields as one string, equal for two records only where each of their fields is.
std::string recordIdentity(const SqliteRecovery::TableRecord &record)
{
    std::string identity = std::to_string(record.rowid);
    for (const SqliteRecovery::RecordValue &value : record.values)
        identity += '|' + std::to_string(value.kind) + ':' + std::to_string(value.integer) + ':' +
                    std::to_string(std::bit_cast<std::uint64_t>(value.real)) + ':' +
                    std::to_string(value.bytes.size()) + ':' + value.bytes;
    return identity;
}

/// Whether the rows of a leaf lie in a table's rows, in the order of its tree, as one run in rising order of their IDs,
/// above the row before it and below the row after it. `identities` are those of the table's rows, in the same order.
bool liesInKeyOrder(const std::vector<SqliteRecovery::TableRecord> &inTreeOrder,
                    const std::vector<std::string> &identities, const std::set<std::string> &rows)
{
    const auto held = [&](size_t i) { return rows.contains(identities[i]); };
    size_t first = 0;
    while (first < identities.size() && !held(first))
        ++first;
    if (first == identities.size())
        return false;
    size_t end = first;
    while (end < identities.size() && held(end))
        ++end;
    if (end - first != rows.size())
        return false;
    const size_t from = first == 0 ? 0 : first - 1;
    const size_t to = end == identities.size() ? end : end + 1;
    for (size_t i = from; i + 1 < to; ++i)
        if (inTreeOrder[i].rowid >= inTreeOrder[i + 1].rowid)
            return false;
    return true;
}

/// Whether the rows of a leaf, one run of a table's rows in the order of its tree, have rows of the table on both
/// sides.
bool liesBetweenRowsOfTheTable(const std::vector<std::string> &identities, const std::set<std::string> &rows)
{
    return !identities.empty() && !rows.contains(identities.front()) && !rows.contains(identities.back());
}

/// How many IDs lie between the rows of a leaf, one run of a table's rows in the order of its tree, and the rows on
/// either side of it.
std::int64_t idsMissingAround(const std::vector<SqliteRecovery::TableRecord> &inTreeOrder,
                              const std::vector<std::string> &identities, const std::set<std::string> &rows)
{
    std::int64_t missing = 0;
    for (size_t i = 0; i + 1 < inTreeOrder.size(); ++i)
        if (rows.contains(identities[i]) != rows.contains(identities[i + 1]))
            missing += inTreeOrder[i + 1].rowid - inTreeOrder[i].rowid - 1;
    return missing;
}

/// Where a table's rows, in the order of its tree, hold runs of rows that are not its own in place of its own: each
/// stretch of local IDs between its own rows on either side of such a run, in which its lost rows lay.
std::vector<WxIdStretch> stretchesOfForeignRuns(const std::vector<SqliteRecovery::TableRecord> &inTreeOrder,
                                                const std::function<bool(const SqliteRecovery::TableRecord &)> &foreign)
{
    std::vector<WxIdStretch> stretches;
    std::int64_t ownBefore = WxChatTable::lowestLocalId - 1;
    bool inRun = false;
    for (const SqliteRecovery::TableRecord &record : inTreeOrder) {
        if (foreign(record)) {
            inRun = true;
            continue;
        }
        if (inRun && record.rowid - 1 >= ownBefore + 1)
            stretches.emplace_back(ownBefore + 1, record.rowid - 1);
        inRun = false;
        ownBefore = record.rowid;
    }
    if (inRun)
        stretches.emplace_back(ownBefore + 1, WxChatTable::highestLocalId);
    return stretches;
}

/// The stretches given, less the whole ranges within them that `answers` takes, whose own files' rows answer for their
/// IDs: a leaf of a file lost across the files that its rows step over, as one that held a conversation's rows on both
/// sides of a stretch moved into that file, held none of theirs.
std::vector<WxIdStretch> besideRangesWithin(const std::vector<WxIdStretch> &stretches, const WxChatTable &table,
                                            const std::function<bool(const WxMsgRange &)> &answers)
{
    std::vector<WxIdStretch> beside;
    for (const WxIdStretch &stretch : stretches) {
        std::vector<WxMsgRange> within;
        std::ranges::copy_if(table.ranges, std::back_inserter(within), [&](const WxMsgRange &range) {
            return range.minId > stretch.first && range.maxId < stretch.second && answers(range);
        });
        std::ranges::sort(within, {}, &WxMsgRange::minId);
        std::int64_t from = stretch.first;
        for (const WxMsgRange &range : within) {
            if (range.minId > from)
                beside.emplace_back(from, range.minId - 1);
            from = std::max<std::int64_t>(from, std::int64_t{range.maxId} + 1);
        }
        beside.emplace_back(from, stretch.second);
    }
    return beside;
}

/// Whether the rows of a table past a file's last row read (`last`) may have been lost with a leaf of its tree. Of a
/// conversation's last file, a lost last leaf lies on a page past its leaves read, as a table grows at its end: where
/// the tree read from its pages may have lost it (`endMayBeLost`). Before a later file's first ID, the rows that a lost
/// page held may lie up to it where more IDs lie between than the file's own rows ever leave (`step`), a page of them,
/// wherever that page lay: the first of a range that begins past the row, or the first row past it of a range that
/// reaches past it from below, as that of a stretch moved into an earlier file does before it is split around the
/// files it spans. `ofAnotherFile` tells the other files' ranges.
bool rowsPastMayBeLost(const WxChatTable &table, const std::function<bool(const WxMsgRange &)> &ofAnotherFile,
                       std::int64_t last, std::int64_t step, bool endMayBeLost)
{
    std::optional<std::int64_t> next;
    for (const WxMsgRange &range : table.ranges) {
        if (!ofAnotherFile(range) || range.maxId <= last)
            continue;
        const auto first = range.minId > last ? std::optional<std::int64_t>(range.minId)
                                              : nearestKey(*range.db, table.name, last + 1, true);
        if (first && *first <= range.maxId)
            next = std::min(next.value_or(*first), *first);
    }
    return next ? *next - last > step : endMayBeLost;
}

/// As `rowsPastMayBeLost`, below a file's first row read (`first`): where the earlier files' last ID below it lies
/// more IDs away than the file's own rows ever leave (`step`), or no earlier file holds an ID below it.
bool rowsBeforeMayBeLost(const WxChatTable &table, const std::function<bool(const WxMsgRange &)> &ofAnotherFile,
                         std::int64_t first, std::int64_t step)
{
    std::optional<std::int64_t> previous;
    for (const WxMsgRange &range : table.ranges) {
        if (!ofAnotherFile(range) || range.minId >= first)
            continue;
        const auto last = range.maxId < first ? std::optional<std::int64_t>(range.maxId)
                                              : nearestKey(*range.db, table.name, first, false);
        if (last && *last >= range.minId)
            previous = std::max(previous.value_or(*last), *last);
    }
    return !previous || first - *previous > step;
}

/// Where a doubt of a table that gave no row in a file reaches past its last row told later, the first ID of it there.
/// A stretch up to the highest ID was cut from below at the ranges as they stood before those that span other files
/// were split, which may reach past that file: it begins right past the last row, and ends at the next range once
/// the ranges are settled.
std::int64_t pastLastRowFrom(const WxIdStretch &stretch, std::int64_t lastId)
{
    return stretch.second == WxChatTable::highestLocalId ? lastId + 1 : std::max(stretch.first, lastId + 1);
}

/// Where a table that gave no row in a file was given rows there from the leaves left that are told to be its own, the
/// doubt of that read, made where no row read, gives way: only the stretches of the leaves left that nothing tells
/// stay doubtful, and the IDs past its last row where its last leaf may be lost. Where no stretch of that read reaches
/// past the last row, as one cut at the ranges of an earlier file, the doubt past it reaches to the highest ID, which
/// the settling of the ranges that follows ends at the next range.
void replaceDoubtOfUnread(std::vector<WxIdStretch> &doubtful, const std::vector<WxIdStretch> &ofUnread,
                          bool endMayBeLost, std::int64_t lastId, const std::vector<WxIdStretch> &untold)
{
    bool pastLast = false;
    for (const WxIdStretch &stretch : ofUnread) {
        if (const auto made = std::ranges::find(doubtful, stretch); made != doubtful.end())
            doubtful.erase(made);
        if (endMayBeLost && stretch.second > lastId) {
            doubtful.emplace_back(pastLastRowFrom(stretch, lastId), stretch.second);
            pastLast = true;
        }
    }
    if (endMayBeLost && !pastLast)
        doubtful.emplace_back(lastId + 1, WxChatTable::highestLocalId);
    doubtful.insert(doubtful.end(), untold.begin(), untold.end());
}

/// A private database holding one table of the layout given, with the records that `keep` takes.
std::unique_ptr<SqliteDb> copyOfRecords(
    const std::string &name, const SqliteRecovery::TableLayout &layout,
    const std::vector<SqliteRecovery::TableRecord> &records,
    const std::function<bool(const SqliteRecovery::TableRecord &)> &keep = [](const SqliteRecovery::TableRecord &) {
        return true;
    })
{
    auto copy = std::make_unique<SQLite::Database>(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    KeyedRowWalk::copyTable(*copy, name, layout, records, keep);
    auto held = std::make_unique<SqliteDb>();
    held->hold(std::move(copy));
    return held;
}

/// Whether the index tells the rows of a leaf, read with `layout`, as messages of the peer whose table `name` is.
bool toldAsThePeersByTheIndex(const WxMsgDbTeam::MSGDBS::PeerHashOf &peerHashOf, const std::string &name,
                              const SqliteRecovery::TableLayout &layout,
                              const std::vector<SqliteRecovery::TableRecord> &records)
{
    const std::set<std::string> peer{name.substr(chatTablePrefix.size())};
    try {
        return !records.empty() && peerHashOf(*copyOfRecords(name, layout, records), name, &peer).has_value();
    } catch (const std::exception &) {
        return false;
    }
}

/// Calls `visit` with each message table of a file whose tree leads to a leaf that another's tree leads to too, and
/// those leaves; `tableOfRoot` names the tables by their roots.
template <typename Visit>
void noteSharedLeaves(const SqliteRecovery::Database &pages, const std::map<std::int64_t, std::string> &tableOfRoot,
                      Visit &&visit)
{
    std::vector<std::int64_t> roots;
    for (const auto &[root, name] : tableOfRoot)
        roots.push_back(root);
    for (const auto &[root, leaves] : SqliteRecovery::leavesSharedAcrossTrees(pages, roots))
        visit(tableOfRoot.at(root), leaves);
}

/// The message table, among those of the `peers`, whose peer the index tells the rows of a leaf, read with `layout` as
/// of the table `name`, to be; none where it tells none.
std::optional<std::string> tableOfRowsByTheIndex(const WxMsgDbTeam::MSGDBS::PeerHashOf &peerHashOf,
                                                 const std::string &name, const std::set<std::string> &peers,
                                                 const SqliteRecovery::TableLayout &layout,
                                                 const std::vector<SqliteRecovery::TableRecord> &records)
{
    try {
        if (const auto peer =
                records.empty() ? std::nullopt : peerHashOf(*copyOfRecords(name, layout, records), name, &peers))
            return std::string(chatTablePrefix) + *peer;
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

/// The rows of the leaves of a file that lie in no tree and that the index tells, among `peers`, to be those of the
/// table `name`, or of which it tells nothing and whose IDs all lie in `ids`: where the table's tree leads to another's
/// leaves of those IDs, the leaves its pointer once led to lie among them.
std::vector<SqliteRecovery::TableRecord> ownRowsInNoTree(const WxMsgDbTeam::MSGDBS::PeerHashOf &peerHashOf,
                                                         const SqliteRecovery::Database &pages,
                                                         const SqliteRecovery::TableLayout &layout,
                                                         const std::string &name, const std::set<std::string> &peers,
                                                         const WxIdStretch &ids)
{
    std::vector<SqliteRecovery::TableRecord> own;
    const std::vector<std::int64_t> noRoots;
    for (auto &[page, records] :
         SqliteRecovery::leavesInNoTree(pages, layout.treeRoots ? *layout.treeRoots : noRoots, layout.shape)) {
        const auto table = tableOfRowsByTheIndex(peerHashOf, name, peers, layout, records);
        if (table ? *table == name : std::ranges::all_of(records, [&](const SqliteRecovery::TableRecord &record) {
                return record.rowid >= ids.first && record.rowid <= ids.second;
            }))
            std::ranges::move(records, std::back_inserter(own));
    }
    return own;
}

/// One table of an open database, read with the page parser from its root into a private database of its own. The
/// pages are those of the file that the connection reads; `path` where it reads none of its own, as a table already
/// taken from the pages of the file there.
std::unique_ptr<SqliteDb> tableFromPages(SqliteDb &db, const std::string &path, const std::string &name)
{
    SqliteRecovery::Database pages;
    const SqliteRecovery::TableLayout layout = SqliteRecovery::schemaLayout(db.database().getHandle(), name);
    if (layout.names.empty() || !pages.readWholeSqliteFile(pagesFileOf(db, path)))
        return nullptr;
    bool complete = false;
    return copyOfRecords(name, layout, SqliteRecovery::tableRecords(pages, layout, complete));
}

/// Whether each message table that the file's schema records was taken from its pages.
bool takesEveryRecordedChatTable(const SqliteRecovery::Database &pages, SQLite::Database *copy)
{
    return std::ranges::all_of(SqliteRecovery::recordedTables(pages), [copy](const std::string &name) {
        return !WxMsgDbTeam::MSGDBS::isChatTable(name) || (copy && copy->tableExists(name));
    });
}

bool sameLayout(const SqliteRecovery::TableLayout &a, const SqliteRecovery::TableLayout &b)
{
    return a.names == b.names && a.shape.columns == b.shape.columns && a.shape.rowidColumn == b.shape.rowidColumn;
}

void addLayout(std::vector<SqliteRecovery::TableLayout> &layouts, SqliteRecovery::TableLayout layout)
{
    if (!layout.names.empty() &&
        std::ranges::none_of(layouts, [&](const auto &other) { return sameLayout(other, layout); }))
        layouts.push_back(std::move(layout));
}

/// The columns that are read from every message table, which every version of the table has.
constexpr std::string_view columnsOfEveryMessageTable[] = {"MesLocalID", "CreateTime", "Des", "Type", "Message"};

/// The fields that a message table's rows of any age hold: those up to the last of the columns that are read from
/// every message table. 0 where the layout lacks one of them.
size_t fieldsOfEveryMessageRow(const SqliteRecovery::TableLayout &layout)
{
    size_t fields = 0;
    for (const std::string_view column : columnsOfEveryMessageTable) {
        const auto found = std::ranges::find_if(layout.names, [&](const std::string &name) {
            return std::ranges::equal(
                name, column, [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); });
        });
        if (found == layout.names.end())
            return 0;
        fields = std::max(fields, static_cast<size_t>(found - layout.names.begin()) + 1);
    }
    return fields;
}

/// Adds the layouts of the message tables of an open database, one of each shape.
void addChatLayouts(std::vector<SqliteRecovery::TableLayout> &layouts, SQLite::Database &db)
{
    try {
        SQLite::Statement names(db, "SELECT name FROM sqlite_master WHERE type = 'table'");
        while (names.executeStep())
            if (const std::string name = names.getColumn(0).getString(); WxMsgDbTeam::MSGDBS::isChatTable(name)) {
                SqliteRecovery::TableLayout layout = SqliteRecovery::columnLayout(db.getHandle(), name);
                layout.shape.fieldsOfEveryRow = fieldsOfEveryMessageRow(layout);
                addLayout(layouts, std::move(layout));
            }
    } catch (const SQLite::Exception &) {
        // A database whose schema does not read tells no shape.
    }
}

/// The layout of a message table as the app defines it. A table written before the app added its last columns keeps
/// rows without them, which hold those that every message table has.
SqliteRecovery::TableLayout appChatLayout()
{
    SqliteRecovery::TableLayout layout = SqliteRecovery::definedLayout(appTableShape("Chat").columns);
    layout.shape.fieldsOfEveryRow = fieldsOfEveryMessageRow(layout);
    return layout;
}

/// The name under which a table whose record in the schema is lost is kept until its peer is known: none that a
/// message table has.
std::string lostTableName(std::int64_t root)
{
    return "lost_" + std::to_string(root);
}

/// The root of a tree taken as a lost message table, the layout it was taken with, and whether a row of it has that
/// layout's whole shape and a message's time.
struct LostRoot {
    std::int64_t root = 0;
    size_t layout = 0;
    bool wholeRow = true;
};

/// Whether a row of the tree has the whole shape of the layout it was taken with, rather than that of an older or a
/// newer version of its table alone.
bool holdsAWholeRow(const SqliteRecovery::UnnamedTree &tree, const std::vector<SqliteRecovery::TableLayout> &layouts)
{
    const SqliteRecovery::RecordShape &shape = layouts[static_cast<size_t>(tree.shape)].shape;
    return std::ranges::any_of(tree.records,
                               [&](const SqliteRecovery::TableRecord &record) { return shape.fits(record); });
}

/// The earliest time, in seconds since 1970, that a message's CreateTime gives: the app came long after it.
constexpr std::int64_t earliestMessageTime = 946684800; // 2000-01-01

/// Whether a row of the tree was written at a time that a message can have: rows of the very shape of a message table
/// whose times are none may be those of another table of the app's, never a conversation's.
bool holdsAMessageTime(const SqliteRecovery::UnnamedTree &tree, const SqliteRecovery::TableLayout &layout)
{
    const int field = layout.fieldOf("CreateTime");
    return field < 0 || std::ranges::any_of(tree.records, [&](const SqliteRecovery::TableRecord &record) {
               const size_t at = static_cast<size_t>(field);
               return at >= record.values.size() || record.values[at].kind != SqliteRecovery::Integer ||
                      record.values[at].integer >= earliestMessageTime;
           });
}

/// Whether a row of a tree of another shape than any message table's holds a field that may be a message's time, in
/// whatever column its version keeps it, among at least as many fields as every version's table has columns: rows
/// without one are no message table's of any version.
bool holdsAnyMessageTime(const SqliteRecovery::UnnamedTree &tree)
{
    return std::ranges::any_of(tree.records, [](const SqliteRecovery::TableRecord &record) {
        return record.values.size() >= std::size(columnsOfEveryMessageTable) &&
               std::ranges::any_of(record.values, [](const SqliteRecovery::RecordValue &value) {
                   return value.kind == SqliteRecovery::Integer && value.integer >= earliestMessageTime;
               });
    });
}

/// The stretches of rowids of the trees of another shape whose rows may be those of a message table of another
/// version.
std::vector<SqliteRecovery::KeyRange> keysOfOtherVersions(const std::vector<SqliteRecovery::UnnamedTree> &unfit)
{
    std::vector<SqliteRecovery::KeyRange> keys;
    for (const SqliteRecovery::UnnamedTree &tree : unfit)
        if (holdsAnyMessageTime(tree)) {
            const auto [lowest, highest] = std::ranges::minmax(tree.records, {}, &SqliteRecovery::TableRecord::rowid);
            keys.push_back({lowest.rowid, highest.rowid});
        }
    return keys;
}

/// Copies into `copy` the trees of a file's pages that no record of its schema names and whose rows have the shape of
/// one of the layouts, each under its `lostTableName`, and gives their roots.
/// False when a tree of rows left over may be a message table of another shape, or the pages do not read; `unfitKeys`
/// receives the stretch of rowids of each such tree.
bool copyLostTables(const SqliteRecovery::Database &pages, SQLite::Database &copy,
                    const std::vector<SqliteRecovery::TableLayout> &layouts, std::vector<LostRoot> &roots,
                    std::vector<SqliteRecovery::KeyRange> &unfitKeys)
{
    std::vector<SqliteRecovery::RecordShape> shapes;
    for (const SqliteRecovery::TableLayout &layout : layouts)
        shapes.push_back(layout.shape);
    bool onlyMessageTables = false;
    std::vector<SqliteRecovery::UnnamedTree> unfit;
    const std::vector<SqliteRecovery::UnnamedTree> trees =
        SqliteRecovery::unnamedTrees(pages, shapes, onlyMessageTables, &unfit);
    unfitKeys = keysOfOtherVersions(unfit);
    std::vector<std::string> named;
    SQLite::Statement names(copy, "SELECT name FROM sqlite_master WHERE type = 'table'");
    while (names.executeStep())
        if (std::string name = names.getColumn(0).getString(); WxMsgDbTeam::MSGDBS::isChatTable(name))
            named.push_back(std::move(name));
    // Rows that a table the schema names holds already are that table's, from leaves below a damaged page of its own.
    const auto heldByANamedTable = [&](const std::string &lost) {
        return std::ranges::any_of(named, [&](const std::string &name) {
            try {
                return copy.execAndGet("SELECT NOT EXISTS (SELECT * FROM " + quotedIdentifier(lost) +
                                       " EXCEPT SELECT * FROM " + quotedIdentifier(name) + ")")
                           .getInt() == 1;
            } catch (const SQLite::Exception &) {
                return false; // of other columns
            }
        });
    };
    for (const SqliteRecovery::UnnamedTree &tree : trees) {
        const std::string lost = lostTableName(tree.root);
        KeyedRowWalk::copyTable(copy, lost, layouts[static_cast<size_t>(tree.shape)], tree.records,
                                [](const SqliteRecovery::TableRecord &) { return true; });
        if (heldByANamedTable(lost))
            copy.exec("DROP TABLE " + quotedIdentifier(lost));
        else
            roots.push_back(
                {tree.root, static_cast<size_t>(tree.shape),
                 holdsAWholeRow(tree, layouts) && holdsAMessageTime(tree, layouts[static_cast<size_t>(tree.shape)])});
    }
    // Trees of rows of another shape that may be no message table's leave the listing whole.
    return onlyMessageTables || (!unfit.empty() && unfitKeys.empty());
}

/// The rows of `table` over the IDs from `lowest` to `highest` in the order of their IDs, each as the values of the
/// columns `names`, types kept.
std::vector<std::string> rowsOver(SQLite::Database &db, const std::string &table, const std::vector<std::string> &names,
                                  std::int64_t lowest, std::int64_t highest)
{
    std::string fields;
    for (const std::string &name : names)
        fields += (fields.empty() ? "quote(" : " || ',' || quote(") + quotedIdentifier(name) + ")";
    SQLite::Statement rows(db, "SELECT " + fields + " FROM " + quotedIdentifier(table) +
                                   " WHERE rowid BETWEEN ? AND ? ORDER BY rowid");
    rows.bind(1, lowest);
    rows.bind(2, highest);
    std::vector<std::string> held;
    while (rows.executeStep())
        held.push_back(rows.getColumn(0).getString());
    return held;
}

/// Whether the other tables of a damaged database's pages hold rows right below and right above the IDs of one of its
/// lost trees, within as many IDs as that spans: a leaf of the database's own stretch, not one copied in from the
/// stretch of another database, whatever copy of it another database holds.
bool liesAmongRowsOfItsDatabase(SQLite::Database &db, const std::string &lost, std::int64_t lowest,
                                std::int64_t highest)
{
    const std::int64_t width = highest - lowest + 1;
    std::vector<std::string> others;
    SQLite::Statement names(db, "SELECT name FROM sqlite_master WHERE type = 'table'");
    while (names.executeStep())
        if (std::string name = names.getColumn(0).getString(); name != lost)
            others.push_back(std::move(name));
    const auto held = [&](std::int64_t from, std::int64_t to) {
        return std::ranges::any_of(others, [&](const std::string &name) {
            SQLite::Statement any(db,
                                  "SELECT 1 FROM " + quotedIdentifier(name) + " WHERE rowid BETWEEN ? AND ? LIMIT 1");
            any.bind(1, from);
            any.bind(2, to);
            return any.executeStep();
        });
    };
    return held(lowest - width, lowest - 1) && held(highest + 1, highest + width);
}

/// Whether every row of a lost tree is one that a database of `table` for which `elsewhere` holds, holds over the same
/// IDs, field for field, as many as there: a leaf of that table copied over a page of this database, whose rows are
/// that one's. A leaf that lies among this database's own rows is its own, and the other database's the copy.
bool heldAlikeElsewhere(SQLite::Database &lostIn, const std::string &lost, const std::vector<std::string> &names,
                        const std::string &name, const WxChatTable &table,
                        const std::function<bool(const WxMsgRange &)> &elsewhere)
{
    try {
        SQLite::Statement bounds(lostIn, "SELECT MIN(rowid), MAX(rowid) FROM " + quotedIdentifier(lost));
        if (names.empty() || !bounds.executeStep() || bounds.getColumn(0).isNull())
            return false;
        const std::int64_t lowest = bounds.getColumn(0).getInt64();
        const std::int64_t highest = bounds.getColumn(1).getInt64();
        const std::vector<std::string> rows = rowsOver(lostIn, lost, names, lowest, highest);
        // Whether it lies among its database's own rows is asked only of a tree that another database holds alike:
        // it looks at every table of the database.
        return std::ranges::any_of(table.ranges,
                                   [&](const WxMsgRange &range) {
                                       return elsewhere(range) && range.minId <= highest && range.maxId >= lowest &&
                                              rowsOver(range.db->database(), name, names, lowest, highest) == rows;
                                   }) &&
               !liesAmongRowsOfItsDatabase(lostIn, lost, lowest, highest);
    } catch (const SQLite::Exception &) {
        return false;
    }
}

/// What the messages of a file's rows past the files its range spans tell, as `peerHashOf` finds their peer.
OwnRowsByContent ownRowsByContent(const WxMsgDbTeam::MSGDBS::PeerHashOf &peerHashOf)
{
    return [&peerHashOf](SqliteDb &db, const std::string &table, WxIdStretch own, WxIdStretch past) -> PastRows {
        const std::set<std::string> peer{table.substr(chatTablePrefix.size())};
        const auto isPeers = [&](const std::vector<WxIdStretch> &stretches) -> std::optional<bool> {
            try {
                if (const auto rows = messagesOfStretches(db, table, stretches))
                    return peerHashOf(*rows, table, &peer).has_value();
            } catch (const std::exception &) {
            }
            return std::nullopt;
        };
        // Only where the messages that are surely the conversation's are told as its own can the others' tell.
        if (isPeers({own}) != true)
            return PastRows::Unknown;
        if (isPeers({past}) == true)
            return PastRows::Own;
        // Rows that are not told as its own may still be where the index holds nothing against them: joined to a few
        // of the rows that surely are its own, they are told so all the same. Only a few: the index is asked of the
        // first messages alone.
        const auto ownLast = lastRowsOf(db, table, own, rowsJoinedToThosePast);
        return ownLast && isPeers({*ownLast, past}) == true ? PastRows::Untold : PastRows::NotOwn;
    };
}

/// As `heldAlikeElsewhere`, where the other databases are those but `db`.
bool heldAlikeByAnotherFile(const SqliteDb &db, SQLite::Database &lostIn, const std::string &lost,
                            const std::vector<std::string> &names, const std::string &name, const WxChatTable &table)
{
    return heldAlikeElsewhere(lostIn, lost, names, name, table,
                              [&](const WxMsgRange &range) { return range.db != &db; });
}

/// The peer of a lost tree of a database that no index entry names, where its keys tell: a conversation whose table in
/// that database was itself made of lost trees and whose rows there lie beside the tree's keys, as near as the tree's
/// own rows lie to one another (the pages between the root and the leaves of one deep tree, each of which holds a run
/// of its keys), and it the only one whose rows there leave the tree's keys free: every other conversation's table of
/// the database holds rows among them, so that the tree is none of theirs. None where no one such conversation is
/// found.
std::optional<std::string>
peerWhoseKeysTheTreeContinues(SqliteDb &db, const std::string &lost, const std::map<std::string, WxChatTable> &tables,
                              const std::set<std::pair<const SqliteDb *, std::string>> &madeOfLostTables)
{
    SQLite::Statement keys(db.database(),
                           "SELECT MIN(MesLocalID), MAX(MesLocalID), MAX(step) FROM (SELECT MesLocalID, MesLocalID - "
                           "LAG(MesLocalID) OVER (ORDER BY MesLocalID) AS step FROM " +
                               quotedIdentifier(lost) + ")");
    if (!keys.executeStep() || keys.getColumn(0).isNull())
        return std::nullopt;
    const std::int64_t lowest = keys.getColumn(0).getInt64();
    const std::int64_t highest = keys.getColumn(1).getInt64();
    const std::int64_t step = keys.getColumn(2).isNull() ? 1 : keys.getColumn(2).getInt64();
    std::optional<std::string> continued;
    for (const auto &[name, table] : tables) {
        if (!db.tableExists(name))
            continue;
        SQLite::Statement around(db.database(), "SELECT EXISTS (SELECT 1 FROM " + quotedIdentifier(name) +
                                                    " WHERE MesLocalID BETWEEN ?1 AND ?2), (SELECT MAX(MesLocalID) "
                                                    "FROM " +
                                                    quotedIdentifier(name) +
                                                    " WHERE MesLocalID < ?1), (SELECT "
                                                    "MIN(MesLocalID) FROM " +
                                                    quotedIdentifier(name) + " WHERE MesLocalID > ?2)");
        around.bind(1, lowest);
        around.bind(2, highest);
        if (!around.executeStep() || around.getColumn(0).getInt() != 0)
            continue;
        const bool beside = (!around.getColumn(1).isNull() && lowest - around.getColumn(1).getInt64() <= step) ||
                            (!around.getColumn(2).isNull() && around.getColumn(2).getInt64() - highest <= step);
        if (!beside || !madeOfLostTables.contains({&db, name}) || continued)
            return std::nullopt;
        continued = name.substr(chatTablePrefix.size());
    }
    return continued;
}

} // namespace

namespace WxMsgDbTeam {

bool MSGDBS::isChatTable(const std::string &name)
{
    return name.size() == chatTableNameLength && name.starts_with(chatTablePrefix);
}

MSGDBS::MSGDBS() = default;
MSGDBS::~MSGDBS() = default;

void MSGDBS::load(const std::string &documentsPrefix, const PathResolver &resolve)
{
    for (const std::string &name : messageDatabaseNames())
        addDb(resolve(documentsPrefix + name));
    // Where a file's schema kept the record of none of its message tables, the others' tell their shape.
    if (!m_unshapedFiles.empty()) {
        std::vector<SqliteRecovery::TableLayout> layouts;
        for (const std::unique_ptr<SqliteDb> &db : m_dbs)
            addChatLayouts(layouts, db->database());
        // Where no file's schema tells it, as where the account has but the one database, the tables have the columns
        // the app gives them: a tree of rows of another shape is not taken.
        if (layouts.empty())
            layouts.push_back(appChatLayout());
        for (const auto &[db, path] : m_unshapedFiles) {
            SqliteRecovery::Database pages;
            if (!pages.readWholeSqliteFile(path) || layouts.empty())
                m_listingLost = true;
            else
                takeLostTables(*db, pages, path, layouts);
        }
        m_unshapedFiles.clear();
    }
    doubtLostEnds();
    // A range that spans other files cuts a doubt below a later file's lost first leaf only past its rows there; a
    // table settled again once the index is at hand starts from its doubt as it stood before the ranges cut it.
    std::vector<std::vector<WxIdStretch>> uncut;
    uncut.reserve(m_tables.size());
    for (auto &[name, table] : m_tables) {
        uncut.push_back(table.doubtful);
        table.endStretchesAtNextRange(table.doubtful, [](const WxMsgRange &) { return true; });
    }
    for (ChatFile &file : m_files)
        for (auto &[name, unread] : file.doubtOfUnread)
            m_tables[name].endStretchesAtNextRange(unread.stretches, [](const WxMsgRange &) { return true; });
    noteTwinnedLeaves();
    // The ranges of a table that holds a copied leaf are trimmed once it is settled: the copy's IDs may reach into the
    // range of another file.
    auto doubtBeforeTheCut = uncut.begin();
    for (auto &[name, table] : m_tables) {
        std::vector<WxIdStretch> &doubtful = *doubtBeforeTheCut++;
        if (std::ranges::any_of(m_twinned, [&](const TwinnedTable &twinned) { return twinned.table == name; })) {
            // So does one that holds a copied leaf, once it is settled.
            m_twinnedDoubtBeforeTheCut[name] = {std::move(doubtful), table.doubtful};
        } else {
            // Whose the rows past other files' ranges are, their messages tell better than their IDs do, once the
            // index is at hand: such a table is settled again then.
            std::vector<WxMsgRange> before;
            if (settleRanges(table, {}, &before))
                m_spanning.push_back({name, std::move(before), std::move(doubtful)});
        }
    }
}

void MSGDBS::doubtLostEnds()
{
    for (const LostEnd &lost : m_lostEnds) {
        WxChatTable &table = m_tables[lost.table];
        const auto ofAnotherFile = [&](const WxMsgRange &range) { return range.db != lost.db; };
        if (lost.start) {
            if (rowsBeforeMayBeLost(table, ofAnotherFile, lost.ids.second + 1, lost.widestStep))
                table.doubtful.push_back(lost.ids);
            continue;
        }
        if (rowsPastMayBeLost(table, ofAnotherFile, lost.ids.first - 1, lost.widestStep, lost.endMayBeLost))
            table.doubtful.push_back(lost.ids);
    }
    m_lostEnds.clear();
}

void MSGDBS::settleSpanningRanges(const PeerHashOf &peerHashOf)
{
    const OwnRowsByContent byContent = ownRowsByContent(peerHashOf);
    for (SpanningTable &spanning : m_spanning) {
        WxChatTable &table = m_tables[spanning.name];
        table.ranges = std::move(spanning.ranges);
        table.doubtful = std::move(spanning.doubtful);
        settleRanges(table, byContent);
    }
    m_spanning.clear();
}

void MSGDBS::addDb(const std::string &storedPath)
{
    if (storedPath.empty() || !fileExists(storedPath))
        return;
    auto db = std::make_unique<SqliteDb>();
    SqliteRecovery::Database pages;
    bool lostTrees = false;
    if (!openChatDatabase(*db, storedPath)) {
        // A damaged database, or one whose schema lists a table's root outside its pages, may have held a stretch of
        // any conversation: none of them can tell its index entries from deleted messages there.
        if (!countUnopenedChatDatabase(storedPath))
            return;
        // The message tables whose records in the schema still read are taken from the file's pages. Where those
        // records name every tree of the file and each of their message tables was taken, none is missing. The trees
        // that no record names are message tables too when their rows have the shape of the others: each is taken,
        // and named once its peer is known.
        auto copy = KeyedRowWalk::tablesFromPages(storedPath, isChatTable);
        const bool read = pages.readWholeSqliteFile(storedPath);
        if (!read || !takesEveryRecordedChatTable(pages, copy.get()))
            m_listingLost = true;
        lostTrees = read && !SqliteRecovery::schemaNamesEveryTree(pages);
        if (lostTrees && !copy)
            copy = std::make_unique<SQLite::Database>(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        if (!copy)
            return;
        db->hold(std::move(copy), storedPath);
        m_files.push_back({storedPath, nullptr, {db.get()}});
    } else {
        m_files.push_back({pagesFileOf(*db, storedPath), db.get(), {db.get()}});
    }
    SqliteDb *opened = m_dbs.emplace_back(std::move(db)).get();
    // Each of the file's many tables is checked for pages that lie against one reading of its pages.
    const SqliteRecovery::FilePagesKept kept(opened->database().getHandle());
    if (lostTrees) {
        // The tables taken from the pages have the columns that the schema records for them.
        std::vector<SqliteRecovery::TableLayout> layouts;
        addChatLayouts(layouts, opened->database());
        if (!layouts.empty())
            takeLostTables(*opened, pages, storedPath, layouts);
        else
            m_unshapedFiles.emplace_back(opened, storedPath);
    }
    try {
        SQLite::Statement names(opened->database(), "SELECT tbl_name FROM sqlite_master WHERE type='table'");
        while (names.executeStep()) {
            const std::string name = names.getColumn(0).getString();
            if (!isChatTable(name))
                continue;
            // A table that does not read is left out alone: the tables after it are still taken.
            try {
                std::vector<WxIdStretch> doubtful;
                std::int64_t keysRead = 0;
                bool endMayBeLost = false;
                std::optional<std::pair<WxIdStretch, std::int64_t>> lostEnd;
                std::optional<std::pair<WxIdStretch, std::int64_t>> lostStart;
                auto bounds = idBounds(*opened, name, doubtful, &keysRead, &endMayBeLost, &lostEnd, &lostStart);
                SqliteDb *holder = opened;
                // Keys out of order come from a page whose cells lie to SQLite's seeks: the table's own pages may give
                // more of its rows, in key order. Such a page may still hide rows, so the doubt where they lie stays.
                if (!doubtful.empty()) {
                    if (auto copy = tableFromPages(*opened, storedPath, name)) {
                        std::vector<WxIdStretch> none;
                        const std::int64_t copiedKeys =
                            copy->database()
                                .execAndGet("SELECT COUNT(*) FROM " + quotedIdentifier(name) +
                                            " WHERE MesLocalID BETWEEN " + std::to_string(WxChatTable::lowestLocalId) +
                                            " AND " + std::to_string(WxChatTable::highestLocalId))
                                .getInt64();
                        if (const auto copied = idBounds(*copy, name, none);
                            copied && none.empty() && copiedKeys > keysRead) {
                            bounds = copied;
                            holder = m_dbs.emplace_back(std::move(copy)).get();
                            m_files.back().holders.push_back(holder);
                        }
                    }
                }
                WxChatTable &table = m_tables[name];
                table.name = name;
                if (bounds)
                    table.ranges.push_back({holder, bounds->first, bounds->second});
                else
                    table.unread = true;
                if (lostEnd)
                    m_lostEnds.push_back({name, holder, lostEnd->first, lostEnd->second, endMayBeLost});
                if (lostStart)
                    m_lostEnds.push_back({name, holder, lostStart->first, lostStart->second, false, true});
                if (!bounds) {
                    m_files.back().unread.push_back(name);
                    m_files.back().doubtOfUnread[name] = {doubtful, endMayBeLost};
                }
                table.doubtful.insert(table.doubtful.end(), doubtful.begin(), doubtful.end());
            } catch (const std::exception &) {
            }
        }
    } catch (const SQLite::Exception &error) {
        // The tables found so far stay; the database stays open for them.
        if (KeyedRowWalk::isDamage(error))
            loseListing();
    } catch (const std::exception &) {
    }
}

void MSGDBS::noteTwinnedLeaves()
{
    // The message tables read from each file, and the roots of their trees there: as the open connection's schema
    // gives them, or as the records of the schema of a file that does not open do.
    std::vector<std::vector<std::string>> names(m_files.size());
    std::vector<std::unique_ptr<SqliteRecovery::Database>> pages(m_files.size());
    std::vector<SqliteRecovery::FileTrees> trees;
    std::vector<size_t> fileOfTrees;
    std::vector<std::map<std::int64_t, std::string>> tableOfRoot(m_files.size());
    std::map<std::pair<size_t, std::string>, std::vector<std::int64_t>> strays;
    std::vector<std::vector<std::string>> lostTrees(m_files.size());
    std::vector<char> treesLie(m_files.size(), 0);
    for (size_t file = 0; file < m_files.size(); ++file) {
        const ChatFile &chatFile = m_files[file];
        for (const auto &[name, table] : m_tables)
            if (std::ranges::any_of(table.ranges, [&](const WxMsgRange &range) {
                    return std::ranges::find(chatFile.holders, range.db) != chatFile.holders.end();
                }))
                names[file].push_back(name);
        if (names[file].empty() && chatFile.unread.empty())
            continue;
        auto read = std::make_unique<SqliteRecovery::Database>();
        if (!read->readWholeSqliteFile(chatFile.path))
            continue;
        std::vector<std::string> lostOrRead = names[file];
        lostOrRead.insert(lostOrRead.end(), chatFile.unread.begin(), chatFile.unread.end());
        for (const std::string &name : lostOrRead) {
            const std::int64_t root = chatFile.schema
                                          ? SqliteRecovery::rootPageOf(chatFile.schema->database().getHandle(), name)
                                          : SqliteRecovery::recordedLayout(*read, name).root;
            const bool gaveIds = std::ranges::find(names[file], name) != names[file].end();
            if (root > 0 && gaveIds)
                tableOfRoot[file].emplace(root, name);
            SqliteRecovery::LyingPages lying;
            if (chatFile.schema)
                lying = SqliteRecovery::lyingPagesOf(chatFile.schema->database().getHandle(), name);
            else if (root > 0)
                lying.keys = SqliteRecovery::lyingKeys(*read, root, &lying.lost, &lying.strays);
            // A tree whose root is no table page of the format, or one of whose pages lies, is lost in part.
            if (root > 0 && (!lying.lost.empty() || !read->isTablePage(root)))
                lostTrees[file].push_back(name);
            treesLie[file] = treesLie[file] || !lying.keys.empty();
            if (!lying.strays.empty() && gaveIds)
                strays[{file, name}] = std::move(lying.strays);
        }
        if (names[file].empty()) {
            pages[file] = std::move(read);
            continue;
        }
        SqliteRecovery::FileTrees &fileTrees = trees.emplace_back();
        fileTrees.pages = read.get();
        for (const auto &[root, name] : tableOfRoot[file])
            fileTrees.roots.push_back(root);
        if (chatFile.schema)
            addLeavesOfALostTree(*read, names[file], lostTrees[file], fileTrees, tableOfRoot[file]);
        fileOfTrees.push_back(file);
        pages[file] = std::move(read);
    }
    std::map<std::pair<size_t, std::string>, std::set<std::int64_t>> noted;
    std::map<std::pair<size_t, std::string>, std::vector<std::int64_t>> shared;
    const auto note = [&](size_t file, const std::string &name, const std::vector<std::int64_t> &leaves,
                          std::set<std::string> &peers) {
        noted[{file, name}].insert(leaves.begin(), leaves.end());
        peers.insert(name.substr(chatTablePrefix.size()));
    };
    // Within one file. The twins of a file that opens were found when its tables were checked.
    std::vector<std::set<std::string>> peersWithin(m_files.size());
    for (size_t file = 0; file < m_files.size(); ++file) {
        if (names[file].size() < 2 || !pages[file])
            continue;
        std::map<std::string, std::vector<std::int64_t>> twinned;
        if (m_files[file].schema) {
            twinned = SqliteRecovery::leavesTwinnedAcross(m_files[file].schema->database().getHandle(), names[file]);
        } else {
            std::vector<std::int64_t> roots;
            for (const auto &[root, name] : tableOfRoot[file])
                roots.push_back(root);
            for (auto &[root, leaves] : SqliteRecovery::leavesTwinnedAcrossTrees(
                     *pages[file], roots, SqliteRecovery::twinLeaves(*pages[file])))
                twinned.emplace(tableOfRoot[file].at(root), std::move(leaves));
        }
        for (const auto &[name, leaves] : twinned)
            note(file, name, leaves, peersWithin[file]);
        if (treesLie[file])
            noteSharedLeaves(*pages[file], tableOfRoot[file], [&](const std::string &name, const auto &leaves) {
                shared[{file, name}] = leaves;
                peersWithin[file].insert(name.substr(chatTablePrefix.size()));
            });
    }
    // Across the account's files, which share the shape of their message tables.
    std::set<std::string> peersAcross;
    if (trees.size() > 1) {
        const auto twinned = SqliteRecovery::leavesTwinnedAcrossFiles(trees);
        for (size_t each = 0; each < twinned.size(); ++each)
            for (const auto &[root, leaves] : twinned[each])
                note(fileOfTrees[each], tableOfRoot[fileOfTrees[each]].at(root), leaves, peersAcross);
    }
    // The leaves left in a file where the trees of two or more of its tables are lost, and two of them give one ID:
    // whose each is, the pages do not tell, and the leaves are settled as those tables' twins.
    for (size_t file = 0; file < m_files.size(); ++file) {
        if (lostTrees[file].size() < 2 || !pages[file])
            continue;
        for (const std::string &name : lostTrees[file]) {
            const SqliteRecovery::TableLayout layout =
                m_files[file].schema ? SqliteRecovery::schemaLayout(m_files[file].schema->database().getHandle(), name)
                                     : SqliteRecovery::recordedLayout(*pages[file], name);
            bool complete = false;
            std::vector<std::int64_t> untaken;
            (void)SqliteRecovery::tableRecords(*pages[file], layout, complete, {}, SqliteRecovery::CutRecords::Drop,
                                               nullptr, &untaken);
            if (!untaken.empty())
                note(file, name, untaken, peersWithin[file]);
        }
    }
    // A stray leaf that another tree holds too is settled as that tree's twin.
    for (const auto &[key, leaves] : strays)
        noted.try_emplace(key);
    for (const auto &[key, leaves] : shared)
        noted.try_emplace(key);
    for (auto &[key, leaves] : noted) {
        const auto &[file, name] = key;
        std::set<std::string> peers = peersWithin[file];
        if (peersAcross.contains(name.substr(chatTablePrefix.size())))
            peers.insert(peersAcross.begin(), peersAcross.end());
        std::vector<std::int64_t> strayLeaves;
        if (const auto stray = strays.find(key); stray != strays.end())
            std::ranges::copy_if(stray->second, std::back_inserter(strayLeaves),
                                 [&](std::int64_t leaf) { return !leaves.contains(leaf); });
        m_twinned.push_back({file,
                             name,
                             {leaves.begin(), leaves.end()},
                             std::move(peers),
                             std::move(strayLeaves),
                             std::move(shared[key])});
    }
}

void MSGDBS::settleTwinnedLeaves(const PeerHashOf &peerHashOf)
{
    using SqliteRecovery::TableRecord;
    enum class Owner { Table, Other, Unknown };
    struct Leaf {
        std::set<std::string> rows;
        Owner owner = Owner::Unknown;
        /// Whether the index or the records told whose the leaf is.
        bool told = false;
        bool stray = false;
        /// A stray leaf beside a page of the tree that does not read: its keys lie in order with nothing on that side.
        bool besideUnread = false;
        /// A leaf that the tree does not hold, left where its tree is lost: its rows are the table's where it is told
        /// so.
        std::vector<TableRecord> outsideTree;
        /// The IDs from its first row to its last, where it lies outside the tree.
        std::optional<WxIdStretch> outsideIds;
    };
    struct Settling {
        const TwinnedTable *twinned = nullptr;
        SqliteRecovery::TableLayout layout;
        std::vector<TableRecord> inTreeOrder;
        /// Those of the rows in tree order, each worked out once.
        std::vector<std::string> identities;
        std::vector<Leaf> leaves;
        /// The table's own rows of the leaf that its tree once led to where it now leads to another's leaf, told so.
        std::vector<TableRecord> inPlaceOfShared;
    };
    std::vector<Settling> settling;
    for (const TwinnedTable &twinned : m_twinned) {
        const ChatFile &file = m_files[twinned.file];
        SqliteRecovery::Database pages;
        if (!pages.readWholeSqliteFile(file.path))
            continue;
        Settling &table = settling.emplace_back();
        table.twinned = &twinned;
        table.layout = file.schema ? SqliteRecovery::schemaLayout(file.schema->database().getHandle(), twinned.table)
                                   : SqliteRecovery::recordedLayout(pages, twinned.table);
        if (table.layout.names.empty()) {
            settling.pop_back();
            continue;
        }
        bool complete = false;
        table.inTreeOrder = SqliteRecovery::tableRecords(pages, table.layout, complete);
        table.identities.reserve(table.inTreeOrder.size());
        std::unordered_map<std::string, int> timesHeld;
        for (const TableRecord &record : table.inTreeOrder)
            ++timesHeld[table.identities.emplace_back(recordIdentity(record))];
        // `whole` tells whether the page read as a leaf: one that does not gives the rows of leaves found elsewhere.
        const auto recordsOf = [&](std::int64_t page, bool &whole) {
            return SqliteRecovery::tableRecords(
                pages, page, table.layout.shape,
                table.layout.treeRoots ? *table.layout.treeRoots : std::vector<std::int64_t>{}, whole);
        };
        // The rows of a stray leaf are told by where they lie in the tree alone. One whose every row the tree holds
        // twice is a copy of another of its own leaves, whose rows are the tree's.
        for (const std::int64_t page : twinned.strays) {
            Leaf leaf{.stray = true,
                      .besideUnread = SqliteRecovery::leafBesideAnUnreadPage(pages, table.layout.root, page)};
            bool whole = false;
            const std::vector<TableRecord> records = recordsOf(page, whole);
            // A page that reads as no leaf, such as a page above the leaves overwritten, holds no rows of its own.
            if (whole)
                for (const TableRecord &record : records)
                    leaf.rows.insert(recordIdentity(record));
            // Beside such a page, at an end of the tree's rows, the order cannot tell the table's own leaf from a copy
            // of another's: the index can, where it holds the leaf's messages as the peer's.
            if (whole && leaf.besideUnread && !liesBetweenRowsOfTheTable(table.identities, leaf.rows) &&
                toldAsThePeersByTheIndex(peerHashOf, twinned.table, table.layout, records)) {
                leaf.owner = Owner::Table;
                leaf.told = true;
            }
            if (!leaf.rows.empty() && !std::ranges::all_of(leaf.rows, [&](const std::string &row) {
                    const auto held = timesHeld.find(row);
                    return held != timesHeld.end() && held->second > 1;
                }))
                table.leaves.push_back(std::move(leaf));
        }
        // The rows of each leaf, in a private table of their own, are told by their messages: a copy of a leaf reads
        // as the same rows in every tree that holds it, and each gets the same answer.
        // A row is told by its ID and its fields: the table's own leaves may hold rows of the same IDs.
        std::set<std::string> inTree(table.identities.begin(), table.identities.end());
        for (const std::int64_t page : twinned.leaves) {
            bool whole = false;
            std::vector<TableRecord> records = recordsOf(page, whole);
            std::optional<std::string> peer;
            std::unique_ptr<SqliteDb> rows;
            try {
                rows = copyOfRecords(twinned.table, table.layout, records);
                peer = peerHashOf(*rows, twinned.table, &twinned.peers);
            } catch (const std::exception &) {
            }
            Leaf &leaf = table.leaves.emplace_back();
            for (const TableRecord &record : records)
                leaf.rows.insert(recordIdentity(record));
            leaf.owner = !peer ? Owner::Unknown
                               : (std::string(chatTablePrefix) + *peer == twinned.table ? Owner::Table : Owner::Other);
            leaf.told = peer.has_value();
            if (std::ranges::none_of(leaf.rows, [&](const std::string &row) { return inTree.contains(row); })) {
                if (leaf.owner == Owner::Table && rows && copiedFromAnotherFile(*rows, twinned, table.layout.names))
                    leaf.owner = Owner::Other;
                if (!records.empty()) {
                    const auto [lowest, highest] = std::ranges::minmax(records, {}, &TableRecord::rowid);
                    leaf.outsideIds = WxIdStretch{lowest.rowid, highest.rowid};
                }
                leaf.outsideTree = std::move(records);
            }
        }
        // The leaves that another table's tree leads to too are one tree's: another's only where the index tells
        // some of them so and none the table's own. Then the leaves this tree's pointer once led to are looked for
        // among the pages that lie in no tree.
        std::vector<std::vector<TableRecord>> sharedRows;
        bool toldOwn = false;
        bool toldOther = false;
        for (const std::int64_t page : twinned.shared) {
            if (std::ranges::find(twinned.leaves, page) != twinned.leaves.end())
                continue;
            bool whole = false;
            std::vector<TableRecord> &records = sharedRows.emplace_back(recordsOf(page, whole));
            const auto owner = tableOfRowsByTheIndex(peerHashOf, twinned.table, twinned.peers, table.layout, records);
            toldOwn = toldOwn || owner == twinned.table;
            toldOther = toldOther || (owner && *owner != twinned.table);
        }
        if (toldOther && !toldOwn) {
            WxIdStretch ids{WxChatTable::highestLocalId, 0};
            for (const std::vector<TableRecord> &records : sharedRows) {
                Leaf &leaf = table.leaves.emplace_back(Leaf{.owner = Owner::Other, .told = true});
                for (const TableRecord &record : records) {
                    leaf.rows.insert(recordIdentity(record));
                    ids = {std::min(ids.first, record.rowid), std::max(ids.second, record.rowid)};
                }
            }
            table.inPlaceOfShared = ownRowsInNoTree(peerHashOf, pages, table.layout, twinned.table, twinned.peers, ids);
        }
    }
    // A leaf that one conversation's tables in two files both hold is the table's own in one of them at most: the
    // other's is a copy, which hides the rows that its page held. The tree whose it is, is told as where nothing tells.
    std::map<std::pair<std::string, std::set<std::string>>, std::set<Settling *>> heldInFiles;
    for (Settling &table : settling)
        for (const Leaf &leaf : table.leaves)
            if (leaf.owner == Owner::Table)
                heldInFiles[{table.twinned->table, leaf.rows}].insert(&table);
    for (Settling &table : settling)
        for (Leaf &leaf : table.leaves)
            if (leaf.owner == Owner::Table && heldInFiles[{table.twinned->table, leaf.rows}].size() > 1)
                leaf.owner = Owner::Unknown;
    // Rows whose peer nothing tells belong to the one tree where they lie in key order between its own rows, as a
    // tree's own page does; a copy lies there out of order. Where none or several trees have them so, to none.
    std::map<std::set<std::string>, std::vector<std::pair<Settling *, Leaf *>>> unknown;
    for (Settling &table : settling)
        for (Leaf &leaf : table.leaves)
            if (leaf.owner == Owner::Unknown)
                unknown[leaf.rows].emplace_back(&table, &leaf);
    for (auto &[rows, holders] : unknown) {
        std::vector<std::pair<Leaf *, std::int64_t>> inOrder;
        for (auto &[table, leaf] : holders) {
            leaf->owner = Owner::Other;
            // Beside a lost page, whose keys the page above may give it untruly, a leaf at an end of the tree's rows
            // lies in order on one side alone: as a copy of another account's later IDs over the last leaf, past the
            // lost one before it. One with the table's rows on both sides is in order as the table's own leaf is.
            if ((!leaf->besideUnread || liesBetweenRowsOfTheTable(table->identities, rows)) &&
                liesInKeyOrder(table->inTreeOrder, table->identities, rows))
                inOrder.emplace_back(leaf, idsMissingAround(table->inTreeOrder, table->identities, rows));
        }
        // Of one conversation's tables in several files, the copy's rows are those of the tree where they follow on
        // from its own rows with the fewest IDs missing between: the copy left out the IDs of the page it overwrote.
        if (inOrder.size() > 1 && std::ranges::all_of(holders, [&](const auto &holder) {
                return holder.first->twinned->table == holders.front().first->twinned->table;
            })) {
            std::ranges::sort(inOrder, {}, &std::pair<Leaf *, std::int64_t>::second);
            if (inOrder[0].second < inOrder[1].second)
                inOrder.resize(1);
        }
        if ((holders.size() > 1 || holders.front().second->stray) && inOrder.size() == 1)
            inOrder.front().first->owner = Owner::Table;
    }
    for (Settling &settled : settling) {
        std::set<std::string> foreign;
        std::vector<TableRecord> own;
        std::vector<WxIdStretch> untold;
        for (Leaf &leaf : settled.leaves) {
            if (leaf.owner != Owner::Table)
                foreign.insert(leaf.rows.begin(), leaf.rows.end());
            else
                std::ranges::move(leaf.outsideTree, std::back_inserter(own));
            if (leaf.owner != Owner::Table && !leaf.told && leaf.outsideIds)
                untold.push_back(*leaf.outsideIds);
        }
        const bool ownJoined = !own.empty();
        if (foreign.empty() && own.empty())
            continue;
        // The rows of the leaf a pointer once led to take the place of the other table's rows it now leads to.
        if (!settled.inPlaceOfShared.empty()) {
            std::unordered_set<std::int64_t> replaced;
            for (const TableRecord &record : settled.inPlaceOfShared)
                replaced.insert(record.rowid);
            std::erase_if(settled.inTreeOrder, [&](const TableRecord &record) {
                return replaced.contains(record.rowid) && foreign.contains(recordIdentity(record));
            });
            std::ranges::move(settled.inPlaceOfShared, std::back_inserter(own));
        }
        // The rows of the leaves left that are told to be the table's join those its tree gave, each ID once.
        std::unordered_set<std::int64_t> ids;
        for (const TableRecord &record : settled.inTreeOrder)
            ids.insert(record.rowid);
        for (TableRecord &record : own)
            if (ids.insert(record.rowid).second)
                settled.inTreeOrder.push_back(std::move(record));
        // A copied leaf is damage, whichever tree it lies in.
        countDamagedChatRead();
        const TwinnedTable &twinned = *settled.twinned;
        ChatFile &file = m_files[twinned.file];
        const auto isForeign = [&](const TableRecord &record) { return foreign.contains(recordIdentity(record)); };
        try {
            auto copy = copyOfRecords(twinned.table, settled.layout, settled.inTreeOrder,
                                      [&](const TableRecord &record) { return !isForeign(record); });
            std::vector<WxIdStretch> doubtful;
            const auto bounds = idBounds(*copy, twinned.table, doubtful);
            // The table's own rows that lay where the copy now lies are lost: its index entries there may be live.
            WxChatTable &table = m_tables[twinned.table];
            const auto ofAnotherFile = [&](const WxMsgRange &range) {
                return std::ranges::find(file.holders, range.db) == file.holders.end();
            };
            auto stretches = stretchesOfForeignRuns(settled.inTreeOrder, isForeign);
            table.endStretchesAtNextRange(stretches, ofAnotherFile);
            stretches = besideRangesWithin(stretches, table, ofAnotherFile);
            if (const auto unread = file.doubtOfUnread.find(twinned.table);
                ownJoined && bounds && unread != file.doubtOfUnread.end()) {
                const bool endMayBeLost = rowsPastMayBeLost(
                    table, ofAnotherFile, bounds->second, widestStep(*copy, twinned.table, bounds->second).value_or(1),
                    unread->second.endMayBeLost);
                replaceDoubtOfUnread(table.doubtful, unread->second.stretches, endMayBeLost, bounds->second, untold);
                // The file's range now answers for its IDs.
                std::erase(file.unread, twinned.table);
                table.unread = std::ranges::any_of(m_files, [&](const ChatFile &other) {
                    return std::ranges::find(other.unread, twinned.table) != other.unread.end();
                });
            }
            table.doubtful.insert(table.doubtful.end(), doubtful.begin(), doubtful.end());
            table.doubtful.insert(table.doubtful.end(), stretches.begin(), stretches.end());
            std::erase_if(table.ranges, [&](const WxMsgRange &range) {
                return std::ranges::find(file.holders, range.db) != file.holders.end();
            });
            SqliteDb *holder = m_dbs.emplace_back(std::move(copy)).get();
            if (bounds)
                table.ranges.push_back({holder, bounds->first, bounds->second});
        } catch (const std::exception &) {
        }
    }
    // The doubt cut at the ranges as they were loaded, the copy's IDs among them, is cut at the settled ones instead.
    for (const auto &[name, doubt] : m_twinnedDoubtBeforeTheCut)
        restoreDoubtBeforeTheCut(m_tables[name].doubtful, doubt.first, doubt.second);
    m_twinnedDoubtBeforeTheCut.clear();
    // A settled range may span other files' whole ranges, as that of a conversation moved into an earlier file does.
    for (const TwinnedTable &twinned : m_twinned)
        settleRanges(m_tables[twinned.table]);
    m_twinned.clear();
}

bool MSGDBS::copiedFromAnotherFile(SqliteDb &rows, const TwinnedTable &twinned,
                                   const std::vector<std::string> &names) const
{
    const auto table = m_tables.find(twinned.table);
    const ChatFile &file = m_files[twinned.file];
    return table != m_tables.end() &&
           heldAlikeElsewhere(rows.database(), twinned.table, names, twinned.table, table->second,
                              [&](const WxMsgRange &range) {
                                  return std::ranges::find(file.holders, range.db) == file.holders.end();
                              });
}

void MSGDBS::takeLostTables(SqliteDb &db, const SqliteRecovery::Database &pages, const std::string &path,
                            const std::vector<SqliteRecovery::TableLayout> &layouts)
{
    std::vector<LostRoot> roots;
    std::vector<SqliteRecovery::KeyRange> unfitKeys;
    // A tree of rows of another shape may be a message table of another version: its rowids are the IDs whose index
    // entries it may hold live, as for a table whose peer stays unknown.
    if (!copyLostTables(pages, db.database(), layouts, roots, unfitKeys) && unfitKeys.empty())
        m_listingLost = true;
    for (const SqliteRecovery::KeyRange &keys : unfitKeys)
        m_unknownTables.push_back({&db, {keys.lowest, keys.highest}});
    for (const LostRoot &lost : roots)
        m_lostTables.push_back({&db, lostTableName(lost.root), std::filesystem::path(path).filename().string(),
                                lost.root, layouts[lost.layout], lost.wholeRow});
}

bool MSGDBS::nameLostTables(const PeerHashOf &peerHashOf)
{
    settleSpanningRanges(peerHashOf);
    settleTwinnedLeaves(peerHashOf);
    const bool anyLost = !m_lostTables.empty();
    const OwnRowsByContent byContent = ownRowsByContent(peerHashOf);
    std::set<const SqliteDb *> copiedInto;
    std::map<std::pair<const SqliteDb *, std::string>, int> treesOf;
    const std::vector<std::optional<std::string>> peers = peersOfLostTablesByTheIndex(peerHashOf);
    for (size_t at = 0; at < m_lostTables.size(); ++at) {
        const LostTable &lost = m_lostTables[at];
        SQLite::Database &db = lost.db->database();
        std::optional<std::string> peer = peers[at];
        if (!peer)
            peer = peerContinuedByTheKeysOf(lost);
        // Rows none of which has a message table's whole shape, or a message's time, are messages only where the index
        // tells whose: another table of the app's may begin like an older or a newer version of one, or be of its very
        // shape.
        if (!peer && !lost.wholeRow)
            continue;
        const std::string name(
            std::string(chatTablePrefix) +
            (peer ? *peer : Md5("lost table " + std::to_string(lost.root) + " of " + lost.file).hexDigest()));
        try {
            if (const auto known = m_tables.find(name);
                peer && known != m_tables.end() &&
                heldAlikeByAnotherFile(*lost.db, db, lost.table, lost.layout.names, name, known->second)) {
                db.exec("DROP TABLE " + quotedIdentifier(lost.table));
                copiedInto.insert(lost.db);
                continue;
            }
            // The rows move into a table of the peer's name, made as the lost one was: a rename would read the
            // schema's thousands of other entries again each time. Two trees of one peer, where a page above the
            // leaves was lost too, make one table.
            if (!lost.db->tableExists(name)) {
                KeyedRowWalk::copyTable(db, name, lost.layout, {},
                                        [](const SqliteRecovery::TableRecord &) { return true; });
                m_madeOfLostTables.emplace(lost.db, name);
            }
            db.exec("INSERT OR IGNORE INTO " + quotedIdentifier(name) + " SELECT * FROM " +
                    quotedIdentifier(lost.table));
            db.exec("DROP TABLE " + quotedIdentifier(lost.table));
            ++treesOf[{lost.db, name}];
            std::vector<WxIdStretch> doubtful;
            const auto bounds = idBounds(*lost.db, name, doubtful);
            WxChatTable &table = m_tables[name];
            table.name = name;
            std::erase_if(table.ranges, [&](const WxMsgRange &range) { return range.db == lost.db; });
            if (bounds)
                table.ranges.push_back({lost.db, bounds->first, bounds->second});
            // Whose its rows past the files it spans are, the messages tell, as for any table.
            settleRanges(table, peer ? byContent : OwnRowsByContent{});
            if (!peer)
                noteUnknownTable(*lost.db, bounds, doubtful);
        } catch (const std::exception &) {
            m_listingLost = true;
        }
    }
    m_lostTables.clear();
    doubtPastSplitTables(copiedInto, treesOf);
    return anyLost;
}

std::vector<std::optional<std::string>> MSGDBS::peersOfLostTablesByTheIndex(const PeerHashOf &peerHashOf)
{
    // Those the index names come first, so that a tree of theirs that it does not name finds them by its keys.
    std::vector<std::optional<std::string>> peers;
    for (const LostTable &lost : m_lostTables)
        try {
            peers.push_back(peerHashOf(*lost.db, lost.table, nullptr));
        } catch (const std::exception &) {
            peers.emplace_back();
        }
    std::vector<size_t> order(m_lostTables.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::ranges::stable_partition(order, [&](size_t at) { return peers[at].has_value(); });
    std::vector<LostTable> lostTables;
    std::vector<std::optional<std::string>> ordered;
    for (const size_t at : order) {
        lostTables.push_back(std::move(m_lostTables[at]));
        ordered.push_back(std::move(peers[at]));
    }
    m_lostTables = std::move(lostTables);
    return ordered;
}

std::optional<std::string> MSGDBS::peerContinuedByTheKeysOf(const LostTable &lost) const
{
    try {
        return peerWhoseKeysTheTreeContinues(*lost.db, lost.table, m_tables, m_madeOfLostTables);
    } catch (const SQLite::Exception &) {
        return std::nullopt;
    }
}

void MSGDBS::doubtPastSplitTables(const std::set<const SqliteDb *> &copiedInto,
                                  const std::map<std::pair<const SqliteDb *, std::string>, int> &treesOf)
{
    // The page a copied leaf lies on was a leaf of a table whose tree did not read whole there: where the table's
    // root was lost, its rows past its last one there, up to its next database's, may have been on that page.
    for (const auto &[held, trees] : treesOf) {
        if (trees < 2 || !copiedInto.contains(held.first))
            continue;
        WxChatTable &table = m_tables[held.second];
        for (const WxMsgRange &range : table.ranges)
            if (range.db == held.first) {
                table.doubtful.emplace_back(std::int64_t{range.maxId} + 1, WxChatTable::highestLocalId);
                break;
            }
        settleRanges(table);
    }
}

void MSGDBS::noteUnknownTable(const SqliteDb &db, const std::optional<std::pair<std::int32_t, std::int32_t>> &bounds,
                              const std::vector<WxIdStretch> &doubtful)
{
    // The live messages of an unknown peer's table are shown under an unknown contact: the index entries of a peer
    // whose table it may be cannot then be told from deleted messages where it held them.
    if (!bounds) {
        m_listingLost = true;
        return;
    }
    WxIdStretch held{bounds->first, bounds->second};
    for (const WxIdStretch &stretch : doubtful)
        held = {std::min(held.first, stretch.first), std::max(held.second, stretch.second)};
    m_unknownTables.push_back({&db, held});
}

std::vector<WxIdStretch> MSGDBS::heldByUnknownTables(const WxChatTable *table) const
{
    std::vector<WxIdStretch> held;
    for (const auto &[db, ids] : m_unknownTables) {
        // A database holds one table of a conversation: where the conversation's own is there, the unknown one is it
        // only where a page above their leaves was lost, which splits one table into trees, each within its own IDs.
        const bool ownThere =
            table && std::ranges::any_of(table->ranges, [db](const WxMsgRange &range) { return range.db == db; });
        if (ownThere) {
            held.push_back(ids);
            continue;
        }
        // Else it may be the conversation's table there with pages of it lost, whose IDs reach up to those of its
        // other databases.
        WxIdStretch reach{INT64_MIN, INT64_MAX};
        for (const WxMsgRange &range : table ? table->ranges : std::vector<WxMsgRange>{}) {
            if (range.maxId < ids.first)
                reach.first = std::max<std::int64_t>(reach.first, std::int64_t{range.maxId} + 1);
            if (range.minId > ids.second)
                reach.second = std::min<std::int64_t>(reach.second, std::int64_t{range.minId} - 1);
        }
        held.push_back(reach);
    }
    return held;
}

bool MSGDBS::listsTable(SqliteDb &db, const std::string &name) const
{
    return db.tableExists(name) && !m_madeOfLostTables.contains({&db, name});
}

void MSGDBS::loseListing()
{
    m_listingLost = true;
    countDamagedChatRead();
}

WxChatTable *MSGDBS::table(const std::string &name)
{
    const auto found = m_tables.find(name);
    return found == m_tables.end() ? nullptr : &found->second;
}

void MSGDBS::forEachUnclaimedTable(const std::function<void(const std::string &)> &visit) const
{
    for (const auto &[name, table] : m_tables) {
        if (!table.claimed)
            visit(name.substr(chatTablePrefix.size()));
    }
}

} // namespace WxMsgDbTeam
