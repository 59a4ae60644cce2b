#pragma once

// The catalogue of a backup folder, Manifest.db, read once for all that one analysis reads through it.

#include "recovery/backup/backup_database_file.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/// One row of the catalogue's Files table.
struct CatalogueRow {
    std::int64_t rowId = 0;
    std::string fileId;
    std::string domain;
    std::string relativePath;
    std::int64_t flags = 0;
};

/// Whether a backup folder's catalogue can be read at all, told without reading it.
enum class CatalogueAccess {
    /// There is a Manifest.db; damaged or not, it is read for what it holds. One that is no file, such as a named pipe
    /// or a link to a folder, is read as damaged whole.
    Present,
    /// There is no Manifest.db.
    Missing,
    /// The backup is encrypted, as its Manifest.plist says or as a Manifest.db without a database's header shows:
    /// nothing in it can be read.
    Encrypted,
};
[[nodiscard]] CatalogueAccess catalogueAccess(const std::string &backupFolder);

/// The rows of a catalogue, in the order of their rowids, read around its damaged pages.
class BackupCatalogue
{
public:
    /// Reads Manifest.db at `path`: all that it holds, when it opens at all.
    explicit BackupCatalogue(const std::string &path);

    /// Whether the file opened as a database.
    [[nodiscard]] bool opened() const { return m_opened; }

    /// Whether rows were lost to a damaged page, or the file that is there has a database's header but did not open.
    [[nodiscard]] bool damaged() const { return m_damaged; }

    [[nodiscard]] const std::vector<CatalogueRow> &rows() const { return m_rows; }

private:
    std::vector<CatalogueRow> m_rows;
    bool m_opened = false;
    bool m_damaged = false;
};

/// The size in bytes that the catalogue of a backup folder (ending with "/") lists for the file of an ID in either
/// case, read from its record as the phone archived it; none where the catalogue does not read, lists no such file or
/// its record no size. It is read afresh at each call: only a store that looks cut short asks it (see
/// `BackupDatabaseFile::incomplete`).
[[nodiscard]] std::optional<std::int64_t> catalogueFileSize(const std::string &backupFolder, const std::string &fileId);

/// The catalogue of a backup folder (ending with "/"): while a `SharedCatalogue` lives for that folder, the one read
/// on the first request; else one read now. Never null; a catalogue that is missing has no rows.
[[nodiscard]] std::shared_ptr<const BackupCatalogue> backupCatalogue(const std::string &backupFolder);

/// Lets the category readers and the chat scan of one analysis share one read of the folder's catalogue, and one
/// replayed copy of each database with a log (see `SharedDatabaseCopies`): the first that asks reads it, those that
/// ask meanwhile wait for it. One lives at a time; a new one takes the place of the one before.
class SharedCatalogue
{
public:
    explicit SharedCatalogue(const std::string &backupFolder);
    ~SharedCatalogue();
    SharedCatalogue(const SharedCatalogue &) = delete;
    SharedCatalogue &operator=(const SharedCatalogue &) = delete;

    /// Whether the catalogue, if it has been read, lost rows to damage.
    [[nodiscard]] bool damaged() const;

private:
    std::uint64_t m_holder = 0;
    SharedDatabaseCopies m_copies;
};
