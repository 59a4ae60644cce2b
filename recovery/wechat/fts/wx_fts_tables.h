#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

class WxFtsIndex;

/// One content table of the full-text index and the stretch of a user's local IDs it answers for.
struct FtsMsgTable {
    std::string name;
    std::int32_t minId = 0;
    std::int32_t maxId = 0;
    std::string userIdColumn;
    std::string createTimeColumn;
    std::string mesLocalIdColumn;
    std::string messageColumn;
};

namespace FtsXTables {

/// The full-text index tables that hold one conversation's entries, in either of the index's two layouts.
class FXTBLS
{
public:
    /// Finds the user's id and tables in the account's index. False when the index cannot be read; the tables found
    /// before stay.
    bool lookupUser(WxFtsIndex &index, const std::string &userName);

    /// Takes the user of this id, whose row in the index's list of users is lost, and the tables that hold its
    /// entries. False when the index cannot be read; the tables found before stay.
    bool adoptUser(WxFtsIndex &index, std::int32_t usernameid);
    /// The user ids that the entries of the index's content tables hold, in both layouts.
    [[nodiscard]] static std::set<std::int32_t> entryUsers(WxFtsIndex &index);
    /// Forgets the tables and the user.
    void reset();

    [[nodiscard]] bool empty() const { return m_tables.empty(); }
    [[nodiscard]] std::vector<FtsMsgTable> &tables() { return m_tables; }
    [[nodiscard]] WxFtsIndex *index() const { return m_index; }
    [[nodiscard]] std::int32_t usernameid() const { return m_usernameid; }
    void setUsernameid(std::int32_t id) { m_usernameid = id; }
    /// Whether one of the tables holds an entry of the user with this ID and time: a carved row that matches one is
    /// a stale copy of that entry.
    [[nodiscard]] bool holdsEntry(std::int32_t id, std::int64_t time);
    /// Whether one of the tables holds an entry of the user with this ID, of any time.
    [[nodiscard]] bool holdsEntry(std::int32_t id);

private:
    /// Whether one of the tables holds an entry of the user with this ID whose time `time` takes, if any.
    [[nodiscard]] bool holdsEntryOfTime(std::int32_t id, const std::optional<std::int64_t> &time);
    void loadTables(std::int64_t tableNumber);
    void loadFtsTable(std::int64_t tableNumber);
    void loadFts5Tables();

    std::vector<FtsMsgTable> m_tables;
    WxFtsIndex *m_index = nullptr;
    std::int32_t m_usernameid = -1;
};

} // namespace FtsXTables
