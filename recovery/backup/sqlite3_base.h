#pragma once

// The common ground of the category readers: the backup folder, its databases and the texts they all write.

#include "recovery/backup/backup_catalogue.h"
#include "recovery/backup/reader_database.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

/// The first fields of every category record, which the views read without knowing the record's type.
struct RecordHead {
    bool selected = false;
    /// Recovered from deleted data rather than still on the phone.
    bool deleted = false;
};

/// A category reader: it reads one category of records out of a backup folder when it is made and then hands them out
/// by index. It never throws; what went wrong shows in `status()`: 0 ok, 1 the backup's catalogue is missing or the
/// backup is encrypted, 2 a result of an unexpected shape. A category database that is absent or damaged costs only
/// its own records, so that one category never fails the others; `readDamage()` tells that damage cost some.
class Sqlite3Base
{
public:
    enum Status { StatusOk = 0, StatusFileMissing = 1, StatusBadResult = 2 };

    virtual ~Sqlite3Base();
    Sqlite3Base(const Sqlite3Base &) = delete;
    Sqlite3Base &operator=(const Sqlite3Base &) = delete;

    /// The record at an index below `recordCount()`, headed by a `RecordHead`; null for a reader without records.
    [[nodiscard]] virtual RecordHead *record(int index) = 0;
    [[nodiscard]] virtual int recordCount() const = 0;
    [[nodiscard]] virtual int existingCount() const = 0;
    [[nodiscard]] virtual int deletedCount() const = 0;
    virtual void clearSelection() = 0;

    [[nodiscard]] int status() const { return m_status; }

    /// Whether records were lost to damage: a damaged page of a database that the reader read, or of the catalogue it
    /// looked its files up in.
    [[nodiscard]] bool readDamage() const { return m_readDamage || m_db.passedDamage(); }

    /// Whether a database that the reader read was cut short by another program while it was read: the records past
    /// the cut were lost to it (a loss that `readDamage()` tells too).
    [[nodiscard]] bool changedWhileRead() const { return m_changedWhileRead || m_db.changedWhileRead(); }

    /// The folder as given, ending with "/" so that names are appended to it directly.
    [[nodiscard]] const std::string &backupFolder() const { return m_backupFolder; }

    /// An Apple time stamp (seconds since 2001) as "2020-01-06 18:40:00" at UTC+8; empty for 0 or no number.
    [[nodiscard]] static std::string formatAppleTime(std::string_view seconds);

    /// The pieces between the delimiters, empty ones included, and what follows the last one unless it is empty.
    static void split(std::vector<std::string> &out, const std::string &text, const std::string &delimiter);

    [[nodiscard]] static std::string replaceChar(std::string text, char from, char to);

protected:
    Sqlite3Base() = default;

    /// Reads the category; called once, by `start`.
    virtual void load() = 0;

    /// Takes the folder and loads, unless a folder was given whose catalogue is missing or unreadable. Each reader's
    /// constructor ends with it. An empty folder reads from the working folder.
    void start(const char *backupFolder);

    /// Takes the backup folder and tells whether the backup can be read: it has a catalogue, which need not open, and
    /// is not encrypted. Status 1 when not. Only the readers that look files up in the catalogue read it.
    bool setBackupFolder(const char *folder);

    /// Opens the stored file of a catalogue ID in either layout. False when it is absent or unreadable, which leaves
    /// the status alone: the reader goes on as with an empty database. False with status 1 while another database is
    /// open, which stays open and untouched.
    bool openBackupFile(std::string_view fileId);

    /// The backup's catalogue, shared with the rest of the analysis (see `backupCatalogue`). Null, with status 1, when
    /// it is missing; one that does not open or lost rows to damage has what could be read, and marks the damage.
    [[nodiscard]] std::shared_ptr<const BackupCatalogue> openManifest();

    void close();

    /// Runs a statement on the open database; see `ReaderDatabase::query`.
    [[nodiscard]] std::vector<std::string> query(const std::string &sql,
                                                 const std::vector<ReaderDatabase::Value> &values = {})
    {
        return m_db.query(sql, values);
    }

    /// Reads the named columns of every row of a table of the open database; see `ReaderDatabase::tableRows`.
    [[nodiscard]] std::vector<std::string> tableRows(const std::string &table, const std::vector<std::string> &columns,
                                                     const TableShape &shape = {})
    {
        return m_db.tableRows(table, columns, shape);
    }

    [[nodiscard]] ReaderDatabase &database() { return m_db; }

    void setStatus(int status) { m_status = status; }

    /// Marks records as lost to damage that the connection did not see.
    void setReadDamage() { m_readDamage = true; }

    /// Whether the cells are whole rows of that many columns; status 2 when not.
    bool checkShape(const std::vector<std::string> &cells, size_t columns);

private:
    /// Keeps what the open database told of its damage, before the connection forgets it.
    void keepWhatTheLastDatabaseTold();

    std::string m_backupFolder;
    ReaderDatabase m_db;
    int m_status = StatusOk;
    bool m_readDamage = false;
    bool m_changedWhileRead = false;
};
