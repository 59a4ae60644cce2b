#pragma once

#include "recovery/wechat/fts/rv_wx_fts_msg.h"
#include "recovery/wechat/messages/wx_msg_dbs.h"
#include "recovery/wechat/records/wx_contact.h"
#include "recovery/wechat/records/wx_session.h"
#include "recovery/wechat/sessions/wx_session_record.h"

#include <SQLiteCpp/Statement.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class BackupIndex;
class SqliteDb;
class WxFtsIndex;

/// One row of the contact tables.
struct WxFriendRow {
    std::string userName;
    std::int32_t type = 0;
    std::int32_t certificationFlag = 0;
    std::string headImageBlob;
    /// The remark blob as the lower-case SQL literal of its bytes.
    std::string remarkHex;
};

/// One chat account of the backup: its own contact, its databases and its conversations.
class WxAccount
{
public:
    WxAccount(const std::string &userName, std::shared_ptr<const BackupIndex> index);
    ~WxAccount();
    WxAccount(const WxAccount &) = delete;
    WxAccount &operator=(const WxAccount &) = delete;

    /// "Documents/" + the account's MD5 + "/".
    [[nodiscard]] std::string documentsPrefix() const;
    /// The stored file of a path of the app's domain; it need not exist.
    [[nodiscard]] std::string wxBackupFilePath(const std::string &relativePath) const;
    /// The stored file of one of the account's databases, as `wxBackupFilePath` gives it. Where something other than a
    /// file stands there, such as a named pipe or a folder, what that database held is lost, and counted as damage.
    [[nodiscard]] std::string wxDatabasePath(const std::string &relativePath) const;
    /// The stored file of a path of the domain the app shares with its extensions.
    [[nodiscard]] std::string groupFilePath(const std::string &relativePath) const;

    [[nodiscard]] std::string voicePath(const std::string &chatHash, std::int32_t mesLocalId) const;
    [[nodiscard]] std::string picturePath(const std::string &chatHash, std::int32_t mesLocalId, bool full) const;
    [[nodiscard]] std::string videoPath(const std::string &chatHash, std::int32_t mesLocalId, bool thumb) const;

    /// Carves the deleted entries and users of the full-text index. Without a readable index both lists are empty.
    void recoverFtsRows();

    /// Reads the contact tables and makes every conversation, from the other sources too when the contact database
    /// cannot be read. False when there is none, when it or a part of it cannot be read, or when a later step
    /// failed: what was read stays.
    bool loadContacts();
    WxSession &addSession(const WxSession &session, bool bind);
    WxSession &addSessionFromRecord(WxSessionRecord &record);

    /// The full-text index, opened on first use; null when it cannot be.
    [[nodiscard]] WxFtsIndex *ftsIndex();

    /// The carved messages of one full-text user id, in carving order; grouped once for all conversations.
    [[nodiscard]] const std::vector<RvWxFtsMsg *> &carvedMsgsOfUser(std::int32_t usernameid);

    [[nodiscard]] bool cancelled() const { return cancel && *cancel; }

    /// The full-text user id of the peer of this MD5 whose row in the index's list of users is lost, found by its
    /// entries; nothing when none was.
    [[nodiscard]] std::optional<std::int32_t> ftsUserOfLostRow(const std::string &md5) const
    {
        const auto found = m_ftsUserOfLostRow.find(md5);
        return found == m_ftsUserOfLostRow.end() ? std::nullopt : std::optional(found->second);
    }

    WxContact self;
    std::string contactDbPath;
    std::string ftsDbPath;
    WxMsgDbTeam::MSGDBS msgDbs;
    WxSessionRecordMap *sessionRecords = nullptr;
    WxLsmRecordMap *lsmRecords = nullptr;
    std::unique_ptr<SqliteDb> ftsDb;
    std::unique_ptr<WxFtsIndex> ftsIndexCache;
    std::unique_ptr<std::vector<RvWxFtsMsg>> carvedMsgs;
    std::unique_ptr<std::vector<Fts_RvUsrId>> carvedUserIds;
    std::int32_t nameCounter = 1;
    /// Ordered, so that lists and made-up names repeat from run to run. Node-based: a session keeps its address.
    std::map<std::string, WxSession> sessions;
    const std::atomic<bool> *cancel = nullptr;
    /// Gives a contact its head picture; set by the scan. Called for the account's own contact, for conversations
    /// with messages and for the system conversations.
    std::function<void(WxContact &)> loadHeadImage;

private:
    /// The MD5 of the peer whose messages a message table holds, for a table whose record in its database's schema was
    /// lost: the one user of the full-text index, the session records and their log whose messages the table holds
    /// most of, each of the same ID, time and text, or the one peer whose index user, its row lost, was named by the
    /// peer's other tables. Nothing when none or several do.
    /// `clues` holds what tells whose messages they are, gathered at the first table and kept for the others.
    struct LostTableClues;
    /// With `among`, only a peer of those can own it, and where nothing names one, the one left when the messages of
    /// every other tell against the table's; else only one whose table the database does not list.
    std::optional<std::string> peerHashOfLostTable(SqliteDb &db, const std::string &table,
                                                   std::unique_ptr<LostTableClues> &clues,
                                                   const std::set<std::string> *among);
    void gatherLostTableClues(LostTableClues &clues);
    /// Matches each user id of the full-text index whose row in its list of users is lost to the message table whose
    /// live messages its entries are, before any conversation is bound.
    void nameLostFtsUsers();
    /// Whether the message databases or the full-text index hold any message of the account, or may have held some.
    [[nodiscard]] bool holdsMessages() const;
    /// Reads the rows of the contact tables; false when the database or a part of it does not read.
    bool readContactRows();
    void onFriendRow(SQLite::Statement &row);
    /// Makes the conversation of a contact row, unless the row is one to skip.
    void addContact(const WxFriendRow &row);
    void addSelfSession();
    void applySessionData();
    void applyLsmData();
    /// Gives the unclaimed message tables whose user name the full-text index knows a conversation under that name,
    /// when contact rows were lost to damage.
    void addSessionsOfLostContacts();
    void assignRecoveredFts();
    void addOrphanTables();

    std::shared_ptr<const BackupIndex> m_index;
    /// Whether every contact row read.
    bool m_contactsWhole = true;
    /// Set once the full-text index failed to open.
    bool m_ftsUnopened = false;
    /// `carvedMsgs` by user id, made on first use; `carvedMsgs` does not change after carving.
    std::optional<std::map<std::int32_t, std::vector<RvWxFtsMsg *>>> m_carvedMsgsByUser;
    /// The full-text user ids whose rows in the index's list of users are lost, by the MD5 of their peers.
    std::map<std::string, std::int32_t> m_ftsUserOfLostRow;
};
