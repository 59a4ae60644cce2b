#include "tests/recovery/wechat/chat_damage_probe.h"

#include "recovery/backup/backup_index.h"
#include "recovery/backup/scan_results/recovery_info_list.h"
#include "recovery/backup/scan_results/ri_tencent_wx.h"
#include "recovery/wechat/records/wx_account_map.h"
#include "recovery/wechat/scan_wx.h"
#include "tests/recovery/wechat/folder_scan.h"
#include "tests/support/files.h"
#include "tests/support/sqlite_files.h"
#include "tools/sample_chats/sample_chats.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <random>

namespace {

constexpr std::string_view appDomain = "AppDomain-com.tencent.xin";
constexpr const char *account = "wxid_bulk";
constexpr size_t firstPageHeader = 100;
constexpr std::uint8_t tableLeaf = 0x0D;

std::uint64_t readVarint(const std::string &bytes, size_t &at)
{
    std::uint64_t value = 0;
    for (int i = 0; i < 9 && at < bytes.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(bytes[at++]);
        if (i == 8)
            return (value << 8) | byte;
        value = (value << 7) | (byte & 0x7F);
        if (!(byte & 0x80))
            break;
    }
    return value;
}

} // namespace

std::vector<std::int64_t> rowidsOnLeafPage(const std::string &bytes, std::int64_t page, size_t pageSize)
{
    const size_t start = static_cast<size_t>(page - 1) * pageSize;
    const size_t header = start + (page == 1 ? firstPageHeader : 0);
    std::vector<std::int64_t> rowids;
    if (static_cast<std::uint8_t>(bytes[header]) != tableLeaf)
        return rowids;
    const size_t cells =
        (static_cast<std::uint8_t>(bytes[header + 3]) << 8) | static_cast<std::uint8_t>(bytes[header + 4]);
    for (size_t cell = 0; cell < cells; ++cell) {
        const size_t pointer = header + 8 + 2 * cell;
        size_t at =
            start + ((static_cast<std::uint8_t>(bytes[pointer]) << 8) | static_cast<std::uint8_t>(bytes[pointer + 1]));
        readVarint(bytes, at);
        rowids.push_back(static_cast<std::int64_t>(readVarint(bytes, at)));
    }
    return rowids;
}

namespace {

std::vector<std::int64_t> rowidsOnPage(const std::string &file, std::int64_t page, size_t pageSize)
{
    return rowidsOnLeafPage(readFile(file), page, pageSize);
}

/// The rowid of the table row whose chain of overflow pages runs through a page, none for a page of another kind. The
/// page's path names the leaf and the cell there, as "/001/004+000000".
std::optional<std::int64_t> rowidOfOverflowPage(const std::string &file, std::int64_t page)
{
    SQLite::Database db(file, SQLite::OPEN_READONLY);
    SQLite::Statement path(db, "SELECT path, pgsize FROM dbstat WHERE pageno = ? AND pagetype = 'overflow'");
    path.bind(1, page);
    if (!path.executeStep())
        return std::nullopt;
    const std::string text = path.getColumn(0).getString();
    const size_t plus = text.find('+');
    const size_t slash = text.rfind('/', plus);
    if (plus == std::string::npos || slash == std::string::npos)
        return std::nullopt;
    SQLite::Statement leaf(db, "SELECT pageno FROM dbstat WHERE path = ?");
    leaf.bind(1, text.substr(0, slash + 1));
    if (!leaf.executeStep())
        return std::nullopt;
    const std::vector<std::int64_t> rowids = rowidsOnLeafPage(readFile(file), leaf.getColumn(0).getInt64(),
                                                              static_cast<size_t>(path.getColumn(1).getInt64()));
    const size_t cell = std::stoul(text.substr(slash + 1, plus - slash - 1), nullptr, 16);
    return cell < rowids.size() ? std::optional(rowids[cell]) : std::nullopt;
}

size_t pageSizeOf(const std::string &file)
{
    SQLite::Database db(file, SQLite::OPEN_READONLY);
    return static_cast<size_t>(db.execAndGet("PRAGMA page_size").getInt());
}

void overwritePage(const std::string &file, std::int64_t page, size_t pageSize)
{
    std::string bytes = readFile(file);
    std::mt19937 random(static_cast<std::uint32_t>(page));
    for (size_t i = 0; i < pageSize; ++i)
        bytes[static_cast<size_t>(page - 1) * pageSize + i] = static_cast<char>(random());
    writeFile(file, bytes);
}

} // namespace

ChatDamageProbe::ChatDamageProbe(std::string folder, int conversations, int messagesPerConversation, int deletedEvery,
                                 const std::function<void(const std::string &folder)> &reshape)
    : m_folder(std::move(folder))
{
    writeChatVolume(m_folder, conversations, messagesPerConversation, deletedEvery);
    if (reshape)
        reshape(m_folder);
    std::vector<std::string> miscounted;
    m_whole = scan(m_folder, miscounted, m_lastLiveTimes);
}

