#pragma once

// Opening a database that lies in a backup without changing a byte of the backup or adding a file to it.

#include "platform/held_file.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

struct ReplayedDatabaseCopy;

/// One database file of a backup, made ready to be opened for reading. Open `uri()` with SQLITE_OPEN_READONLY and
/// SQLITE_OPEN_URI, natively or through SQLiteCpp. Usually that names the file itself, marked immutable, so that SQLite
/// neither locks it nor creates a journal or shared-memory file beside it. Where a non-empty write-ahead log lies
/// beside the file, it names a private copy into which that log has been replayed, in the program's temporary folder or
/// else the system's; so too where the header names a text encoding that the format has not, or a page size that the
/// pages contradict, mended in the copy to UTF-8 and to the pages' size. The copy goes with the last object that holds
/// it. While a `SharedDatabaseCopies` lives for the
/// backup folder, every object of the same file shares the one copy made for it.
class BackupDatabaseFile
{
public:
    explicit BackupDatabaseFile(const std::string &path);
    ~BackupDatabaseFile();
    BackupDatabaseFile(const BackupDatabaseFile &) = delete;
    BackupDatabaseFile &operator=(const BackupDatabaseFile &) = delete;

    /// Whether a regular file is there, held open from here on. A missing file must not be opened: SQLite would report
    /// it only late; nor must a pipe, whose opening would wait for a writer that never comes.
    [[nodiscard]] bool exists() const { return m_exists; }

    [[nodiscard]] const std::string &uri() const { return m_uri; }
    /// The file that `uri()` names: the backup's own as it is held, or the private copy.
    [[nodiscard]] const std::string &path() const { return m_path; }

    /// Whether a write-ahead log lay beside the file that no temporary folder could take a copy of: `uri()` then names
    /// the file without the newest changes, which that log holds.
    [[nodiscard]] bool logUnread() const { return m_logUnread; }
    /// Whether the copy lacks changes that the log held past a damaged part of it, which SQLite drops without a word.
    [[nodiscard]] bool logDamaged() const { return m_logDamaged; }
    /// Whether the header named a text encoding that the format has not, or a page size that the pages contradict:
    /// `uri()` names a copy with the header mended, or where no copy could be made the file as it is.
    [[nodiscard]] bool headerDamaged() const { return m_headerDamaged; }
    /// Whether what stands where the write-ahead log is kept is no regular file, such as a pipe, a folder or a device:
    /// the changes it held are lost, and the file is read without them.
    [[nodiscard]] bool logNoFile() const { return m_logNoFile; }
    /// Whether the file is a store of a backup that holds fewer bytes than the backup's catalogue lists for it: cut
    /// short, to no byte or to part of its pages, it has lost all that lay past its new end.
    [[nodiscard]] bool incomplete() const { return m_incomplete; }
    /// Whether the file is a store of a backup that has no byte, as the catalogue lists it: a store that the phone
    /// itself left empty, which holds no table and has lost none.
    [[nodiscard]] bool leftEmpty() const { return m_leftEmpty; }
    /// Whether reading the file passes over damage: its log's, its header's, or the bytes it lacks.
    [[nodiscard]] bool damaged() const { return m_logDamaged || m_headerDamaged || m_logNoFile || m_incomplete; }

private:
    HeldFile m_held;
    bool m_exists = false;
    bool m_logUnread = false;
    bool m_logDamaged = false;
    bool m_headerDamaged = false;
    bool m_logNoFile = false;
    bool m_incomplete = false;
    bool m_leftEmpty = false;
    std::string m_uri;
    std::string m_path;
    std::shared_ptr<const ReplayedDatabaseCopy> m_copy;
};

/// What one analysis shares of a backup folder, and which of the analyses that took it in turn holds it now: one that
/// a newer one replaced frees nothing of the newer one's. Its members are used under its lock.
struct AnalysisSharing {
    std::mutex mutex;
    std::uint64_t holder = 0;
    std::uint64_t lastHolder = 0;
    std::string folder;

    /// Makes the folder's new holder the current one, and returns it.
    std::uint64_t hold(const std::string &backupFolder);
    /// Whether `held` was still the current holder; it no longer is.
    bool release(std::uint64_t held);
};

/// Lets everything that one analysis reads of a backup folder share one copy of each of its databases that has a log,
/// replayed once: the first that opens it makes the copy, those that open it meanwhile wait for it. The analysis frees
/// the copies when it ends, and each goes once the last reader that holds it closes. One lives at a time; a new one
/// takes the place of the one before.
class SharedDatabaseCopies
{
public:
    explicit SharedDatabaseCopies(const std::string &backupFolder);
    ~SharedDatabaseCopies();
    SharedDatabaseCopies(const SharedDatabaseCopies &) = delete;
    SharedDatabaseCopies &operator=(const SharedDatabaseCopies &) = delete;

private:
    std::uint64_t m_holder = 0;
};

/// How many databases of backups have been read without the newest changes of their log (see `logUnread`) since the
/// program started, by whichever engine opened them: an analysis that compares the count before and after it knows
/// whether it must tell the user.
[[nodiscard]] int unreadLogCount();

/// Whether a regular file begins with the header of a database: one that has it but does not open is damaged, one
/// without it is no database, or one encrypted as a whole.
[[nodiscard]] bool hasDatabaseHeader(const std::string &path);

/// A `file:` URI for SQLite that opens the file at `path` read-only and immutable.
[[nodiscard]] std::string immutableDatabaseUri(const std::string &path);
