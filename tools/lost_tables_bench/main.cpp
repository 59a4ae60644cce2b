// bench-lost-tables DIR CONVERSATIONS [--index-users|--schema-leaf]: writes a backup of one chat account with that many
// conversations of 20 messages whose main message database lost every page of its schema but the file's header, so
// that each message table is found among the pages by the shape of its rows and named by its messages. With
// --index-users, the full-text index also lost the leaves of its list of users, whose entries are then matched to the
// tables by their messages. With --schema-leaf, the database lost only the middle leaf of its schema, so that SQLite
// reads none of its tables and the others are read by the records of the schema's other leaves.
// bench-lost-tables DIR ROWS --copied-leaf|--intact-leaves: writes a backup of one chat account with one conversation
// whose table in the main message database holds ROWS rows; with --copied-leaf, one leaf of another account's table is
// copied over ten of its middle leaves, each a leaf that holds none of the keys its parent gives it.

#include "tools/sample_chats/sample_backup_files.h"
#include "tools/sample_chats/sample_chats.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int messagesPerConversation = 20;
constexpr int deletedEvery = 10;
constexpr std::int64_t fileHeaderSize = 100;

/// The leaves of a table of the file, and its page size.
std::vector<std::int64_t> leavesOf(const std::string &path, const char *table, std::int64_t &pageSize)
{
    std::vector<std::int64_t> pages;
    sqlite3 *db = nullptr;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT pageno, pgsize FROM dbstat WHERE name = ?1 AND pagetype = 'leaf'", -1,
                           &statement, nullptr) == SQLITE_OK &&
        sqlite3_bind_text(statement, 1, table, -1, SQLITE_STATIC) == SQLITE_OK)
        while (sqlite3_step(statement) == SQLITE_ROW) {
            pages.push_back(sqlite3_column_int64(statement, 0));
            pageSize = sqlite3_column_int64(statement, 1);
        }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return pages;
}

/// Overwrites each page with bytes that no page holds, the file's header on the first page kept.
void wreck(const std::string &path, const std::vector<std::int64_t> &pages, std::int64_t pageSize)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    for (const std::int64_t page : pages) {
        const std::int64_t kept = page == 1 ? fileHeaderSize : 0;
        file.seekp((page - 1) * pageSize + kept);
        const std::string bytes(static_cast<size_t>(pageSize - kept), '\xa5');
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    if (!file)
        throw std::runtime_error("cannot damage " + path);
}

/// Copies a middle leaf of another account's message table over ten middle leaves of the table of a conversation of
/// `rows` rows in the main message database.
void copyForeignLeaf(const std::string &folder, int rows, bool copied)
{
    constexpr int databasesUsed = 4;
    writeChatVolume(folder, 1, rows * databasesUsed, 20);
    if (!copied)
        return;
    const std::string other = folder + "-other-account";
    std::filesystem::remove_all(other);
    std::filesystem::create_directories(other);
    writeChatVolume(other, 1, 8000, 20);
    const std::string table = "Chat_" + chatHash("wxid_peer0");
    const auto stored = [](const std::string &in, const std::string &relative) {
        return SampleBackupFiles(in).reserve("AppDomain-com.tencent.xin",
                                             "Documents/" + chatHash("wxid_bulk") + "/" + relative);
    };
    const std::string source = stored(other, "DB/message_1.sqlite");
    const std::string messages = stored(folder, "DB/MM.sqlite");
    std::int64_t pageSize = 0;
    const std::vector<std::int64_t> from = leavesOf(source, table.c_str(), pageSize);
    const std::vector<std::int64_t> over = leavesOf(messages, table.c_str(), pageSize);
    constexpr size_t copies = 10;
    if (from.empty() || over.size() < 2 * copies)
        throw std::runtime_error("too few leaves in " + messages);
    std::ifstream in(source, std::ios::binary);
    std::string leaf(static_cast<size_t>(pageSize), '\0');
    in.seekg((from[from.size() / 2] - 1) * pageSize);
    in.read(leaf.data(), pageSize);
    std::fstream file(messages, std::ios::in | std::ios::out | std::ios::binary);
    for (size_t n = 0; n < copies; ++n) {
        file.seekp((over[over.size() / 2 - copies / 2 + n] - 1) * pageSize);
        file.write(leaf.data(), pageSize);
    }
    if (!in || !file)
        throw std::runtime_error("cannot copy a leaf into " + messages);
}

} // namespace

int main(int argc, char **argv)
{
    const int conversations = argc >= 3 ? std::atoi(argv[2]) : 0;
    const bool indexUsers = argc == 4 && std::string(argv[3]) == "--index-users";
    const bool schemaLeaf = argc == 4 && std::string(argv[3]) == "--schema-leaf";
    const bool copiedLeaf = argc == 4 && std::string(argv[3]) == "--copied-leaf";
    if (conversations >= 1 && argc == 4 && (copiedLeaf || std::string(argv[3]) == "--intact-leaves")) {
        try {
            copyForeignLeaf(argv[1], conversations, copiedLeaf);
        } catch (const std::exception &error) {
            std::fprintf(stderr, "bench-lost-tables: %s\n", error.what());
            return 1;
        }
        return 0;
    }
    if (conversations < 1 || argc > 4 || (argc == 4 && !indexUsers && !schemaLeaf)) {
        std::fputs("usage: bench-lost-tables DIR CONVERSATIONS [--index-users|--schema-leaf]\n"
                   "       bench-lost-tables DIR ROWS --copied-leaf|--intact-leaves\n",
                   stderr);
        return 2;
    }
    try {
        const std::string folder = argv[1];
        writeChatVolume(folder, conversations, messagesPerConversation, deletedEvery);
        const auto stored = [&](const std::string &relative) {
            return SampleBackupFiles(folder).reserve("AppDomain-com.tencent.xin",
                                                     "Documents/" + chatHash("wxid_bulk") + "/" + relative);
        };
        const std::string messages = stored("DB/MM.sqlite");
        std::int64_t pageSize = 0;
        std::vector<std::int64_t> pages = leavesOf(messages, "sqlite_schema", pageSize);
        if (pages.empty())
            throw std::runtime_error("no schema pages in " + messages);
        if (schemaLeaf)
            pages = {pages[pages.size() / 2]};
        else
            pages.push_back(1);
        wreck(messages, pages, pageSize);
        if (indexUsers) {
            const std::string index = stored("fts/fts_message.db");
            pages = leavesOf(index, "fts_username_id", pageSize);
            if (pages.empty())
                throw std::runtime_error("no users' pages in " + index);
            wreck(index, pages, pageSize);
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench-lost-tables: %s\n", error.what());
        return 1;
    }
    return 0;
}
