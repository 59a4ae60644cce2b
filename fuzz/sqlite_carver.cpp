// Carving deleted rows: a fixed first page holds the schema of the carved tables, the fuzzer's bytes are the pages
// after it, so every unused range the carver scans is hostile.

#include "fuzz/input_file.h"
#include "recovery/backup/carving/chat_table_carving.h"
#include "recovery/backup/contacts_carving.h"

#include <sqlite3.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

constexpr std::size_t pageSize = 4096;
// The header's count of pages, a big-endian number at this offset.
constexpr std::size_t pageCountOffset = 28;

// The carved tables, as the phone's apps declare their full-text content.
constexpr const char *schema =
    "PRAGMA page_size = 4096;"
    "CREATE TABLE ABPersonFullTextSearch_content(docid INTEGER PRIMARY KEY, c0First, c1Last, c2Middle, "
    "c3FirstPhonetic, c4MiddlePhonetic, c5LastPhonetic, c6Organization, c7OrganizationPhonetic, c8Department, c9Note, "
    "c10Birthday, c11JobTitle, c12Nickname, c13Prefix, c14Suffix, c15DisplayName, c16Phone, c17Email, c18Address, "
    "c19SocialProfile, c20URL, c21RelatedNames, c22IM, c23Date, c24SupplementalCompositeNameTerms);"
    "CREATE TABLE fts_message_table_0_content(docid INTEGER PRIMARY KEY, c0usernameid, c1MesLocalID, c2CreateTime, "
    "c3Message, c4reservedInt, c5reservedText);"
    "CREATE TABLE fts_username_id(preCursorMesId INTEGER, nextCursorMesId INTEGER, tableid INTEGER, "
    "validflag INTEGER, usernameid INTEGER PRIMARY KEY, UsrName TEXT);";

// The first page of a database that holds the schema.
std::string schemaPage()
{
    const std::string path = fuzz::writeInput(nullptr, 0, "schema.db");
    sqlite3 *connection = nullptr;
    if (sqlite3_open(path.c_str(), &connection) != SQLITE_OK ||
        sqlite3_exec(connection, schema, nullptr, nullptr, nullptr) != SQLITE_OK)
        std::abort();
    sqlite3_close(connection);
    std::ifstream file(path, std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(file), {});
    if (bytes.size() < pageSize)
        std::abort();
    bytes.resize(pageSize);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const std::string firstPage = schemaPage();
    std::string image = firstPage;
    image.append(reinterpret_cast<const char *>(data), size);
    image.resize((image.size() + pageSize - 1) / pageSize * pageSize);
    const auto pages = static_cast<std::uint32_t>(image.size() / pageSize);
    for (int i = 0; i < 4; ++i)
        image[pageCountOffset + i] = static_cast<char>(pages >> (24 - 8 * i));
    const std::string path =
        fuzz::writeInput(reinterpret_cast<const std::uint8_t *>(image.data()), image.size(), "carved.db");

    (void)recoverDeletedContacts(path);
    SqliteRecovery::Database db;
    if (db.load(path)) {
        (void)recoverTable(db, "fts_username_id");
        (void)recoverTable(db, "fts_message_table_0_content");
    }
    return 0;
}
