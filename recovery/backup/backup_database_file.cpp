#include "recovery/backup/backup_database_file.h"

#include "common/analysis_stop_flag.h"
#include "common/app_log.h"
#include "common/paths.h"
#include "common/storage_layout.h"
#include "platform/held_file.h"
#include "platform/whole_file.h"
#include "recovery/backup/backup_catalogue.h"
#include "recovery/backup/stored_file.h"
#include "recovery/sqlite_recovery/database.h"
#include "recovery/sqlite_recovery/table_recovery_base.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

/// A private copy of one stored database into which its log was replayed, or whose damaged header was mended;
/// its folder goes with its last holder.
struct ReplayedDatabaseCopy {
    std::unique_ptr<QTemporaryDir> folder;
    std::string path;
    /// Whether SQLite dropped changes of the log as damaged.
    bool logDamaged = false;
    /// Whether the header named a text encoding that the format has not, or a page size or reserved bytes that are not
    /// the pages'.
    bool headerMended = false;
};

namespace {

constexpr const char *walSuffix = "-wal";
constexpr std::string_view databaseHeader("SQLite format 3\0", 16);
constexpr std::streamoff pageSizeOffset = 16;
constexpr std::streamoff reservedOffset = 20;
constexpr std::streamoff encodingOffset = 56;
constexpr std::uint32_t utf8Encoding = 1;
constexpr size_t fileHeaderSize = 100;

std::atomic<int> unreadLogs{0};

/// A 32-bit number of a log, big-endian, or little-endian where `bigEndian` is false.
std::uint32_t logWord(const unsigned char *bytes, bool bigEndian = true)
{
    return bigEndian
               ? std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3]
               : std::uint32_t{bytes[3]} << 24 | std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[1]} << 8 |
                     bytes[0];
}

/// Whether a write-ahead log holds changes that SQLite drops as damaged, without a word: a header that does not hold,
/// which drops the whole log, or a frame of the log's own salts that is cut short or whose checksum does not hold,
/// which ends the log there. Frames of an earlier use of the log carry other salts: SQLite ends the log at them, as
/// written.
bool logDamaged(const std::string &walPath)
{
    constexpr size_t headerSize = 32;
    constexpr size_t frameHeaderSize = 24;
    constexpr std::uint32_t magic = 0x377f0682;
    std::ifstream file(walPath, std::ios::binary);
    std::vector<unsigned char> bytes(headerSize);
    if (!file.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(headerSize)) ||
        (logWord(bytes.data()) & ~1U) != magic)
        return true;
    // The checksums run over 32-bit words of the order that the magic number names.
    const bool bigEndian = (logWord(bytes.data()) & 1U) != 0;
    const std::uint32_t pageSize = logWord(&bytes[8]);
    std::uint32_t sum0 = 0;
    std::uint32_t sum1 = 0;
    const auto addToSum = [&](const unsigned char *data, size_t length) {
        for (size_t at = 0; at + 8 <= length; at += 8) {
            sum0 += logWord(data + at, bigEndian) + sum1;
            sum1 += logWord(data + at + 4, bigEndian) + sum0;
        }
    };
    addToSum(bytes.data(), 24);
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0 || sum0 != logWord(&bytes[24]) ||
        sum1 != logWord(&bytes[28]))
        return true;
    const std::uint32_t salt1 = logWord(&bytes[16]);
    const std::uint32_t salt2 = logWord(&bytes[20]);
    bytes.resize(frameHeaderSize + pageSize);
    while (true) {
        file.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        const auto read = static_cast<size_t>(file.gcount());
        if (read == 0)
            return false;
        // A frame header cut short cannot tell its salts: only the log's own last frame can end so.
        if (read < frameHeaderSize)
            return true;
        if (logWord(&bytes[8]) != salt1 || logWord(&bytes[12]) != salt2)
            return false;
        // A frame cut short fails its checksum.
        addToSum(bytes.data(), 8);
        addToSum(&bytes[frameHeaderSize], pageSize);
        if (sum0 != logWord(&bytes[16]) || sum1 != logWord(&bytes[20]))
            return true;
    }
}

/// What the header of a file that begins as a database names wrong: a text encoding that the format has not, which
/// SQLite reads by the number's last two bits, most of them as UTF-16, without a word (every store that the program
/// reads is written in UTF-8); or a page size that the format allows but that is not the pages', at which SQLite would
/// read every page as halves or runs of others; or more reserved bytes at the end of each page than the pages keep, at
/// which SQLite takes their cells for damage.
struct HeaderDamage {
    bool encoding = false;
    /// The pages' own size, 0 where the header's is it.
    std::int64_t pageSize = 0;
    /// The pages' own reserved bytes, -1 where the header's are them.
    std::int64_t reserved = -1;
};

