#include "recovery/backup/carving/chat_table_carving.h"

#include "recovery/backup/app_tables.h"
#include "recovery/backup/carving/twx_mm_usr_n_md5.h"
#include "recovery/backup/sqlite_db.h"
#include "recovery/sqlite_recovery/table_pages.h"

#include <algorithm>

namespace {

// The table's digit follows "fts_message_table_" or "fts5_message_table_".
constexpr size_t olderDigitIndex = 18;
constexpr size_t fts5DigitIndex = 19;

} // namespace

std::unique_ptr<SqliteRecovery::TableRecoveryBase> createTableRecovery(const SqliteRecovery::Database &db,
                                                                       const std::string &tableName)
{
    if (tableName == TWX_fts_username_id::tableName)
        return std::make_unique<TWX_fts_username_id>(&db, tableName);
    if (tableName.starts_with(TWX_MM_usrNMd5::tablePrefix))
        return std::make_unique<TWX_MM_usrNMd5>(&db, tableName);
    return createFtsMessageRecovery(db, tableName);
}

std::unique_ptr<TWX_fts_message_table_x_content> createFtsMessageRecovery(const SqliteRecovery::Database &db,
                                                                          const std::string &pattern)
{
    const size_t digitIndex = pattern.starts_with("fts5") ? fts5DigitIndex : olderDigitIndex;
    if (pattern.size() <= digitIndex)
        return nullptr;
    SqliteDb sqlite;
    const bool schemaReads = sqlite.open(db.path());
    // A schema that SQLite does not read names its tables on the pages that still do; where it names none of them,
    // the table is carved under the pattern's own name by the columns that the app gives it.
    const std::vector<std::string> recorded =
        schemaReads ? std::vector<std::string>() : SqliteRecovery::recordedTables(db);
    std::string name = pattern;
    for (char digit = '0'; digit <= '9'; ++digit) {
        name[digitIndex] = digit;
        if (schemaReads ? sqlite.tableExists(name) : std::ranges::find(recorded, name) != recorded.end())
            return std::make_unique<TWX_fts_message_table_x_content>(&db, name);
    }
    if (!schemaReads && !appTableShape(pattern).columns.empty())
        return std::make_unique<TWX_fts_message_table_x_content>(&db, pattern);
    return nullptr;
}

std::unique_ptr<SqliteRecovery::TableRecoveryBase>
recoverTable(const SqliteRecovery::Database &db, const std::string &tableName, const std::atomic<bool> &stop)
{
    auto table = createTableRecovery(db, tableName);
    // Where the file's schema lost the table's record, its columns are those that the app gives it.
    if (table)
        table->defineColumns(appTableShape(table->tableName()).columns);
    if (table && table->open())
        table->recover(stop);
    return table;
}
