#pragma once

// Damages one page of one table of a chat backup and tells which conversations and messages still show as before.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

/// The rowids of the cells of a table's leaf page of a database file's bytes; none for a page of another kind.
[[nodiscard]] std::vector<std::int64_t> rowidsOnLeafPage(const std::string &bytes, std::int64_t page, size_t pageSize);

/// The messages of each conversation of one account, by local ID, and whether each shows as deleted.
using ChatView = std::map<std::string, std::map<std::int32_t, bool>>;

/// One page of one table of one database of the account, overwritten with random bytes.
struct PageDamage {
    std::string database; ///< the file's path below the account's folder, as "DB/MM.sqlite"
    std::string table;
    std::int64_t page = 0;
    /// Pages of the table's tree above its leaves overwritten with it, which hold none of its rows.
    std::vector<std::int64_t> above = {};
};

/// What shows after a damage against what lay outside the damaged page.
struct DamageOutcome {
    int conversationsExpected = 0;
    int conversationsShown = 0;
    int messagesExpected = 0;
    int messagesShown = 0;
    /// Conversations that the whole backup did not show, such as those made up for a contact on the page.
    int conversationsAdded = 0;
    /// Conversations whose counts disagree with the messages that their pages show.
    std::vector<std::string> miscounted;
    /// Messages outside the page that are missing or changed, as "peer:id".
    std::vector<std::string> lost;
};

/// A backup of the busy account wxid_bulk, scanned once whole.
class ChatDamageProbe
{
public:
    /// Writes the account's chats into `folder`, lets `reshape` change them there, and scans them.
    ChatDamageProbe(std::string folder, int conversations, int messagesPerConversation, int deletedEvery,
                    const std::function<void(const std::string &folder)> &reshape = {});

    [[nodiscard]] const ChatView &whole() const { return m_whole; }
    /// The leaf pages of a table of one of the account's databases, ascending.
    [[nodiscard]] std::vector<std::int64_t> leafPages(const std::string &database, const std::string &table) const;
    /// The overflow pages of a table's long rows, ascending.
    [[nodiscard]] std::vector<std::int64_t> overflowPages(const std::string &database, const std::string &table) const;
    /// The path of one of the account's databases in a copy of the backup.
    [[nodiscard]] std::string storedPath(const std::string &folder, const std::string &database) const;
    /// The root page of a table of one of the account's databases.
    [[nodiscard]] std::int64_t rootPage(const std::string &database, const std::string &table) const;
    /// The tables of one of the account's databases.
    [[nodiscard]] std::vector<std::string> tables(const std::string &database) const;
    /// Copies the backup into `scratch`, damages the page there, scans the copy and compares.
    [[nodiscard]] DamageOutcome probe(const PageDamage &damage, const std::string &scratch) const;

    /// Scans a folder and gives what each conversation of wxid_bulk shows, with the time of its last live message in
    /// `lastLiveTimes`; the conversations whose counts disagree with their pages are added to `miscounted`.
    [[nodiscard]] static ChatView scan(const std::string &folder, std::vector<std::string> &miscounted,
                                       std::map<std::string, std::int64_t> &lastLiveTimes);

private:
    /// What rested on the rows of a page: single messages, or a whole conversation (its contact).
    struct Touched {
        std::map<std::string, std::set<std::int32_t>> messages;
        std::set<std::string> conversations;
    };
    [[nodiscard]] Touched touched(const PageDamage &damage) const;

    std::string m_folder;
    ChatView m_whole;
    std::map<std::string, std::int64_t> m_lastLiveTimes;
};
