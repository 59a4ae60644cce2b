#include "recovery/backup/backup_database_file.h"

#include "common/app_log.h"
#include "common/paths.h"
#include "common/storage_layout.h"
#include "recovery/backup/stored_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <string_view>

/// A private copy of one stored database into which its log was replayed; its folder goes with its last holder.
struct ReplayedDatabaseCopy {
    std::unique_ptr<QTemporaryDir> folder;
    std::string path;
};

namespace {

constexpr const char *walSuffix = "-wal";
constexpr std::string_view databaseHeader("SQLite format 3\0", 16);

std::atomic<int> unreadLogs{0};

/// Copies the file and its log, then folds the log into the copy, so that the copy reads alone.
bool replayIntoCopy(const std::string &path, const QString &copy)
{
    const QString source = QString::fromStdString(path);
    if (!QFile::copy(source, copy) || !QFile::copy(source + walSuffix, copy + walSuffix))
        return false;
    // A copy keeps the permissions of its source, and a backup may be read-only: the replay writes to the copy.
    constexpr auto readWrite = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!QFile::setPermissions(copy, readWrite) || !QFile::setPermissions(copy + walSuffix, readWrite))
        return false;

    sqlite3 *db = nullptr;
    const bool opened = sqlite3_open_v2(copy.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    const bool folded =
        opened && sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return folded;
}

/// The copy of the database at `path`, in the program's temporary folder or else the system's; null, told in the log
/// and counted, when neither takes it.
std::shared_ptr<const ReplayedDatabaseCopy> replayedCopy(const std::string &path)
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
        if (copy->isValid() && replayIntoCopy(path, copyPath))
            return std::make_shared<const ReplayedDatabaseCopy>(
                ReplayedDatabaseCopy{std::move(copy), copyPath.toStdString()});
    }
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

/// The copy of the database at `path`: the analysis's own when the file lies in the folder that it reads, else one made
/// for this caller alone.
std::shared_ptr<const ReplayedDatabaseCopy> databaseCopy(const std::string &path)
{
    Replays &sharing = replays();
    std::unique_lock lock(sharing.mutex);
    const std::string key = canonicalPath(path);
    if (sharing.holder == 0 || !key.starts_with(sharing.folder)) {
        lock.unlock();
        return replayedCopy(path);
    }
    std::shared_ptr<SharedReplay> &entry = sharing.copies[key];
    if (!entry)
        entry = std::make_shared<SharedReplay>();
    const std::shared_ptr<SharedReplay> replay = entry;
    // The list is not held while one database is copied: the copies of the others go on meanwhile.
    lock.unlock();
    const std::lock_guard replaying(replay->mutex);
    if (!replay->tried) {
        replay->copy = replayedCopy(path);
        replay->tried = true;
    }
    return replay->copy;
}

} // namespace

bool hasDatabaseHeader(const std::string &path)
{
    if (!isRegularFile(path))
        return false;
    std::ifstream file(path, std::ios::binary);
    std::string header(databaseHeader.size(), '\0');
    return file.read(header.data(), static_cast<std::streamsize>(header.size())) && header == databaseHeader;
}

std::string immutableDatabaseUri(const std::string &path)
{
    return "file:" + QUrl::toPercentEncoding(QString::fromStdString(path), "/").toStdString() + "?mode=ro&immutable=1";
}

BackupDatabaseFile::BackupDatabaseFile(const std::string &path)
    : m_exists(isRegularFile(path)), m_uri(immutableDatabaseUri(path)), m_path(path)
{
    if (!m_exists || QFileInfo(QString::fromStdString(path + walSuffix)).size() <= 0)
        return;
    m_copy = databaseCopy(path);
    if (!m_copy) {
        m_logUnread = true;
        return;
    }
    m_path = m_copy->path;
    m_uri = immutableDatabaseUri(m_path);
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
