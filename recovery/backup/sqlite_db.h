#pragma once

// A thin layer over SQLiteCpp for the databases of a backup: opened read-only, closed with the object.

#include "recovery/backup/backup_database_file.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/// One app database of a backup, open for reading while this object holds it.
class SqliteDb
{
public:
    SqliteDb();
    ~SqliteDb();
    SqliteDb(const SqliteDb &) = delete;
    SqliteDb &operator=(const SqliteDb &) = delete;
    SqliteDb(SqliteDb &&) noexcept;
    SqliteDb &operator=(SqliteDb &&) noexcept;

    /// Opens the file without changing the backup. False, and still closed, when it is missing or no database.
    bool open(const std::string &path);
    void close();
    /// Holds a private database in place of a file, such as one made from the pages of a file that does not open, and
    /// the path of that file, if any.
    void hold(std::unique_ptr<SQLite::Database> database, std::string pagesFile = {});

    [[nodiscard]] bool isOpen() const { return m_database != nullptr; }
    /// Whether the open file lacks changes that its write-ahead log held past a damaged part of it, or its header named
    /// a text encoding that the format has not, or a page size that the pages contradict.
    [[nodiscard]] bool fileDamaged() const { return m_file && m_file->damaged(); }
    /// Whether the file is a store that the phone left empty (see `BackupDatabaseFile::leftEmpty`): it has no table.
    [[nodiscard]] bool fileLeftEmpty() const { return m_file && m_file->leftEmpty(); }

    /// The file whose pages a private database was taken from; empty for an open file, or a database of no file's.
    [[nodiscard]] const std::string &pagesFile() const { return m_pagesFile; }

    /// The open database; only valid while `isOpen()`.
    [[nodiscard]] SQLite::Database &database() { return *m_database; }

    /// Whether a table (not a view or an index) of that name exists.
    [[nodiscard]] bool tableExists(const std::string &name);

    /// Appends the names of a table's columns; nothing for a table that does not exist.
    void tableColumns(const std::string &table, std::vector<std::string> &names);

private:
    std::unique_ptr<BackupDatabaseFile> m_file;
    std::unique_ptr<SQLite::Database> m_database;
    std::string m_pagesFile;
};

/// A name as an SQL identifier, quoted so that no text of a backup can change the statement.
[[nodiscard]] std::string quotedIdentifier(const std::string &name);

// The current row's value of a named column, or the default for SQL NULL. A name that the statement lacks, or no
// current row, throws SQLite::Exception.

[[nodiscard]] int columnInt(SQLite::Statement &statement, const std::string &column, int fallback);
[[nodiscard]] std::int64_t columnInt64(SQLite::Statement &statement, const std::string &column, std::int64_t fallback);
/// The text or blob bytes with their stored length, NULs included.
[[nodiscard]] std::string columnText(SQLite::Statement &statement, const std::string &column,
                                     const std::string &fallback);
