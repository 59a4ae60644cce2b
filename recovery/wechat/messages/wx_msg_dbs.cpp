#include "recovery/wechat/messages/wx_msg_dbs.h"

#include "common/paths.h"
#include "recovery/backup/digests.h"
#include "recovery/backup/sqlite_db.h"
#include "recovery/sqlite_recovery/table_pages.h"
#include "recovery/wechat/damaged_chat_reads.h"
#include "recovery/wechat/keyed_row_walk.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace {

constexpr std::string_view chatTablePrefix = "Chat_";
constexpr size_t chatTableNameLength = 37;
constexpr int numberedDatabases = 9;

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

/// The lowest and the highest local ID of a table, 0 and 0 when it is empty; nothing when none of its pages read. A
/// damaged first or last page does not read for the aggregate, and a key that no local ID can be, or keys out of
/// order, come from a page whose cells lie: the walk then decides by the keys that read in order, and the read counts
/// as damage. Where keys came out of order, live rows may lie unseen: those stretches go into `doubtful`.
std::optional<IdBounds> idBounds(SqliteDb &db, const std::string &table, std::vector<WxIdStretch> &doubtful,
                                 std::int64_t *keysTaken = nullptr)
{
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
    std::int64_t taken = 0;
    while (walk.next()) {
        if (order.take(walk.key(), lowest, highest)) {
            ++taken;
            if (!first)
                first = walk.key();
        }
    }
    if (keysTaken)
        *keysTaken = taken;
    order.finish(highest);
    doubtful = order.doubtful();
    // The live rows that a page whose cells lie lost may be any of its keys.
    for (const SqliteRecovery::KeyRange &keys : walk.lyingPages().lost)
        if (keys.highest >= lowest && keys.lowest <= highest)
            doubtful.emplace_back(std::max(keys.lowest, lowest), std::min(keys.highest, highest));
    if (damaged || walk.passedDamage() || !doubtful.empty())
        countDamagedChatRead();
    if (!first && walk.passedDamage())
        return std::nullopt;
    if (!first)
        return IdBounds{0, 0};
    return IdBounds{static_cast<std::int32_t>(*first), static_cast<std::int32_t>(*order.last())};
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

/// One table of an open database, read with the page parser from its root into a private database of its own. The
/// pages are those of the file that the connection reads, into which a log was replayed; `path` where it reads none of
/// its own, as a table already taken from the pages of the file there.
std::unique_ptr<SqliteDb> tableFromPages(
    SqliteDb &db, const std::string &path, const std::string &name,
    const std::function<bool(const SqliteRecovery::TableRecord &)> &keep = [](const SqliteRecovery::TableRecord &) {
        return true;
    })
{
    SqliteRecovery::Database pages;
    const SqliteRecovery::TableLayout layout = SqliteRecovery::schemaLayout(db.database().getHandle(), name);
    const char *read = sqlite3_db_filename(db.database().getHandle(), "main");
    if (layout.names.empty() || !pages.readWholeSqliteFile(read && *read ? std::string(read) : path))
        return nullptr;
    bool complete = false;
    const std::vector<SqliteRecovery::TableRecord> records = SqliteRecovery::tableRecords(pages, layout, complete);
    auto copy = std::make_unique<SQLite::Database>(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    KeyedRowWalk::copyTable(*copy, name, layout, records, keep);
    auto held = std::make_unique<SqliteDb>();
    held->hold(std::move(copy));
    return held;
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

/// Adds the layouts of the message tables of an open database, one of each shape.
void addChatLayouts(std::vector<SqliteRecovery::TableLayout> &layouts, SQLite::Database &db)
{
    try {
        SQLite::Statement names(db, "SELECT name FROM sqlite_master WHERE type = 'table'");
        while (names.executeStep())
            if (const std::string name = names.getColumn(0).getString(); WxMsgDbTeam::MSGDBS::isChatTable(name))
                addLayout(layouts, SqliteRecovery::columnLayout(db.getHandle(), name));
    } catch (const SQLite::Exception &) {
        // A database whose schema does not read tells no shape.
    }
}

/// The name under which a table whose record in the schema is lost is kept until its peer is known: none that a
/// message table has.
std::string lostTableName(std::int64_t root)
{
    return "lost_" + std::to_string(root);
}

/// Copies into `copy` the trees of a file's pages that no record of its schema names and whose rows have the shape of
/// one of the layouts, each under its `lostTableName`, and gives their roots, each with the layout it was taken with.
/// False when a tree of rows left over may be a message table of another shape.
bool copyLostTables(const SqliteRecovery::Database &pages, SQLite::Database &copy,
                    const std::vector<SqliteRecovery::TableLayout> &layouts,
                    std::vector<std::pair<std::int64_t, size_t>> &roots)
{
    std::vector<SqliteRecovery::RecordShape> shapes;
    for (const SqliteRecovery::TableLayout &layout : layouts)
        shapes.push_back(layout.shape);
    bool onlyMessageTables = false;
    const std::vector<SqliteRecovery::UnnamedTree> trees =
        SqliteRecovery::unnamedTrees(pages, shapes, onlyMessageTables);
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
            roots.emplace_back(tree.root, static_cast<size_t>(tree.shape));
    }
    return onlyMessageTables;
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
        for (const auto &[db, path] : m_unshapedFiles) {
            SqliteRecovery::Database pages;
            if (!pages.readWholeSqliteFile(path) || layouts.empty())
                m_listingLost = true;
            else
                takeLostTables(*db, pages, path, layouts);
        }
        m_unshapedFiles.clear();
    }
    for (auto &[name, table] : m_tables)
        table.trimRanges();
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
        db->hold(std::move(copy));
    }
    SqliteDb *opened = m_dbs.emplace_back(std::move(db)).get();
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
                auto bounds = idBounds(*opened, name, doubtful, &keysRead);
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
                        }
                    }
                }
                WxChatTable &table = m_tables[name];
                table.name = name;
                if (bounds)
                    table.ranges.push_back({holder, bounds->first, bounds->second});
                else
                    table.unread = true;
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
    noteTwinnedLeaves(*opened);
}

