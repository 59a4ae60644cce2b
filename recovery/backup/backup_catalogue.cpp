#include "recovery/backup/backup_catalogue.h"

#include "common/analysis_stop_flag.h"
#include "common/app_log.h"
#include "common/paths.h"
#include "platform/property_list.h"
#include "platform/whole_file.h"
#include "recovery/backup/backup_database_file.h"
#include "recovery/backup/reader_database.h"
#include "recovery/backup/stored_file.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string_view>

namespace {

constexpr const char *catalogueName = "Manifest.db";
constexpr const char *propertiesName = "Manifest.plist";

/// The catalogue's table of files as the phone defines it, by which its pages are found when the schema does not read.
const TableShape filesShape{
    {"fileID TEXT PRIMARY KEY", "domain TEXT", "relativePath TEXT", "flags INTEGER", "file BLOB"}};

std::int64_t integerCell(const std::string &cell)
{
    std::int64_t value = 0;
    std::from_chars(cell.data(), cell.data() + cell.size(), value);
    return value;
}

/// Whether a file that opened as a database lacks the table of files that every catalogue has, as one cut to nothing,
/// which SQLite opens as a database of no table.
bool lacksFiles(ReaderDatabase &database)
{
    return !database.hasColumn("Files", "fileID");
}

/// What the backup's property list says of its encryption; a list that cannot be read says nothing.
std::optional<bool> encryptionMark(const std::string &backupFolder)
{
    const std::optional<std::string> bytes = readFileBytes(backupFolder + propertiesName);
    if (!bytes)
        return std::nullopt;
    try {
        const auto properties = boost::any_cast<plist::Dictionary>(plist::read(*bytes));
        const auto found = properties.find("IsEncrypted");
        const bool *encrypted = found == properties.end() ? nullptr : boost::any_cast<bool>(&found->second);
        return encrypted ? std::optional<bool>(*encrypted) : std::nullopt;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

/// A damaged first page keeps the file's header; a file encrypted as a whole has none. One without a header is damage
/// only in a backup whose property list says that it is not encrypted.
bool lostToDamage(const std::string &backupFolder, const std::string &path)
{
    return hasDatabaseHeader(path) || encryptionMark(backupFolder) == false;
}

/// Whether something other than a file stands at the path, such as a named pipe, a folder or a link to one: what a
/// catalogue there held is lost as to damage, and no reader opens it.
bool standsForNoFile(const std::string &path)
{
    std::error_code error;
    return !isRegularFile(path) && std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

/// The size that the record of a file in the catalogue lists: the archive's objects hold one, its file's, with a size.
std::optional<std::int64_t> archivedFileSize(const std::string &record)
{
    try {
        const auto archive = boost::any_cast<plist::Dictionary>(plist::read(record));
        const auto objects = archive.find("$objects");
        if (objects == archive.end())
            return std::nullopt;
        for (const plist::Value &object : boost::any_cast<const plist::Array &>(objects->second)) {
            const auto *file = boost::any_cast<plist::Dictionary>(&object);
            const auto size = file ? file->find("Size") : plist::Dictionary::const_iterator();
            if (file && size != file->end())
                if (const auto *bytes = boost::any_cast<std::int64_t>(&size->second))
                    return *bytes;
        }
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

/// The catalogue that the analysis shares, once its first reader has begun to read it.
struct Shared : AnalysisSharing {
    std::shared_future<std::shared_ptr<const BackupCatalogue>> catalogue;
};

Shared &shared()
{
    static Shared instance;
    return instance;
}

} // namespace

CatalogueAccess catalogueAccess(const std::string &backupFolder)
{
    const std::string path = backupFolder + catalogueName;
    if (standsForNoFile(path))
        return encryptionMark(backupFolder) == true ? CatalogueAccess::Encrypted : CatalogueAccess::Present;
    if (!isRegularFile(path))
        return CatalogueAccess::Missing;
    if (encryptionMark(backupFolder) == true || !lostToDamage(backupFolder, path))
        return CatalogueAccess::Encrypted;
    return CatalogueAccess::Present;
}

BackupCatalogue::BackupCatalogue(const std::string &path)
{
    if (!isRegularFile(path)) {
        m_damaged = standsForNoFile(path);
        if (m_damaged)
            logError("The backup's catalogue %s is no file: the files it names are not found", path.c_str());
        return;
    }
    ReaderDatabase database;
    m_opened = database.open(path);
    if (!m_opened) {
        m_damaged = lostToDamage(std::filesystem::path(path).parent_path().string() + '/', path);
        return;
    }
    // The property blobs are of no use here and would only cost memory.
    database.forEachTableRow(
        "Files", {"ROWID", "fileID", "domain", "relativePath", "flags"},
        [this](std::vector<std::string> &cells) {
            m_rows.push_back({integerCell(cells[0]), std::move(cells[1]), std::move(cells[2]), std::move(cells[3]),
                              integerCell(cells[4])});
        },
        filesShape);
    m_damaged = database.passedDamage() || (m_rows.empty() && lacksFiles(database));
    std::ranges::sort(m_rows, {}, &CatalogueRow::rowId);
}

std::optional<std::int64_t> catalogueFileSize(const std::string &backupFolder, const std::string &fileId)
{
    const std::string path = backupFolder + catalogueName;
    ReaderDatabase database;
    if (!isRegularFile(path) || !database.open(path))
        return std::nullopt;
    // An ID is the same file's in either case, as the stored files are found by it.
    const std::vector<std::string> records =
        database.query("SELECT file FROM Files WHERE fileID = ? COLLATE NOCASE", {fileId});
    return records.size() == 1 ? archivedFileSize(records.front()) : std::nullopt;
}

std::shared_ptr<const BackupCatalogue> backupCatalogue(const std::string &backupFolder)
{
    Shared &sharing = shared();
    std::unique_lock lock(sharing.mutex);
    // A reader of an analysis stopped, of this backup as the one now running may be, stops its read at once: it reads
    // none in that analysis's stead.
    if (sharing.holder == 0 || sharing.folder != normalizeDirPath(backupFolder) || analysisStop()) {
        lock.unlock();
        return std::make_shared<const BackupCatalogue>(backupFolder + catalogueName);
    }
    // Whoever asks meanwhile waits for this read instead of making one of its own, but not under the lock: the window
    // takes it to begin or end an analysis, and must not wait on a disk that hangs inside the read.
    if (sharing.catalogue.valid()) {
        const auto reading = sharing.catalogue;
        lock.unlock();
        return reading.get();
    }
    std::promise<std::shared_ptr<const BackupCatalogue>> read;
    sharing.catalogue = read.get_future().share();
    lock.unlock();
    try {
        auto catalogue = std::make_shared<const BackupCatalogue>(backupFolder + catalogueName);
        read.set_value(catalogue);
        return catalogue;
    } catch (...) {
        read.set_exception(std::current_exception());
        throw;
    }
}

SharedCatalogue::SharedCatalogue(const std::string &backupFolder) : m_copies(backupFolder)
{
    Shared &sharing = shared();
    const std::lock_guard lock(sharing.mutex);
    m_holder = sharing.hold(backupFolder);
    sharing.catalogue = {};
}

SharedCatalogue::~SharedCatalogue()
{
    Shared &sharing = shared();
    const std::lock_guard lock(sharing.mutex);
    if (sharing.release(m_holder))
        sharing.catalogue = {};
}

bool SharedCatalogue::damaged() const
{
    Shared &sharing = shared();
    const std::lock_guard lock(sharing.mutex);
    // A catalogue still being read has lost nothing yet.
    const auto &catalogue = sharing.catalogue;
    return sharing.holder == m_holder && catalogue.valid() &&
           catalogue.wait_for(std::chrono::seconds(0)) == std::future_status::ready && catalogue.get()->damaged();
}
