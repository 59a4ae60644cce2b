#include "recovery/backup/sqlite_db.h"

#include "recovery/backup/reader_database.h"
#include "recovery/sqlite_recovery/database.h"

#include <SQLiteCpp/Column.h>
#include <sqlite3.h>

SqliteDb::SqliteDb() = default;
SqliteDb::~SqliteDb() = default;
SqliteDb::SqliteDb(SqliteDb &&) noexcept = default;
SqliteDb &SqliteDb::operator=(SqliteDb &&) noexcept = default;

bool SqliteDb::open(const std::string &path)
{
    databaseOpening(path);
    auto file = std::make_unique<BackupDatabaseFile>(path);
    if (!file->exists())
        return false;
    try {
        auto database = std::make_unique<SQLite::Database>(file->uri(), SQLite::OPEN_READONLY | SQLite::OPEN_URI);
        // Opening is lazy: a file that is no database shows at its first statement. A schema page that counts no cell
        // or too few while it still leads to more reads as a schema without them: such a file does not open either,
        // and is left to its pages.
        std::int64_t rows = 0;
        const int code = SqliteRecovery::countSchemaRows(database->getHandle(), rows);
        if (code != SQLITE_OK)
            return false;
        SqliteRecovery::Database pages;
        if (SqliteRecovery::schemaLeftToPages(code, rows, [&]() -> const SqliteRecovery::Database * {
                return pages.readWholeSqliteFile(file->path()) ? &pages : nullptr;
            }))
            return false;
        m_database = std::move(database);
        m_file = std::move(file);
        m_pagesFile.clear();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

void SqliteDb::hold(std::unique_ptr<SQLite::Database> database, std::string pagesFile)
{
    m_file.reset();
    m_database = std::move(database);
    m_pagesFile = std::move(pagesFile);
}

void SqliteDb::close()
{
    m_database.reset();
    m_file.reset();
    m_pagesFile.clear();
}

bool SqliteDb::tableExists(const std::string &name)
{
    if (!m_database)
        return false;
    // Found through the connection's schema by name, as a query finds it, not by reading every entry of the schema:
    // a private database may hold thousands of tables.
    return sqlite3_table_column_metadata(m_database->getHandle(), "main", name.c_str(), nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr) == SQLITE_OK;
}

void SqliteDb::tableColumns(const std::string &table, std::vector<std::string> &names)
{
    if (!m_database)
        return;
    try {
        SQLite::Statement query(*m_database, "PRAGMA table_info(" + quotedIdentifier(table) + ")");
        while (query.executeStep()) {
            const SQLite::Column name = query.getColumn("name");
            if (!name.isNull() && !name.getString().empty())
                names.push_back(name.getString());
        }
    } catch (const std::exception &) {
        // The names read so far stay.
    }
}

std::string quotedIdentifier(const std::string &name)
{
    std::string quoted = "\"";
    for (const char letter : name) {
        if (letter == '"')
            quoted += '"';
        quoted += letter;
    }
    return quoted + '"';
}

int columnInt(SQLite::Statement &statement, const std::string &column, int fallback)
{
    const SQLite::Column value = statement.getColumn(column.c_str());
    return value.isNull() ? fallback : value.getInt();
}

std::int64_t columnInt64(SQLite::Statement &statement, const std::string &column, std::int64_t fallback)
{
    const SQLite::Column value = statement.getColumn(column.c_str());
    return value.isNull() ? fallback : value.getInt64();
}

std::string columnText(SQLite::Statement &statement, const std::string &column, const std::string &fallback)
{
    const SQLite::Column value = statement.getColumn(column.c_str());
    if (value.isNull())
        return fallback;
    return std::string(static_cast<const char *>(value.getBlob()), static_cast<size_t>(value.getBytes()));
}