HeaderDamage headerDamage(const std::string &path)
{
    constexpr std::streamoff pageCountOffset = 28;
    HeaderDamage damage;
    const std::optional<FilePart> header = readFilePart(path, 0, fileHeaderSize);
    if (!header || header->bytes.size() != fileHeaderSize || !header->bytes.starts_with(databaseHeader))
        return damage;
    const std::int64_t fileSize = header->fileSize;
    const auto *bytes = reinterpret_cast<const unsigned char *>(header->bytes.data());
    const std::uint32_t encoding = logWord(bytes + encodingOffset);
    damage.encoding = encoding > 3;
    const std::int64_t storedSize = std::int64_t{bytes[pageSizeOffset]} << 8 | bytes[pageSizeOffset + 1];
    // Where the page count names the file's size with the header's page size, the size is the pages'; where no bytes
    // are reserved, no cell can lie in them; and UTF-8 needs no look at the schema's texts.
    if (std::int64_t{logWord(bytes + pageCountOffset)} * (storedSize == 1 ? 65536 : storedSize) == fileSize &&
        bytes[reservedOffset] == 0 && encoding <= utf8Encoding)
        return damage;
    SqliteRecovery::Database pages;
    if (!pages.readWholeSqliteFile(path))
        return damage;
    if (pages.pageSizeMended())
        damage.pageSize = pages.pageSize();
    damage.encoding = damage.encoding || pages.textEncodingMended();
    if (pages.reservedMended())
        damage.reserved = pages.pageSize() - pages.usableSize();
    return damage;
}

/// Writes bytes over the copy's own at an offset.
bool patchCopy(const QString &copy, std::streamoff offset, const char *bytes, qint64 size)
{
    QFile file(copy);
    return file.open(QIODevice::ReadWrite) && file.seek(offset) && file.write(bytes, size) == size;
}

/// Copies the file, and its log where it has one (`withLog`; a log that is no regular file, `log` empty, is not
/// copied), then folds the log into the copy, so that the copy reads alone. A page size or reserved bytes of the header
/// that are not the pages' own (`damage`) are mended in the copy before, a text encoding that the format has not after,
/// to UTF-8.
bool copyToRead(const std::string &file, bool withLog, const std::string &log, const HeaderDamage &damage,
                const QString &copy, bool &headerMended)
{
    if (!QFile::copy(QString::fromStdString(file), copy) ||
        (withLog && (log.empty() || !QFile::copy(QString::fromStdString(log), copy + walSuffix))))
        return false;
    // A copy keeps the permissions of its source, and a backup may be read-only: the replay writes to the copy.
    constexpr auto readWrite = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!QFile::setPermissions(copy, readWrite) || (withLog && !QFile::setPermissions(copy + walSuffix, readWrite)))
        return false;
    // The format writes the largest size as 1.
    const std::int64_t stored = damage.pageSize == 65536 ? 1 : damage.pageSize;
    const char sizeBytes[] = {static_cast<char>(stored >> 8 & 0xff), static_cast<char>(stored & 0xff)};
    if (damage.pageSize > 0 && !patchCopy(copy, pageSizeOffset, sizeBytes, sizeof sizeBytes))
        return false;
    const char reservedByte = static_cast<char>(damage.reserved);
    if (damage.reserved >= 0 && !patchCopy(copy, reservedOffset, &reservedByte, 1))
        return false;

    if (withLog) {
        sqlite3 *db = nullptr;
        const bool opened =
            sqlite3_open_v2(copy.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
        const bool folded =
            opened && sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        // A log whole by its frames that brings a damaged first page fails the statement, yet the close still folds
        // every frame in and removes the log: the copy then holds the log's changes, read around that page as a
        // store's are. A log left beside the copy was not folded, and a copy without the file's header reads as none.
        if (!folded && !(opened && !QFileInfo::exists(copy + walSuffix) && hasDatabaseHeader(copy.toStdString())))
            return false;
    }
    // The log may have brought the first page, header and all.
    const bool encodingMended = headerDamage(copy.toStdString()).encoding;
    headerMended = damage.pageSize > 0 || damage.reserved >= 0 || encodingMended;
    const char utf8[] = {0, 0, 0, static_cast<char>(utf8Encoding)};
    return !encodingMended || patchCopy(copy, encodingOffset, utf8, sizeof utf8);
}

