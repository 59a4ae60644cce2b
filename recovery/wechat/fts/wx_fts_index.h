#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class SqliteDb;
struct FtsMsgTable;

/// One entry of a full-text content table: whose message, which one, when, and where its text lies.
struct FtsEntry {
    std::int32_t user = 0;
    std::int32_t id = 0;
    std::int64_t time = 0;
    std::int64_t rowid = 0;
};

/// One row of the fts5 layout's list of entries.
struct Fts5IndexRow {
    std::int32_t user = 0;
    /// Empty when the stored table number is no number.
    std::optional<std::int64_t> tableId;
    std::int32_t msgLocalId = 0;
};

/// An account's full-text index database, read once per table. The content tables have no index on user or ID, so
/// asking them per conversation and per gap would read each table again and again; this reads each one once and
/// answers from sorted lists. Texts are fetched by row when a page needs them. Reads throw what the database layer
/// throws.
class WxFtsIndex
{
public:
    explicit WxFtsIndex(SqliteDb &db) : m_db(db) {}

    [[nodiscard]] SqliteDb &db() { return m_db; }

    /// The user id and table number of a user name, the first row of a name counting; nothing when absent.
    [[nodiscard]] std::optional<std::pair<std::int32_t, std::int64_t>> user(const std::string &userName);
    /// Every user name of the index, ascending.
    [[nodiscard]] std::vector<std::string> userNames();

    /// The column names of a table, read once for all conversations.
    [[nodiscard]] const std::vector<std::string> &columns(const std::string &table);

    /// The entries of a content table, sorted by user, ID and row.
    [[nodiscard]] const std::vector<FtsEntry> &entries(const FtsMsgTable &table);

    /// The rows of the fts5 list, sorted by user, table and ID; empty when the database has no such list.
    [[nodiscard]] const std::vector<Fts5IndexRow> &fts5Rows();

    /// The stored text of one entry.
    [[nodiscard]] std::string message(const FtsMsgTable &table, std::int64_t rowid);

private:
    /// The users by name, read once.
    const std::map<std::string, std::pair<std::int32_t, std::int64_t>> &users();

    SqliteDb &m_db;
    std::optional<std::map<std::string, std::pair<std::int32_t, std::int64_t>>> m_users;
    std::map<std::string, std::vector<std::string>> m_columns;
    std::map<std::string, std::vector<FtsEntry>> m_entries;
    std::optional<std::vector<Fts5IndexRow>> m_fts5Rows;
    /// The texts of a content table by row, read from its pages once SQLite misses a row of an entry: a leaf copied
    /// over a page of its tree hides the rows below that page without an error.
    std::map<std::string, std::map<std::int64_t, std::string>> m_textsFromPages;
};