ChatView ChatDamageProbe::scan(const std::string &folder, std::vector<std::string> &miscounted,
                               std::map<std::string, std::int64_t> &lastLiveTimes)
{
    FolderScan host(folder);
    ScanWx scanner;
    scanner.setHeadImageLoader([](WxContact &) {});
    ChatView view;
    if (!scanner.run(4, &host))
        return view;
    const std::vector<char> buffer = writeScanResultBuffer(scanner.takeResults());
    RecoveryInfoList records;
    if (!readRecoveryInfoList(records, buffer.data(), buffer.size()) || records.size() != 1)
        return view;
    const std::unique_ptr<WxAccountMap> map(static_cast<RI_TencentWx &>(*records[0]).accountMap());
    WxAccount *bulk = map->find(account);
    if (!bulk)
        return view;
    for (auto &[userName, session] : bulk->sessions) {
        std::map<std::int32_t, bool> &messages = view[userName];
        lastLiveTimes[userName] = session.msgIndex.lastLiveTime;
        for (const WxMsgRun &run : session.msgIndex.runs())
            for (std::int64_t id = run.first; id <= run.last; ++id)
                messages[static_cast<std::int32_t>(id)] = run.kind != WxRunKind::Live;
        // What the pages show agrees with the counts.
        for (const int filter : {WxMsgAll, WxMsgDeletedOnly, WxMsgExistingOnly}) {
            const int count = session.msgIndex.count(filter);
            const std::vector<WxChatMsg> *page = count > 0 ? session.queryPage(filter, count, 0) : nullptr;
            if ((page ? static_cast<int>(page->size()) : 0) != count)
                miscounted.push_back(userName + " filter " + std::to_string(filter));
        }
    }
    return view;
}

std::string ChatDamageProbe::storedPath(const std::string &folder, const std::string &database) const
{
    BackupIndex index;
    index.load(CVersion("15.0"), folder);
    return index.pathOf(std::string(appDomain), "Documents/" + chatHash(account) + "/" + database);
}