/// The copy of the database at `path`, read from `file` and, where it has one, its log from `log`, in the program's
/// temporary folder or else the system's; null, told in the log and, where it has a log, counted, when neither takes
/// it.
std::shared_ptr<const ReplayedDatabaseCopy> replayedCopy(const std::string &path, const std::string &file, bool withLog,
                                                         const std::string &log)
{
    // A full disk or an unwritable cache still leaves the system's temporary folder to copy into.
    createParentDirectories(programTempPath());
    // Qt names no temporary folder when the one that TMPDIR names is not there: then there is no second folder.
    const QString systemTemp = QDir::tempPath();
    const QString folders[] = {QString::fromStdString(programTempPath()), systemTemp.isEmpty() ? "" : systemTemp + '/'};
    for (const QString &folder : folders) {
        if (folder.isEmpty())
            continue;
        auto copy = std::make_unique<QTemporaryDir>(folder + "database-XXXXXX");
        const QString copyPath = copy->filePath("copy.db");
        bool headerMended = false;
        if (copy->isValid() && copyToRead(file, withLog, log, headerDamage(file), copyPath, headerMended)) {
            const bool damaged = withLog && logDamaged(log);
            if (damaged)
                logError("The write-ahead log of %s is damaged: the changes past the damage are not read",
                         path.c_str());
            if (headerMended)
                logError(
                    "The header of %s is damaged: its page size, reserved bytes or text encoding are read as the pages tell",
                    path.c_str());
            return std::make_shared<const ReplayedDatabaseCopy>(
                ReplayedDatabaseCopy{std::move(copy), copyPath.toStdString(), damaged, headerMended});
        }
    }
    if (!withLog) {
        logError("Could not copy %s to mend its header; reading it as it is", path.c_str());
        return nullptr;
    }
    // A reader left by its analysis, as one that a hung disk held opens its file, would count in the next one.
    if (!analysisStop())
        ++unreadLogs;
    logError("Could not replay the write-ahead log of %s; reading the database without it", path.c_str());
    return nullptr;
}

/// One stored database's copy while an analysis shares it: the first that asks makes it, those that ask meanwhile
/// wait for it, and one that could not be made is tried no more.
struct SharedReplay {
    std::mutex mutex;
    bool tried = false;
    std::shared_ptr<const ReplayedDatabaseCopy> copy;
};

/// The copies that the analysis of one backup folder shares, and the lock under which they are listed.
struct Replays : AnalysisSharing {
    std::map<std::string, std::shared_ptr<SharedReplay>> copies;
};

Replays &replays()
{
    static Replays instance;
    return instance;
}

/// The copy of the database at `path`, read as `replayedCopy` reads it: the analysis's own when the file lies in the
/// folder that it reads, else one made for this caller alone.
std::shared_ptr<const ReplayedDatabaseCopy> databaseCopy(const std::string &path, const std::string &file, bool withLog,
                                                         const std::string &log)
{
    Replays &sharing = replays();
    std::unique_lock lock(sharing.mutex);
    const std::string key = canonicalPath(path);
    // A reader of an analysis stopped, of this folder as the one now running may be, tries no copy in its stead.
    if (sharing.holder == 0 || !key.starts_with(sharing.folder) || analysisStop()) {
        lock.unlock();
        return replayedCopy(path, file, withLog, log);
    }
    std::shared_ptr<SharedReplay> &entry = sharing.copies[key];
    if (!entry)
        entry = std::make_shared<SharedReplay>();
    const std::shared_ptr<SharedReplay> replay = entry;
    // The list is not held while one database is copied: the copies of the others go on meanwhile.
    lock.unlock();
    const std::lock_guard replaying(replay->mutex);
    if (!replay->tried) {
        replay->copy = replayedCopy(path, file, withLog, log);
        replay->tried = true;
    }
    return replay->copy;
}

/// The size that the header of a database vouches for, as pages of its page size: none where it vouches for none, as
/// a header of no database, one cut away or one whose page count is not kept to the file's changes.
std::optional<std::int64_t> vouchedSize(const std::string &header)
{
    constexpr size_t changeCounterOffset = 24;
    constexpr size_t pageCountOffset = 28;
    constexpr size_t versionValidForOffset = 92;
    if (header.size() < fileHeaderSize || !header.starts_with(databaseHeader))
        return std::nullopt;
    const auto *bytes = reinterpret_cast<const unsigned char *>(header.data());
    const std::int64_t storedSize = std::int64_t{bytes[pageSizeOffset]} << 8 | bytes[pageSizeOffset + 1];
    const std::int64_t pages = logWord(bytes + pageCountOffset);
    if (logWord(bytes + changeCounterOffset) != logWord(bytes + versionValidForOffset) || pages == 0)
        return std::nullopt;
    return pages * (storedSize == 1 ? 65536 : storedSize);
}