void MSGDBS::noteTwinnedLeaves(SqliteDb &db)
{
    std::vector<std::string> names;
    for (const auto &[name, table] : m_tables)
        if (std::ranges::any_of(table.ranges, [&](const WxMsgRange &range) { return range.db == &db; }))
            names.push_back(name);
    if (names.size() < 2)
        return;
    const auto twinned = SqliteRecovery::leavesTwinnedAcross(db.database().getHandle(), names);
    if (twinned.empty())
        return;
    auto peers = std::make_shared<std::set<std::string>>();
    for (const auto &[name, leaves] : twinned)
        peers->insert(name.substr(chatTablePrefix.size()));
    for (const auto &[name, leaves] : twinned)
        m_twinned.push_back({&db, name, leaves, peers});
}

void MSGDBS::settleTwinnedLeaves(const PeerHashOf &peerHashOf)
{
    for (const TwinnedTable &twinned : m_twinned) {
        SQLite::Database &db = twinned.db->database();
        const char *file = sqlite3_db_filename(db.getHandle(), "main");
        SqliteRecovery::Database pages;
        const SqliteRecovery::TableLayout layout = SqliteRecovery::schemaLayout(db.getHandle(), twinned.table);
        if (!file || !*file || layout.names.empty() || !pages.readWholeSqliteFile(file))
            continue;
        // The rows of each leaf, in a private table of their own, are told by their messages: a copy of a leaf reads
        // as the same rows in every tree that holds it, and each gets the same answer.
        // A row is told by its ID and its fields: the table's own leaves may hold rows of the same IDs.
        std::set<std::string> foreign;
        for (const std::int64_t leaf : twinned.leaves) {
            bool complete = false;
            const std::vector<SqliteRecovery::TableRecord> records = SqliteRecovery::tableRecords(
                pages, leaf, layout.shape, layout.treeRoots ? *layout.treeRoots : std::vector<std::int64_t>{},
                complete);
            std::optional<std::string> peer;
            try {
                SqliteDb rows;
                rows.hold(std::make_unique<SQLite::Database>(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE));
                KeyedRowWalk::copyTable(rows.database(), twinned.table, layout, records,
                                        [](const SqliteRecovery::TableRecord &) { return true; });
                peer = peerHashOf(rows, twinned.table, twinned.peers.get());
            } catch (const std::exception &) {
            }
            if (!peer || std::string(chatTablePrefix) + *peer != twinned.table)
                for (const SqliteRecovery::TableRecord &record : records)
                    foreign.insert(recordIdentity(record));
        }
        if (foreign.empty())
            continue;
        // Rows that a leaf of another conversation brought are damage to this one, whose own rows there are lost.
        countDamagedChatRead();
        const auto isForeign = [&](const SqliteRecovery::TableRecord &record) {
            return foreign.contains(recordIdentity(record));
        };
        try {
            auto copy = tableFromPages(*twinned.db, file, twinned.table,
                                       [&](const SqliteRecovery::TableRecord &record) { return !isForeign(record); });
            if (!copy)
                continue;
            std::vector<WxIdStretch> doubtful;
            const auto bounds = idBounds(*copy, twinned.table, doubtful);
            // The table's own rows that lay where the copy now lies are lost: its index entries there may be live.
            bool complete = false;
            const auto stretches =
                stretchesOfForeignRuns(SqliteRecovery::tableRecords(pages, layout, complete), isForeign);
            WxChatTable &table = m_tables[twinned.table];
            table.doubtful.insert(table.doubtful.end(), doubtful.begin(), doubtful.end());
            table.doubtful.insert(table.doubtful.end(), stretches.begin(), stretches.end());
            std::erase_if(table.ranges, [&](const WxMsgRange &range) { return range.db == twinned.db; });
            SqliteDb *holder = m_dbs.emplace_back(std::move(copy)).get();
            if (bounds)
                table.ranges.push_back({holder, bounds->first, bounds->second});
            table.trimRanges();
        } catch (const std::exception &) {
        }
    }
    m_twinned.clear();
}

