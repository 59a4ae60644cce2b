#include "recovery/wechat/records/wx_account.h"

#include "common/paths.h"
#include "recovery/backup/app_tables.h"
#include "recovery/backup/backup_catalogue.h"
#include "recovery/backup/backup_database_file.h"
#include "recovery/backup/backup_index.h"
#include "recovery/backup/digests.h"
#include "recovery/backup/sqlite_db.h"
#include "recovery/backup/stored_file.h"
#include "recovery/sqlite_recovery/database.h"
#include "recovery/sqlite_recovery/table_pages.h"
#include "recovery/wechat/damaged_chat_reads.h"
#include "recovery/wechat/fts/wx_fts_carving.h"
#include "recovery/wechat/fts/wx_fts_cursor.h"
#include "recovery/wechat/fts/wx_fts_index.h"
#include "recovery/wechat/fts/wx_fts_tables.h"
#include "recovery/wechat/keyed_row_walk.h"
#include "recovery/wechat/messages/wx_chat_table_cursor.h"
#include "recovery/wechat/records/wx_paths.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>

namespace {

constexpr const char *friendColumns =
    "certificationFlag, dbContactHeadImage, LOWER(QUOTE(dbContactRemark)) AS cr, type, userName";
constexpr std::string_view hiddenHolder = "brandsessionholder";

/// System conversations that show their built-in picture even without messages.
bool isSystemConversation(const std::string &userName)
{
    static const std::string names[] = {
        "fmessage", "newsapp", "filehelper", "masssendapp", "notification_messages", "brandsessionholder_weapp"};
    return std::ranges::find(names, userName) != std::end(names);
}

/// Where each entry of the index lies: the numbers of the content tables that a list names for a key of the entry.
using EntryTables = std::map<std::pair<std::int64_t, std::int64_t>, std::set<std::int64_t>>;

/// The content tables of one layout of the index whose records in its schema are lost, named `prefix` + number +
/// "_content": their records, found by the shape that the app gives them, go each to the tables that `where` names
/// for the record's user and, with `byId`, its local ID. Records of tables of one shape cannot be told apart by their
/// pages, as their rowids may repeat from one table to the next.
void addContentByShape(const SqliteRecovery::Database &pages, SQLite::Database &tables, const std::string &prefix,
                       const EntryTables &where, bool byId)
{
    const SqliteRecovery::TableLayout layout =
        SqliteRecovery::definedLayout(appTableShape(prefix + "0_content").columns);
    const bool fts5 = prefix.starts_with("fts5");
    const auto fieldOf = [&](const char *fts5Name, const char *olderName) {
        return static_cast<size_t>(layout.fieldOf(fts5 ? fts5Name : olderName));
    };
    const size_t userField = fieldOf("c5", "c0usernameid");
    const size_t idField = fieldOf("c2", "c1MesLocalID");
    std::set<std::int64_t> numbers;
    for (const auto &[entry, numbersOfEntry] : where)
        numbers.insert(numbersOfEntry.begin(), numbersOfEntry.end());
    std::optional<std::vector<SqliteRecovery::TableRecord>> records;
    for (const std::int64_t number : numbers) {
        const std::string name = prefix + std::to_string(number) + "_content";
        if (tables.tableExists(name))
            continue;
        if (!records)
            records = SqliteRecovery::recordsOfShape(pages, layout.shape);
        KeyedRowWalk::copyTable(tables, name, layout, *records, [&](const SqliteRecovery::TableRecord &record) {
            const auto found =
                where.find({record.values[userField].integer, byId ? record.values[idField].integer : 0});
            return found != where.end() && found->second.contains(number);
        });
    }
}

/// The rows of a query of three integers: a key of an entry in the first two, a table number in the third.
EntryTables entryTables(SQLite::Database &tables, const std::string &query)
{
    EntryTables where;
    SQLite::Statement rows(tables, query);
    while (rows.executeStep())
        where[{rows.getColumn(0).getInt64(), rows.getColumn(1).getInt64()}].insert(rows.getColumn(2).getInt64());
    return where;
}

/// Adds to the tables read from a file's pages, in a private database made where there is none yet, those that
/// `add` finds among the pages by the shape of their records. False when there is no table at all.
bool addTablesByShape(const std::string &path, std::unique_ptr<SQLite::Database> &tables,
                      const std::function<void(const SqliteRecovery::Database &, SQLite::Database &)> &add)
{
    SqliteRecovery::Database pages;
    if (!pages.readWholeSqliteFile(path))
        return tables != nullptr;
    if (!tables)
        tables = std::make_unique<SQLite::Database>(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    add(pages, *tables);
    return tables->execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'").getInt() > 0;
}

/// The tables of a full-text index whose records in its schema are lost, found by the shape that the app gives their
/// records: in each layout the table that says where the entries lie, and the content tables that it names.
void addIndexTablesByShape(const SqliteRecovery::Database &pages, SQLite::Database &tables)
{
    const struct {
        const char *list;
        const char *contentPrefix;
        const char *where;
        bool byId;
    } layouts[] = {
        {"fts_username_id", "fts_message_table_",
         "SELECT usernameid, 0, tableid FROM fts_username_id WHERE tableid BETWEEN 0 AND 9", false},
        {"fts5_rowid_index_table", "fts5_message_table_",
         "SELECT userNameId, msgLocalId, tableId - 10 FROM fts5_rowid_index_table WHERE tableId BETWEEN 10 AND 19",
         true},
    };
    for (const auto &layout : layouts) {
        KeyedRowWalk::copyTableByShape(tables, pages, layout.list, appTableShape(layout.list).columns);
        if (tables.tableExists(layout.list))
            addContentByShape(pages, tables, layout.contentPrefix, entryTables(tables, layout.where), layout.byId);
    }
}

/// The contacts of a contact database whose table's record in the schema is lost, as where the whole schema lay on a
/// damaged first page: the records of the shape that the app gives its contact tables or, where none has it, of a
/// table of only the five columns that the contact query reads. Those of the app's two contact tables, of one shape,
/// all come under "Friend", numbered anew, as their rowids repeat from one table to the other; they are read the same
/// way.
void addContactTablesByShape(const SqliteRecovery::Database &pages, SQLite::Database &tables)
{
    static const std::vector<std::string> queriedColumns = {"userName TEXT", "type INTEGER",
                                                            "certificationFlag INTEGER", "dbContactHeadImage BLOB",
                                                            "dbContactRemark BLOB"};
    if (tables.tableExists("Friend"))
        return;
    for (const std::vector<std::string> *definitions : {&appTableShape("Friend").columns, &queriedColumns}) {
        const SqliteRecovery::TableLayout layout = SqliteRecovery::definedLayout(*definitions);
        std::vector<SqliteRecovery::TableRecord> records = SqliteRecovery::recordsOfShape(pages, layout.shape);
        if (records.empty())
            continue;
        std::int64_t rowid = 0;
        for (SqliteRecovery::TableRecord &record : records)
            record.rowid = ++rowid;
        KeyedRowWalk::copyTable(tables, "Friend", layout, records,
                                [](const SqliteRecovery::TableRecord &) { return true; });
        return;
    }
}

/// Whether two texts may be those of one message: the same, or one the other after the sender's name that a chat room's
/// messages begin with ("wxid_a:\n"), which a record or an index entry may leave out.
bool sameMessageText(const std::string &a, const std::string &b)
{
    const auto withSender = [](const std::string &longer, const std::string &shorter) {
        constexpr std::string_view separator = ":\n";
        return longer.size() > shorter.size() + separator.size() && longer.ends_with(shorter) &&
               std::string_view(longer).substr(0, longer.size() - shorter.size()).ends_with(separator);
    };
    return a == b || withSender(a, b) || withSender(b, a);
}

/// A few messages say whose they are; the index is asked of those alone.
constexpr size_t askedOfTheIndex = 32;
/// The most messages of a table that are looked for in the index to find those few: a conversation may begin with
/// many messages without words, such as pictures, of which the index keeps no entry.
constexpr size_t lookedUpInTheIndex = 16 * askedOfTheIndex;

/// Tells whose some messages are, by the messages of each candidate that agree with one of them in local ID, time and
/// text: times alone do not tell conversations apart, as many hold a message of the same ID at the same second. Nor do
/// a few messages that agree: a candidate's may repeat another's word for word, so one with a message of an ID that
/// is not the message there is none whose messages they are.
class OwnerByMessages
{
public:
    /// Time and text by local ID.
    using Messages = std::map<std::int32_t, std::pair<std::int64_t, std::string>>;

    explicit OwnerByMessages(Messages messages) : m_messages(std::move(messages)) {}
    [[nodiscard]] const Messages &messages() const { return m_messages; }
    /// A message of a candidate. Where `textTells` is false the text may be words of the source's own, and only a
    /// time that differs tells against the candidate.
    void agree(const std::string &candidate, std::int32_t id, std::int64_t time, const std::string &text,
               bool textTells)
    {
        const auto message = m_messages.find(id);
        if (message == m_messages.end())
            return;
        if (message->second.first == time && message->second.second == text)
            ++m_agreeing[candidate];
        else if (message->second.first != time || (textTells && !sameMessageText(message->second.second, text)))
            m_disagreeing.insert(candidate);
        else if (!sameMessageText(message->second.second, text))
            ++m_differing[candidate];
    }
    /// A candidate known to hold another message than one of these at its ID.
    void disagree(const std::string &candidate) { m_disagreeing.insert(candidate); }
    [[nodiscard]] bool disagrees(const std::string &candidate) const { return m_disagreeing.contains(candidate); }
    /// How many of these messages agree with a candidate's.
    [[nodiscard]] int agreeing(const std::string &candidate) const
    {
        const auto found = m_agreeing.find(candidate);
        return found == m_agreeing.end() ? 0 : found->second;
    }
    /// The one candidate that `accept` takes of whose messages the most agree and none disagrees, nor more differ in
    /// their words than agree: a few messages of one ID, time and text may be another conversation's too. Nothing when
    /// none does or two tie.
    [[nodiscard]] std::optional<std::string> owner(const std::function<bool(const std::string &)> &accept = {}) const
    {
        const std::string *chosen = nullptr;
        int most = 0;
        bool tied = false;
        for (const auto &[candidate, found] : m_agreeing) {
            if (m_disagreeing.contains(candidate) || (accept && !accept(candidate)))
                continue;
            if (const auto differing = m_differing.find(candidate);
                differing != m_differing.end() && differing->second > found)
                continue;
            if (found > most) {
                most = found;
                chosen = &candidate;
                tied = false;
            } else if (found == most)
                tied = true;
        }
        if (!chosen || tied)
            return std::nullopt;
        return *chosen;
    }

private:
    Messages m_messages;
    std::map<std::string, int> m_agreeing;
    /// Messages of a candidate of the same time whose words differ, where the text does not tell against it.
    std::map<std::string, int> m_differing;
    std::set<std::string> m_disagreeing;
};

/// Lets the index entries of a user agree or disagree with a table's first messages: a user that disagrees once is
/// none whose table it is.
void agreeByTheIndex(OwnerByMessages &owner, const std::string &userName, FtsXTables::FXTBLS &tables)
{
    size_t asked = 0;
    size_t lookedUp = 0;
    for (const auto &[id, timeAndText] : owner.messages()) {
        if (asked == askedOfTheIndex || lookedUp++ == lookedUpInTheIndex || owner.disagrees(userName))
            break;
        if (!tables.holdsEntry(id))
            continue;
        ++asked;
        if (!tables.holdsEntry(id, timeAndText.first)) {
            owner.disagree(userName);
            continue;
        }
        // Of the entries of the ID and time, the one of the table's message, when there is one.
        std::optional<std::string> text;
        for (auto entry = FtsXTables::QryMsgHlp::create(tables, id, id); entry && entry->next();)
            if (entry->createTime() == timeAndText.first && (!text || *text != timeAndText.second))
                text = entry->message();
        if (text)
            owner.agree(userName, id, timeAndText.first, *text, true);
    }
}

} // namespace

WxAccount::WxAccount(const std::string &userName, std::shared_ptr<const BackupIndex> index) : m_index(std::move(index))
{
    self.type = -1;
    self.set(WxContactFlag::Owner);
    self.userName = userName;
    self.md5 = Md5(userName).hexDigest();
    self.accountMd5 = self.md5;
    self.backupIndex = m_index;
    msgDbs.load(documentsPrefix(), [this](const std::string &relative) { return wxDatabasePath(relative); });
    contactDbPath = wxDatabasePath(documentsPrefix() + "DB/WCDB_Contact.sqlite");
    ftsDbPath = wxDatabasePath(documentsPrefix() + "fts/fts_message.db");
}

WxAccount::~WxAccount()
{
    // Conversations point into the carved rows and the databases: they go first, the index before its database.
    sessions.clear();
    ftsIndexCache.reset();
}

std::string WxAccount::documentsPrefix() const
{
    return "Documents/" + self.md5 + "/";
}

std::string WxAccount::wxBackupFilePath(const std::string &relativePath) const
{
    return m_index ? m_index->pathOf(std::string(wxAppDomain), relativePath) : std::string();
}

std::string WxAccount::wxDatabasePath(const std::string &relativePath) const
{
    std::string path = wxBackupFilePath(relativePath);
    if (m_index && standsForNoStoredFile(path))
        countDamagedChatRead();
    return path;
}

std::string WxAccount::groupFilePath(const std::string &relativePath) const
{
    return m_index ? m_index->pathOf(std::string(wxGroupDomain), relativePath) : std::string();
}

std::string WxAccount::voicePath(const std::string &chatHash, std::int32_t mesLocalId) const
{
    return wxBackupFilePath(documentsPrefix() + "Audio/" + chatHash + "/" + std::to_string(mesLocalId) + ".aud");
}

std::string WxAccount::picturePath(const std::string &chatHash, std::int32_t mesLocalId, bool full) const
{
    return wxBackupFilePath(documentsPrefix() + "Img/" + chatHash + "/" + std::to_string(mesLocalId) +
                            (full ? ".pic" : ".pic_thum"));
}

std::string WxAccount::videoPath(const std::string &chatHash, std::int32_t mesLocalId, bool thumb) const
{
    return wxBackupFilePath(documentsPrefix() + "Video/" + chatHash + "/" + std::to_string(mesLocalId) +
                            (thumb ? ".video_thum" : ".mp4"));
}

WxFtsIndex *WxAccount::ftsIndex()
{
    if (!ftsIndexCache && !m_ftsUnopened) {
        auto db = std::make_unique<SqliteDb>();
        if (ftsDbPath.empty() || !openChatDatabase(*db, ftsDbPath)) {
            // Tried once for all conversations, and a damaged index is told once. Its tables whose records in the
            // schema still read are taken from its pages.
            m_ftsUnopened = true;
            if (ftsDbPath.empty() || !countUnopenedChatDatabase(ftsDbPath))
                return nullptr;
            auto copy = KeyedRowWalk::tablesFromPages(ftsDbPath, [](const std::string &) { return true; });
            if (!addTablesByShape(ftsDbPath, copy, addIndexTablesByShape))
                return nullptr;
            db->hold(std::move(copy));
        } else if (db->fileLeftEmpty()) {
            // An index that the phone left empty lists nothing, and has lost nothing.
            m_ftsUnopened = true;
            return nullptr;
        }
        ftsDb = std::move(db);
        ftsIndexCache = std::make_unique<WxFtsIndex>(*ftsDb);
    }
    return ftsIndexCache.get();
}

void WxAccount::recoverFtsRows()
{
    m_carvedMsgsByUser.reset();
    carvedMsgs = std::make_unique<std::vector<RvWxFtsMsg>>();
    carvedUserIds = std::make_unique<std::vector<Fts_RvUsrId>>();
    // A database that does not load is not carved: the carver would open it by name. Index rows deleted among the
    // log's newest changes lie in the free space of the file into which the log was replayed, the one that was read.
    SqliteRecovery::Database db;
    if (ftsDbPath.empty() || !fileExists(ftsDbPath))
        return;
    const BackupDatabaseFile file(ftsDbPath);
    if (!db.load(file.path()))
        return;
    static const std::atomic<bool> neverStopped = false;
    const std::atomic<bool> &stop = cancel ? *cancel : neverStopped;
    *carvedMsgs = carveFtsMessages(db, stop);
    *carvedUserIds = recoverFtsUsernameRows(db, stop);
}

const std::vector<RvWxFtsMsg *> &WxAccount::carvedMsgsOfUser(std::int32_t usernameid)
{
    if (!m_carvedMsgsByUser) {
        m_carvedMsgsByUser.emplace();
        if (carvedMsgs)
            for (RvWxFtsMsg &row : *carvedMsgs)
                (*m_carvedMsgsByUser)[row.usernameid].push_back(&row);
    }
    static const std::vector<RvWxFtsMsg *> none;
    const auto found = m_carvedMsgsByUser->find(usernameid);
    return found == m_carvedMsgsByUser->end() ? none : found->second;
}

/// Who may own a lost message table, found by its messages at once rather than by asking every user of the index and
/// every record of each of the account's lost tables, as the index and the records hold thousands of conversations.
struct WxAccount::LostTableClues {
    using Key = std::pair<std::int32_t, std::int64_t>;
    struct KeyHash {
        size_t operator()(const Key &key) const
        {
            return std::hash<std::int64_t>()(key.second * 1'000'003 + key.first);
        }
    };
    /// The users of the index with their tables.
    std::vector<std::pair<std::string, FtsXTables::FXTBLS>> indexUsers;
    std::multimap<std::string, size_t> indexUserNamed;
    /// The index users that hold an entry of each local ID and time, from the entries the index keeps in memory.
    std::unordered_map<Key, std::vector<size_t>, KeyHash> holders;
    /// Of each local ID and time asked for, the texts of those entries with their users, read from the index once.
    std::unordered_map<Key, std::multimap<std::string, size_t>, KeyHash> texts;
    /// The users of the session records and their log by the ID, time and text of each message of theirs.
    std::map<std::tuple<std::int32_t, std::int64_t, std::string>, std::vector<std::string>> recordUsers;
    /// The entries of the index users whose rows in its list are lost and that their peers' other tables named, by the
    /// MD5 of the peer; and those peers by the ID, time and text of each entry.
    std::map<std::string, OwnerByMessages::Messages> lostUserEntries;
    std::map<std::tuple<std::int32_t, std::int64_t, std::string>, std::vector<std::string>> lostUserPeers;
};

void WxAccount::gatherLostTableClues(LostTableClues &clues)
{
    const auto addRecord = [&](const std::string &userName, const WxSessionRecord &record) {
        if (!userName.empty())
            clues.recordUsers[{record.msg.MesLocalID, record.msg.CreateTime, record.msg.Message}].push_back(userName);
    };
    if (sessionRecords)
        for (const auto &[userName, record] : *sessionRecords)
            addRecord(userName, record);
    if (lsmRecords)
        for (const auto &[userName, records] : *lsmRecords)
            for (const auto &[id, record] : records)
                addRecord(userName, record);
    WxFtsIndex *index = ftsIndex();
    if (!index)
        return;
    for (const std::string &userName : index->userNames()) {
        FtsXTables::FXTBLS tables;
        if (!userName.empty() && tables.lookupUser(*index, userName) && !tables.empty()) {
            clues.indexUserNamed.emplace(userName, clues.indexUsers.size());
            clues.indexUsers.emplace_back(userName, std::move(tables));
        }
    }
    // A peer's table of one database may be lost with its user's row in the index: the user's entries, named by the
    // peer's tables of the other databases, then tell the lost table too.
    try {
        for (const auto &[peer, usernameid] : m_ftsUserOfLostRow) {
            FtsXTables::FXTBLS tables;
            if (!tables.adoptUser(*index, usernameid))
                continue;
            OwnerByMessages::Messages &entries = clues.lostUserEntries[peer];
            for (auto entry = FtsXTables::QryHelper::create(tables, 0, 0); entry && entry->next();)
                if (entries.try_emplace(entry->mesLocalId(), entry->createTime(), entry->message()).second)
                    clues.lostUserPeers[{entry->mesLocalId(), entry->createTime(), entry->message()}].push_back(peer);
        }
    } catch (const std::exception &) {
        // The entries read before a damaged page still say whose they are.
    }
    for (size_t user = 0; user < clues.indexUsers.size(); ++user) {
        // Within each table's stretch of IDs, as an entry is looked for; an open stretch would widen the tables'.
        for (auto entry = FtsXTables::QryMsgHlp::create(clues.indexUsers[user].second, INT32_MIN, INT32_MAX);
             entry && entry->next();) {
            std::vector<size_t> &users = clues.holders[{entry->mesLocalId(), entry->createTime()}];
            if (users.empty() || users.back() != user)
                users.push_back(user);
        }
    }
}

std::optional<std::string> WxAccount::peerHashOfLostTable(SqliteDb &db, const std::string &table,
                                                          std::unique_ptr<LostTableClues> &clues,
                                                          const std::set<std::string> *among)
{
    // The table's messages by local ID: their times and texts.
    OwnerByMessages::Messages rows;
    KeyedRowWalk read(db.database(), WxChatTable::idOrderedQuery(", CreateTime, Message", table),
                      WxChatTable::lowestLocalId, WxChatTable::highestLocalId);
    while (read.next())
        rows[static_cast<std::int32_t>(read.key())] = {read.row().getColumn(1).getInt64(),
                                                       read.row().getColumn(2).getString()};
    OwnerByMessages owner(std::move(rows));
    if (!clues) {
        auto gathered = std::make_unique<LostTableClues>();
        gatherLostTableClues(*gathered);
        clues = std::move(gathered);
    }
    // Only a user with a message of the same ID, time and text can own the table: the others are not asked. Of the
    // index, a user is asked of no message past those looked up. Each candidate is kept by the MD5 of its peer, with
    // its user name where one is known.
    std::map<std::string, std::string> candidates;
    const auto addCandidate = [&](const std::string &userName) {
        candidates.emplace(Md5(userName).hexDigest(), userName);
    };
    size_t lookedUp = 0;
    for (const auto &[id, timeAndText] : owner.messages()) {
        if (const auto found = clues->recordUsers.find({id, timeAndText.first, timeAndText.second});
            found != clues->recordUsers.end())
            std::ranges::for_each(found->second, addCandidate);
        if (const auto found = clues->lostUserPeers.find({id, timeAndText.first, timeAndText.second});
            found != clues->lostUserPeers.end())
            for (const std::string &peer : found->second)
                candidates.try_emplace(peer);
        if (lookedUp++ >= lookedUpInTheIndex)
            continue;
        const LostTableClues::Key key{id, timeAndText.first};
        const auto holders = clues->holders.find(key);
        if (holders == clues->holders.end())
            continue;
        auto texts = clues->texts.find(key);
        if (texts == clues->texts.end()) {
            // Kept only once read whole: an index that fails to give a text is asked again for the next table.
            std::multimap<std::string, size_t> read;
            for (const size_t user : holders->second)
                for (auto entry = FtsXTables::QryMsgHlp::create(clues->indexUsers[user].second, id, id);
                     entry && entry->next();)
                    if (entry->createTime() == timeAndText.first)
                        read.emplace(entry->message(), user);
            texts = clues->texts.emplace(key, std::move(read)).first;
        }
        for (auto [text, end] = texts->second.equal_range(timeAndText.second); text != end; ++text)
            addCandidate(clues->indexUsers[text->second].first);
    }
    // Among the peers given, those that no message named are asked too: their own messages of these IDs may tell
    // against the table.
    if (among)
        for (const auto &[userName, tables] : clues->indexUsers)
            if (std::string peer = Md5(userName).hexDigest(); among->contains(peer))
                candidates.emplace(std::move(peer), userName);
    for (const auto &[peer, userName] : candidates) {
        // A record may give a message that is no text in words of its own: only its time tells against the table.
        if (sessionRecords && !userName.empty())
            if (const auto record = sessionRecords->find(userName); record != sessionRecords->end())
                owner.agree(peer, record->second.msg.MesLocalID, record->second.msg.CreateTime,
                            record->second.msg.Message, false);
        if (lsmRecords && !userName.empty())
            if (const auto records = lsmRecords->find(userName); records != lsmRecords->end())
                for (const auto &[id, record] : records->second)
                    owner.agree(peer, id, record.msg.CreateTime, record.msg.Message, false);
        if (!userName.empty())
            for (auto [user, end] = clues->indexUserNamed.equal_range(userName); user != end; ++user)
                agreeByTheIndex(owner, peer, clues->indexUsers[user->second].second);
        if (const auto entries = clues->lostUserEntries.find(peer); entries != clues->lostUserEntries.end())
            for (const auto &[id, timeAndText] : owner.messages())
                if (const auto entry = entries->second.find(id); entry != entries->second.end())
                    owner.agree(peer, id, entry->second.first, entry->second.second, true);
    }
    // The one peer whose messages the table holds the most of. A peer whose table this database lists has none left
    // to lose; one whose other lost trees were named already may have more.
    const auto chosen = owner.owner([&](const std::string &peer) {
        return among ? among->contains(peer) : !msgDbs.listsTable(db, "Chat_" + peer);
    });
    if (chosen || !among || among->size() < 2)
        return chosen;
    // The rows are those of one of the peers given: where the messages of all of them but one tell against the rows,
    // of that one.
    std::optional<std::string> left;
    for (const std::string &peer : *among) {
        if (owner.disagrees(peer))
            continue;
        if (left)
            return std::nullopt;
        left = peer;
    }
    return left;
}

void WxAccount::nameLostFtsUsers()
{
    m_ftsUserOfLostRow.clear();
    WxFtsIndex *index = ftsIndex();
    if (!index)
        return;
    std::set<std::int32_t> known;
    std::set<std::string> knownPeers;
    for (const std::string &userName : index->userNames()) {
        if (const auto user = index->user(userName))
            known.insert(user->first);
        knownPeers.insert(Md5(userName).hexDigest());
    }
    // Every entry of each user id that the index holds entries of and no longer lists, and its carved rows: the first
    // ones may all be of messages deleted since, which no conversation's live messages can agree with.
    std::map<std::int32_t, OwnerByMessages::Messages> entriesOfLost;
    try {
        for (const std::int32_t usernameid : FtsXTables::FXTBLS::entryUsers(*index)) {
            if (known.contains(usernameid))
                continue;
            OwnerByMessages::Messages &entries = entriesOfLost[usernameid];
            FtsXTables::FXTBLS tables;
            if (!tables.adoptUser(*index, usernameid))
                continue;
            for (auto entry = FtsXTables::QryHelper::create(tables, 0, 0); entry && entry->next();)
                entries.try_emplace(entry->mesLocalId(), entry->createTime(), entry->message());
        }
    } catch (const std::exception &) {
        // The entries read before a damaged page still say whose they are.
    }
    if (carvedMsgs)
        for (const RvWxFtsMsg &row : *carvedMsgs)
            if (row.usernameid >= 0 && !known.contains(row.usernameid))
                entriesOfLost[row.usernameid].try_emplace(row.MesLocalID, row.CreateTime, row.Message);
    std::erase_if(entriesOfLost, [](const auto &entries) { return entries.second.empty(); });
    if (entriesOfLost.empty())
        return;
    std::vector<std::pair<std::int32_t, OwnerByMessages>> owners;
    for (auto &[usernameid, entries] : entriesOfLost)
        owners.emplace_back(usernameid, OwnerByMessages(std::move(entries)));
    // A peer can own a user id's entries only where a row of its table is one of them, of the same ID, time and text:
    // each row is looked up by those, and each user id then hears only the peers that match it, as the tables may be
    // thousands and the user ids as many.
    using Message = std::tuple<std::int32_t, std::int64_t, std::string>;
    std::map<Message, std::vector<size_t>> ownersOf;
    for (size_t owner = 0; owner < owners.size(); ++owner)
        for (const auto &[id, timeAndText] : owners[owner].second.messages())
            ownersOf[{id, timeAndText.first, timeAndText.second}].push_back(owner);
    // The rows of a table, each read once, as its conversation reads them: around a damaged page.
    const auto forEachRow = [](const WxChatTable &table, const auto &visit) {
        try {
            for (auto row = WxMsgDbTeam::QryRangeHelper::create(&table, INT32_MIN, INT32_MAX); row && row->next();)
                visit(Message{row->localId(), row->row().getColumn("CreateTime").getInt64(),
                              row->row().getColumn("Message").getString()});
        } catch (const std::exception &) {
            // The rows read before a failure that is no damage still count.
        }
    };
    // The candidates: the tables of peers that the index does not list.
    constexpr std::string_view prefix = "Chat_";
    std::vector<std::pair<std::string, std::set<size_t>>> matching;
    for (const auto &[name, table] : msgDbs.tables()) {
        if (!name.starts_with(prefix))
            continue;
        const std::string peer = name.substr(prefix.size());
        if (knownPeers.contains(peer))
            continue;
        std::set<size_t> matched;
        forEachRow(table, [&](const Message &row) {
            if (const auto found = ownersOf.find(row); found != ownersOf.end())
                matched.insert(found->second.begin(), found->second.end());
        });
        if (!matched.empty())
            matching.emplace_back(name, std::move(matched));
    }
    // Each matching table is read again for the user ids it matched, to hear every row of it that they hold.
    for (const auto &[name, matched] : matching)
        forEachRow(msgDbs.tables().at(name), [&](const Message &row) {
            const auto &[id, time, text] = row;
            for (const size_t owner : matched)
                owners[owner].second.agree(name.substr(prefix.size()), id, time, text, false);
        });
    // A peer that several user ids claim is the one's whose entries agree with the most of its rows, as where the index
    // kept some of a peer's entries under an older user id too; of two that agree with as many, neither's. A user id
    // that matches nothing stays an unknown contact.
    struct Claim {
        int agreeing = 0;
        std::int32_t usernameid = -1;
        bool tied = false;
    };
    std::map<std::string, Claim> claims;
    for (const auto &[usernameid, owner] : owners) {
        const auto peer = owner.owner();
        if (!peer)
            continue;
        Claim &claim = claims[*peer];
        const int agreeing = owner.agreeing(*peer);
        if (agreeing > claim.agreeing)
            claim = {agreeing, usernameid, false};
        else if (agreeing == claim.agreeing)
            claim.tied = true;
    }
    for (const auto &[peer, claim] : claims)
        if (!claim.tied)
            m_ftsUserOfLostRow[peer] = claim.usernameid;
}

bool WxAccount::loadContacts()
{
    // The contact database only names the conversations. Without it, an account whose message tables or index hold
    // messages still shows them under contacts it cannot name, and has lost their names; one without any has none of
    // its own. One that fails, whole or in part, keeps the rows read before the failure, and every later step still
    // runs: the other sources must show.
    const bool contactsKept = !contactDbPath.empty() && fileExists(contactDbPath);
    if (!contactsKept && !holdsMessages())
        return false;
    // Before any conversation takes its table. The index users whose rows are lost are named by the tables that the
    // schemas list, then help to name the tables whose records are lost, and are named again with those.
    nameLostFtsUsers();
    std::unique_ptr<LostTableClues> clues;
    if (msgDbs.nameLostTables(
            [this, &clues](SqliteDb &db, const std::string &table, const std::set<std::string> *among) {
                return peerHashOfLostTable(db, table, clues, among);
            }))
        nameLostFtsUsers();
    m_contactsWhole = contactsKept && readContactRows();
    if (!m_contactsWhole)
        countDamagedChatRead();
    for (void (WxAccount::*step)() :
         {&WxAccount::addSelfSession, &WxAccount::applySessionData, &WxAccount::applyLsmData,
          &WxAccount::addSessionsOfLostContacts, &WxAccount::assignRecoveredFts, &WxAccount::addOrphanTables}) {
        if (cancelled())
            return true;
        try {
            (this->*step)();
        } catch (const std::exception &) {
            return false;
        }
    }
    return m_contactsWhole;
}

bool WxAccount::holdsMessages() const
{
    return !msgDbs.tables().empty() || msgDbs.listingLost() || (carvedMsgs && !carvedMsgs->empty());
}

bool WxAccount::readContactRows()
{
    constexpr std::array<const char *, 2> contactTables = {"Friend", "OpenIMContact"};
    SqliteDb db;
    bool whole = true;
    if (!openChatDatabase(db, contactDbPath)) {
        // A database whose schema does not read still holds the rows of the contact tables whose records in it do.
        auto copy = KeyedRowWalk::tablesFromPages(contactDbPath, [&](const std::string &name) {
            return std::ranges::find(contactTables, name) != contactTables.end();
        });
        if (!addTablesByShape(contactDbPath, copy, addContactTablesByShape))
            return false;
        db.hold(std::move(copy));
        whole = false;
    } else if (db.fileLeftEmpty()) {
        // A contact database that the phone left empty holds no contact, and has lost none.
        return true;
    }
    for (const char *table : contactTables) {
        try {
            if (std::string_view(table) != "Friend" && !db.tableExists(table))
                continue;
            whole = KeyedRowWalk::forEachRow(db.database(), friendColumns, table,
                                             [&](SQLite::Statement &row) {
                                                 onFriendRow(row);
                                                 return !cancelled();
                                             }) &&
                    whole;
        } catch (const std::exception &) {
            whole = false;
        }
        if (cancelled())
            return true;
    }
    return whole;
}

void WxAccount::onFriendRow(SQLite::Statement &row)
{
    WxFriendRow contactRow;
    contactRow.userName = columnText(row, "userName", {});
    contactRow.type = columnInt(row, "type", 0);
    contactRow.certificationFlag = columnInt(row, "certificationFlag", 0);
    contactRow.headImageBlob = columnText(row, "dbContactHeadImage", {});
    contactRow.remarkHex = columnText(row, "cr", {});
    if (!cancelled())
        addContact(contactRow);
}

void WxAccount::addContact(const WxFriendRow &row)
{
    WxSession session;
    if (session.initFromContactRow(*this, row))
        addSession(session, true);
}

WxSession &WxAccount::addSession(const WxSession &session, bool bind)
{
    const auto [stored, inserted] = sessions.try_emplace(session.contact.userName, session);
    WxSession &added = stored->second;
    if (!inserted)
        return added;
    added.owner = this;
    added.contact.accountMd5 = self.md5;
    added.contact.backupIndex = m_index;
    // A cancelled scan still points the index at its conversation, unresolved: the step that asked for the session
    // goes on to place records on it.
    added.msgIndex.bind(added, bind && !cancelled());
    if (cancelled())
        return added;
    // A contact that is no friend and yet has messages is one the owner deleted.
    if (added.contact.has(WxContactFlag::SilentStranger) && added.msgIndex.count(WxMsgAll) != 0) {
        added.contact.clear(WxContactFlag::SilentStranger);
        const bool wasDeleted = added.contact.has(WxContactFlag::Deleted);
        added.classify();
        if (!wasDeleted && added.contact.has(WxContactFlag::Deleted))
            added.msgIndex.markContactDeleted();
    }
    if (loadHeadImage && (added.msgIndex.count(WxMsgAll) != 0 || isSystemConversation(added.contact.userName)))
        loadHeadImage(added.contact);
    return added;
}

void WxAccount::addSelfSession()
{
    WxSession session;
    session.owner = this;
    session.contact = self;
    session.contact.set(WxContactFlag::Friend);
    addSession(session, true);
}

WxSession &WxAccount::addSessionFromRecord(WxSessionRecord &record)
{
    WxSession session;
    session.owner = this;
    session.record = &record;
    session.contact = record.contact;
    session.computeMd5();
    session.contact.setChatRoomFlag();
    session.setOfficialFlag(record.certificationFlag);
    // A record without a contact is a deleted contact's, unless its contact's row may have lain on a damaged page.
    if (m_contactsWhole)
        session.contact.set(WxContactFlag::Deleted);
    session.contact.set(WxContactFlag::FromRecord);
    session.classify();
    if (!session.contact.has(WxContactFlag::ChatRoom) && !session.contact.has(WxContactFlag::Official))
        session.contact.set(WxContactFlag::Friend);
    session.contact.clear(WxContactFlag::SilentStranger);
    return addSession(session, true);
}

void WxAccount::applySessionData()
{
    if (!sessionRecords)
        return;
    for (auto &[userName, record] : *sessionRecords) {
        if (userName == hiddenHolder)
            continue;
        const auto existing = sessions.find(userName);
        WxSession &session = existing != sessions.end() ? existing->second : addSessionFromRecord(record);
        session.record = &record;
        session.msgIndex.insertRecordRun(record);
    }
}

void WxAccount::applyLsmData()
{
    if (!lsmRecords)
        return;
    for (auto &[userName, records] : *lsmRecords) {
        if (userName == hiddenHolder || records.empty())
            continue;
        const auto existing = sessions.find(userName);
        WxSession &session =
            existing != sessions.end() ? existing->second : addSessionFromRecord(records.begin()->second);
        session.lsmRecords = &records;
        session.msgIndex.insertLsmRecords(records);
    }
}

void WxAccount::addSessionsOfLostContacts()
{
    // With every contact row read, a table that no contact claims is a deleted contact's and keeps its made-up name.
    if (m_contactsWhole)
        return;
    std::vector<std::string> names;
    if (WxFtsIndex *index = ftsIndex())
        names = index->userNames();
    if (carvedUserIds)
        for (const Fts_RvUsrId &user : *carvedUserIds)
            names.push_back(user.UsrName);
    for (const std::string &userName : names) {
        if (userName.empty() || userName == hiddenHolder || sessions.contains(userName))
            continue;
        const WxChatTable *table = msgDbs.table("Chat_" + Md5(userName).hexDigest());
        if (!table || table->claimed)
            continue;
        // The contact's row lay on a page that did not read: nothing says it was deleted, and its messages are live.
        WxSession session;
        session.owner = this;
        session.contact.userName = userName;
        session.contact.alias = QString::fromStdString(userName);
        session.computeMd5();
        session.contact.setChatRoomFlag();
        session.classify();
        if (!session.contact.has(WxContactFlag::ChatRoom) && !session.contact.has(WxContactFlag::Official))
            session.contact.set(WxContactFlag::Friend);
        session.contact.clear(WxContactFlag::SilentStranger);
        addSession(session, true);
    }
}

void WxAccount::assignRecoveredFts()
{
    if (!carvedMsgs || !carvedUserIds)
        return;
    for (Fts_RvUsrId &user : *carvedUserIds) {
        const auto existing = sessions.find(user.UsrName);
        if (existing != sessions.end()) {
            user.session = &existing->second;
            continue;
        }
        WxSession session;
        session.initDeletedContact(*this, user.UsrName, nameCounter);
        user.session = &addSession(session, false);
    }
    // A row that the conversation of its user did not take, with the text and time of a message listed there or the
    // time of an index entry of its ID, is a stale copy left by the index moving its rows. A row of a user no
    // conversation has is matched to one by its content before a contact is made up for it.
    std::map<std::int32_t, WxSession *> byUserId;
    for (auto &[name, session] : sessions)
        if (session.msgIndex.ftsTables().usernameid() >= 0)
            byUserId.emplace(session.msgIndex.ftsTables().usernameid(), &session);
    const auto staleCopy = [&](const RvWxFtsMsg &message) {
        const auto own = byUserId.find(message.usernameid);
        if (own != byUserId.end())
            return own->second->msgIndex.listsCopyOf(message) ||
                   own->second->msgIndex.ftsTables().holdsEntry(message.MesLocalID, message.CreateTime);
        return std::ranges::any_of(sessions, [&](auto &entry) { return entry.second.msgIndex.listsCopyOf(message); });
    };
    // The rows of a user whose row in the index's list is lost and whose entries named a table are that table's
    // conversation's, which takes them when it is bound, though no contact claims the table yet.
    std::set<std::int32_t> ofNamedTables;
    for (const auto &[md5, usernameid] : m_ftsUserOfLostRow)
        ofNamedTables.insert(usernameid);
    std::map<std::int32_t, std::vector<RvWxFtsMsg *>> unclaimed;
    for (RvWxFtsMsg &message : *carvedMsgs) {
        if (!message.claimed && !ofNamedTables.contains(message.usernameid) && !staleCopy(message))
            unclaimed[message.usernameid].push_back(&message);
    }
    for (auto &[usernameid, messages] : unclaimed) {
        WxSession session;
        session.initUnknownContact(*this, nameCounter);
        WxSession &added = addSession(session, false);
        for (RvWxFtsMsg *message : messages)
            added.msgIndex.insertCarvedFtsMsg(*message);
    }
}

void WxAccount::addOrphanTables()
{
    std::vector<std::string> orphans;
    msgDbs.forEachUnclaimedTable([&](const std::string &md5) { orphans.push_back(md5); });
    for (const std::string &md5 : orphans) {
        WxSession session;
        session.initUnknownContact(*this, nameCounter);
        session.contact.md5 = md5;
        // A table no contact claims is a deleted contact's only when every contact row was read.
        if (!m_contactsWhole)
            session.contact.clear(WxContactFlag::Deleted);
        addSession(session, true);
    }
}