/// The size that the catalogue of the backup lists for the store at `path`, found by the store's name, a catalogue
/// ID, in either layout of the backup; none for a file that is no store of a backup's.
std::optional<std::int64_t> listedStoreSize(const std::string &path)
{
    const std::filesystem::path stored(path);
    const std::string fileId = stored.filename().string();
    if (!isBackupFileId(fileId))
        return std::nullopt;
    const std::filesystem::path parent = stored.parent_path();
    std::string folderName = parent.filename().string();
    std::ranges::transform(folderName, folderName.begin(),
                           [](char letter) { return std::tolower(static_cast<unsigned char>(letter)); });
    // A store lies in the folder named by its ID's first two digits, or at the top of the backup.
    if (const StoredPlaces places = storedPlaces(fileId); places.nested == folderName + '/' + places.flat)
        if (const auto listed = catalogueFileSize(parent.parent_path().string() + '/', fileId))
            return listed;
    return catalogueFileSize(parent.string() + '/', fileId);
}

/// Whether anything at all stands at the path, a link to nothing included.
bool standsAtPath(const std::string &path)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

} // namespace

bool hasDatabaseHeader(const std::string &path)
{
    // Read through one descriptor, opened without waiting for a pipe's writer.
    const std::optional<FilePart> header = readFilePart(path, 0, databaseHeader.size());
    return header && header->bytes == databaseHeader;
}

std::string immutableDatabaseUri(const std::string &path)
{
    return SqliteRecovery::readOnlyUri(path);
}

BackupDatabaseFile::BackupDatabaseFile(const std::string &path)
    : m_held(path),
      m_exists(m_held.held()),
      m_uri(immutableDatabaseUri(m_exists ? m_held.readPath() : path)),
      m_path(m_exists ? m_held.readPath() : path)
{
    if (!m_exists)
        return;
    // Only a store whose header does not vouch for the bytes it has asks the catalogue what it should have: an intact
    // one costs a look at its header.
    const std::optional<FilePart> header = readFilePart(m_path, 0, fileHeaderSize);
    const std::int64_t size = header ? header->fileSize : 0;
    const std::optional<std::int64_t> vouched = header ? vouchedSize(header->bytes) : std::nullopt;
    if (header && (!vouched || *vouched > size)) {
        const std::optional<std::int64_t> listed = listedStoreSize(path);
        m_incomplete = listed && *listed > size;
        m_leftEmpty = listed == 0 && size == 0;
        if (m_incomplete)
            logError("The stored database %s holds %lld bytes though the backup's catalogue lists %lld", path.c_str(),
                     static_cast<long long>(size), static_cast<long long>(*listed));
    }
    // The file and its log are read as they were opened: a pipe put at either name meanwhile is never opened. A log
    // that is no regular file is one that cannot be read.
    const HeldFile log(path + walSuffix);
    m_logNoFile = !log.held() && standsAtPath(path + walSuffix);
    if (m_logNoFile)
        logError("The write-ahead log of %s is no file: the database is read without its newest changes", path.c_str());
    const bool withLog = log.held() && QFileInfo(QString::fromStdString(log.readPath())).size() > 0;
    if (!withLog) {
        const HeaderDamage damage = headerDamage(m_path);
        if (!damage.encoding && damage.pageSize == 0 && damage.reserved < 0)
            return;
    }
    m_copy = databaseCopy(path, m_path, withLog, log.readPath());
    if (!m_copy) {
        m_logUnread = withLog;
        m_headerDamaged = !withLog;
        return;
    }
    m_path = m_copy->path;
    m_uri = immutableDatabaseUri(m_path);
    m_logDamaged = m_copy->logDamaged;
    m_headerDamaged = m_copy->headerMended;
}

BackupDatabaseFile::~BackupDatabaseFile() = default;

int unreadLogCount()
{
    return unreadLogs;
}

std::uint64_t AnalysisSharing::hold(const std::string &backupFolder)
{
    holder = ++lastHolder;
    folder = normalizeDirPath(backupFolder);
    return holder;
}

bool AnalysisSharing::release(std::uint64_t held)
{
    if (holder != held)
        return false;
    holder = 0;
    folder.clear();
    return true;
}

SharedDatabaseCopies::SharedDatabaseCopies(const std::string &backupFolder)
{
    Replays &sharing = replays();
    const std::lock_guard lock(sharing.mutex);
    m_holder = sharing.hold(backupFolder);
    sharing.copies.clear();
}

SharedDatabaseCopies::~SharedDatabaseCopies()
{
    Replays &sharing = replays();
    const std::lock_guard lock(sharing.mutex);
    if (sharing.release(m_holder))
        sharing.copies.clear();
}