void MSGDBS::takeLostTables(SqliteDb &db, const SqliteRecovery::Database &pages, const std::string &path,
                            const std::vector<SqliteRecovery::TableLayout> &layouts)
{
    std::vector<std::pair<std::int64_t, size_t>> roots;
    if (!copyLostTables(pages, db.database(), layouts, roots))
        m_listingLost = true;
    for (const auto &[root, layout] : roots)
        m_lostTables.push_back(
            {&db, lostTableName(root), std::filesystem::path(path).filename().string(), root, layouts[layout]});
}

bool MSGDBS::nameLostTables(const PeerHashOf &peerHashOf)
{
    settleTwinnedLeaves(peerHashOf);
    const bool anyLost = !m_lostTables.empty();
    for (const LostTable &lost : m_lostTables) {
        SQLite::Database &db = lost.db->database();
        std::optional<std::string> peer;
        try {
            peer = peerHashOf(*lost.db, lost.table, nullptr);
        } catch (const std::exception &) {
        }
        // The live messages of an unknown peer's table are shown under an unknown contact: none of the peers' index
        // entries can then be told from deleted messages where the table held them.
        if (!peer)
            m_listingLost = true;
        const std::string name(
            std::string(chatTablePrefix) +
            (peer ? *peer : Md5("lost table " + std::to_string(lost.root) + " of " + lost.file).hexDigest()));
        try {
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
            std::vector<WxIdStretch> doubtful;
            const auto bounds = idBounds(*lost.db, name, doubtful);
            WxChatTable &table = m_tables[name];
            table.name = name;
            std::erase_if(table.ranges, [&](const WxMsgRange &range) { return range.db == lost.db; });
            if (bounds)
                table.ranges.push_back({lost.db, bounds->first, bounds->second});
            table.trimRanges();
        } catch (const std::exception &) {
            m_listingLost = true;
        }
    }
    m_lostTables.clear();
    return anyLost;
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
