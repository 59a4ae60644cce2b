#include "recovery/backup/backup_database_file.h"

#include "common/app_log.h"
#include "common/paths.h"
#include "common/storage_layout.h"
#include "recovery/backup/stored_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <string_view>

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
        if (copy->isValid() && replayIntoCopy(path, copyPath)) {
            m_path = copyPath.toStdString();
            m_uri = immutableDatabaseUri(m_path);
            m_copy = std::move(copy);
            return;
        }
    }
    m_logUnread = true;
    ++unreadLogs;
    logError("Could not replay the write-ahead log of %s; reading the database without it", path.c_str());
}

BackupDatabaseFile::~BackupDatabaseFile() = default;

int unreadLogCount()
{
    return unreadLogs;
}