std::vector<std::string> ChatDamageProbe::tables(const std::string &database) const
{
    SQLite::Database db(storedPath(m_folder, database), SQLite::OPEN_READONLY);
    SQLite::Statement names(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid");
    std::vector<std::string> found;
    while (names.executeStep())
        found.push_back(names.getColumn(0).getString());
    return found;
}

std::vector<std::int64_t> ChatDamageProbe::leafPages(const std::string &database, const std::string &table) const
{
    return pagesOf(storedPath(m_folder, database), table, "leaf");
}

std::vector<std::int64_t> ChatDamageProbe::overflowPages(const std::string &database, const std::string &table) const
{
    return pagesOf(storedPath(m_folder, database), table, "overflow");
}

std::int64_t ChatDamageProbe::rootPage(const std::string &database, const std::string &table) const
{
    SQLite::Database db(storedPath(m_folder, database), SQLite::OPEN_READONLY);
    SQLite::Statement root(db, "SELECT rootpage FROM sqlite_master WHERE name = ?");
    root.bind(1, table);
    return root.executeStep() ? root.getColumn(0).getInt64() : 0;
}

ChatDamageProbe::Touched ChatDamageProbe::touched(const PageDamage &damage) const
{
    const std::string file = storedPath(m_folder, damage.database);
    // A page above the leaves holds no row, but for a root that is the table's only leaf; an overflow page holds part
    // of the row whose chain runs through it.
    std::vector<std::int64_t> rowids = rowidsOnPage(file, damage.page, pageSizeOf(file));
    for (const std::int64_t page : damage.above)
        std::ranges::copy(rowidsOnPage(file, page, pageSizeOf(file)), std::back_inserter(rowids));
    if (const std::optional<std::int64_t> rowid = rowidOfOverflowPage(file, damage.page))
        rowids.push_back(*rowid);
    Touched result;
    // Deleted rows leave their bytes in the page's free space, whence they are carved; so may a page above the leaves,
    // which was a leaf before the tree grew.
    const size_t pageSize = pageSizeOf(file);
    const std::string bytes = readFile(file);
    std::string pages;
    for (const std::int64_t damaged : damage.above)
        pages += bytes.substr(static_cast<size_t>(damaged - 1) * pageSize, pageSize);
    pages += bytes.substr(static_cast<size_t>(damage.page - 1) * pageSize, pageSize);
    for (const auto &[peer, messages] : m_whole) {
        for (const auto &[id, deleted] : messages) {
            // A peer's name may begin another's: such a text counts for both, which only spares the check a few.
            if (deleted && pages.find("第" + std::to_string(id) + "条消息，来自" + peer) != std::string::npos)
                result.messages[peer].insert(id);
        }
    }
    std::map<std::string, std::string> peerOfTable;
    for (const auto &[peer, messages] : m_whole)
        peerOfTable["Chat_" + chatHash(peer)] = peer;
    SQLite::Database db(file, SQLite::OPEN_READONLY);
    if (damage.table.starts_with("Chat_")) {
        const std::string &peer = peerOfTable[damage.table];
        for (const std::int64_t id : rowids)
            result.messages[peer].insert(static_cast<std::int32_t>(id));
        // The last leaf of the table's tree in its file ends what the file answers for: the index entries up to the
        // next file's first message may be live messages of the page as well as deleted ones, and show as neither.
        const std::vector<std::int64_t> leaves = leafPages(damage.database, damage.table);
        // So does the first leaf begin it: the index entries from the earlier file's last message to the next leaf's
        // first row may be live messages of the page as well as deleted ones.
        if (leaves.size() > 1 && leaves.front() == damage.page && !rowids.empty()) {
            const std::int64_t first = *std::ranges::min_element(rowids);
            const std::vector<std::int64_t> after = rowidsOnPage(file, leaves[1], pageSize);
            const std::int64_t last = after.empty() ? *std::ranges::max_element(rowids) : after.front() - 1;
            std::int64_t from = 0;
            for (const auto &[id, deleted] : m_whole.at(peer))
                if (id < first && !deleted)
                    from = id;
            for (const auto &[id, deleted] : m_whole.at(peer))
                if (id > from && id <= last && deleted)
                    result.messages[peer].insert(id);
        }
        if (leaves.size() > 1 && leaves.back() == damage.page && !rowids.empty()) {
            const std::vector<std::int64_t> before = rowidsOnPage(file, leaves[leaves.size() - 2], pageSize);
            const std::int64_t from = before.empty() ? 0 : before.back();
            const std::int64_t last = *std::ranges::max_element(rowids);
            for (const auto &[id, deleted] : m_whole.at(peer)) {
                if (id > last && !deleted)
                    break;
                if (id > from && deleted)
                    result.messages[peer].insert(id);
            }
        }
    } else if (damage.table == "Friend") {
        for (const std::int64_t rowid : rowids)
            result.conversations.insert(
                db.execAndGet("SELECT userName FROM Friend WHERE rowid = " + std::to_string(rowid)).getString());
    } else if (damage.table == "fts_username_id") {
        // The users of the page are found again by their entries that are live messages: nothing rests on it.
    } else {
        for (const std::int64_t rowid : rowids) {
            SQLite::Statement row(db, "SELECT UsrName, c1MesLocalID FROM " + damage.table +
                                          " JOIN fts_username_id ON usernameid = c0usernameid WHERE docid = ?");
            row.bind(1, rowid);
            if (row.executeStep())
                result.messages[row.getColumn(0).getString()].insert(row.getColumn(1).getInt());
        }
    }
    return result;
}

DamageOutcome ChatDamageProbe::probe(const PageDamage &damage, const std::string &scratch) const
{
    for (const auto &[name, content] : folderContents(m_folder))
        writeFile(scratch + name, content);
    const Touched onPage = touched(damage);
    const std::string file = storedPath(scratch, damage.database);
    overwritePage(file, damage.page, pageSizeOf(file));
    for (const std::int64_t page : damage.above)
        overwritePage(file, page, pageSizeOf(file));

    DamageOutcome outcome;
    std::map<std::string, std::int64_t> lastLiveTimes;
    const ChatView shown = scan(scratch, outcome.miscounted, lastLiveTimes);
    for (const auto &[peer, messages] : shown)
        outcome.conversationsAdded += m_whole.contains(peer) ? 0 : 1;
    for (const auto &[peer, messages] : m_whole) {
        if (onPage.conversations.contains(peer) || peer.starts_with("wxid_unknown"))
            continue;
        ++outcome.conversationsExpected;
        const auto found = shown.find(peer);
        bool whole = found != shown.end();
        const std::set<std::int32_t> &lostIds =
            onPage.messages.contains(peer) ? onPage.messages.at(peer) : std::set<std::int32_t>{};
        for (const auto &[id, deleted] : messages) {
            if (lostIds.contains(id))
                continue;
            ++outcome.messagesExpected;
            const bool same = found != shown.end() && found->second.contains(id) && found->second.at(id) == deleted;
            if (same)
                ++outcome.messagesShown;
            else
                outcome.lost.push_back(peer + ":" + std::to_string(id));
            whole = whole && same;
        }
        // The last live message keeps its time unless it lay on the page.
        const auto lastLive =
            std::ranges::find_if(messages.rbegin(), messages.rend(), [](const auto &m) { return !m.second; });
        if (lastLive != messages.rend() && !lostIds.contains(lastLive->first) &&
            lastLiveTimes[peer] != m_lastLiveTimes.at(peer)) {
            outcome.lost.push_back(peer + ": last time");
            whole = false;
        }
        outcome.conversationsShown += whole ? 1 : 0;
    }
    return outcome;
}
