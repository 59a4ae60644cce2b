#include "recovery/wechat/messages/wx_msg_dbs.h"

#include "common/paths.h"
#include "recovery/backup/sqlite_db.h"
#include "recovery/wechat/damaged_chat_reads.h"
#include "recovery/wechat/keyed_row_walk.h"

#include <array>
#include <fstream>
#include <optional>

namespace {

constexpr std::string_view chatTablePrefix = "Chat_";
constexpr size_t chatTableNameLength = 37;
constexpr int numberedDatabases = 9;

/// Whether a file begins as every SQLite database does: one that does not and fails to open is no database, one
/// that does is damaged.
bool hasDatabaseHeader(const std::string &path)
{
    static constexpr std::string_view header{"SQLite format 3\0", 16};
    std::string start(header.size(), '\0');
    std::ifstream file(path, std::ios::binary);
    return file.read(start.data(), static_cast<std::streamsize>(start.size())) && start == header;
}

std::vector<std::string> messageDatabaseNames()
{
    std::vector<std::string> names{"DB/MM.sqlite", "Brand/BrandMsg.db"};
    for (int n = 1; n <= numberedDatabases; ++n)
        names.push_back("DB/message_" + std::to_string(n) + ".sqlite");
    return names;
}

/// The lowest and the highest local ID of a table, 0 and 0 when it is empty; nothing when none of its pages read. A
/// damaged first or last page does not read for the aggregate; the IDs that do read then decide.
std::optional<std::pair<std::int32_t, std::int32_t>> idBounds(SqliteDb &db, const std::string &table)
{
    try {
        SQLite::Statement bounds(db.database(),
                                 "SELECT MIN(MesLocalID), MAX(MesLocalID) FROM " + quotedIdentifier(table));
        if (bounds.executeStep())
            return std::pair{bounds.getColumn(0).getInt(), bounds.getColumn(1).getInt()};
        return std::pair{0, 0};
    } catch (const SQLite::Exception &error) {
        if (!KeyedRowWalk::isDamage(error))
            throw;
    }
    KeyedRowWalk walk(db.database(), WxChatTable::idOrderedQuery("", table), INT32_MIN, INT32_MAX);
    std::optional<std::pair<std::int32_t, std::int32_t>> bounds;
    while (walk.next()) {
        const auto id = static_cast<std::int32_t>(walk.key());
        bounds = {bounds ? bounds->first : id, id};
    }
    if (walk.passedDamage())
        countDamagedChatRead();
    if (!bounds && walk.passedDamage())
        return std::nullopt;
    return bounds.value_or(std::pair<std::int32_t, std::int32_t>{0, 0});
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
    for (auto &[name, table] : m_tables)
        table.trimRanges();
}

void MSGDBS::addDb(const std::string &storedPath)
{
    if (storedPath.empty() || !fileExists(storedPath))
        return;
    auto db = std::make_unique<SqliteDb>();
    if (!db->open(storedPath)) {
        // A damaged database, or one whose schema lists a table's root outside its pages, may have held a stretch of
        // any conversation: none of them can tell its index entries from deleted messages there.
        if (hasDatabaseHeader(storedPath))
            loseListing();
        return;
    }
    SqliteDb *opened = m_dbs.emplace_back(std::move(db)).get();
    try {
        SQLite::Statement names(opened->database(), "SELECT tbl_name FROM sqlite_master WHERE type='table'");
        while (names.executeStep()) {
            const std::string name = names.getColumn(0).getString();
            if (!isChatTable(name))
                continue;
            // A table that does not read is left out alone: the tables after it are still taken.
            try {
                const auto bounds = idBounds(*opened, name);
                WxChatTable &table = m_tables[name];
                table.name = name;
                if (bounds)
                    table.ranges.push_back({opened, bounds->first, bounds->second});
                else
                    table.unread = true;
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
