#include "tools/sample_backup/sample_database.h"

#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>

namespace {

[[noreturn]] void fail(sqlite3 *db, std::string_view what)
{
    throw std::runtime_error(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

// Debian builds SQLite to wipe deleted cells; a phone does not, and the carver needs what it leaves behind.
constexpr const char *phoneLikeSettings = "PRAGMA secure_delete=OFF; PRAGMA auto_vacuum=NONE; PRAGMA page_size=4096;"
                                          "PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF";

} // namespace

SampleDatabase::SampleDatabase(const std::string &path, Opening opening)
{
    if (opening == Opening::Replace)
        std::filesystem::remove(path);
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        const std::string message = "cannot create " + path;
        sqlite3_close(m_db);
        m_db = nullptr;
        throw std::runtime_error(message);
    }
    execute(phoneLikeSettings);
}

SampleDatabase::~SampleDatabase()
{
    sqlite3_close(m_db);
}

void SampleDatabase::execute(std::string_view sql)
{
    if (sqlite3_exec(m_db, std::string(sql).c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(m_db, sql.substr(0, 80));
}

// SQLite may keep pointing at the bytes: a value lives until the end of the `run` call that binds it, and `run`
// clears the bindings before it returns.
void SqlValue::bind(sqlite3_stmt *statement, int index) const
{
    struct Binder {
        sqlite3_stmt *statement;
        int index;
        int operator()(std::nullptr_t) const { return sqlite3_bind_null(statement, index); }
        int operator()(std::int64_t value) const { return sqlite3_bind_int64(statement, index, value); }
        int operator()(double value) const { return sqlite3_bind_double(statement, index, value); }
        int operator()(std::string_view text) const
        {
            return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
        }
        int operator()(SqlBlob blob) const
        {
            return sqlite3_bind_blob64(statement, index, blob.bytes.data(), blob.bytes.size(), SQLITE_STATIC);
        }
    };
    if (std::visit(Binder{statement, index}, m_value) != SQLITE_OK)
        fail(sqlite3_db_handle(statement), "cannot bind a value");
}

SampleStatement::SampleStatement(SampleDatabase &db, std::string_view sql) : m_db(db)
{
    if (sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &m_statement, nullptr) != SQLITE_OK)
        fail(db.handle(), sql.substr(0, 80));
}

SampleStatement::~SampleStatement()
{
    sqlite3_finalize(m_statement);
}

std::int64_t SampleStatement::run(std::initializer_list<SqlValue> values)
{
    int index = 1;
    for (const SqlValue &value : values)
        value.bind(m_statement, index++);
    const int result = sqlite3_step(m_statement);
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
    if (result != SQLITE_DONE && result != SQLITE_ROW)
        fail(m_db.handle(), sqlite3_sql(m_statement));
    return sqlite3_last_insert_rowid(m_db.handle());
}
