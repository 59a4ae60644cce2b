#include "recovery/history/scan_history_store.h"

#include "common/app_log.h"
#include "common/paths.h"
#include "common/storage_layout.h"
#include "common/texts.h"
#include "platform/file_writer.h"
#include "platform/folders.h"
#include "platform/ini_file.h"

#include <QDate>
#include <QDateTime>
#include <QUuid>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char *globalSection = "Global";
constexpr const char *recordSectionPrefix = "Recd";
constexpr const char *dateFormat = "yyyy-MM-dd";

/// A decimal number of the file; malformed text reads as 0.
template <typename Number>
Number numberOf(const std::optional<std::string> &text)
{
    Number value = 0;
    if (text) {
        const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
        if (error != std::errc() || end != text->data() + text->size())
            value = 0;
    }
    return value;
}

std::string today()
{
    return QDate::currentDate().toString(dateFormat).toStdString();
}

std::string newGuid()
{
    return QUuid::createUuid().toString().toStdString();
}

std::string recordSection(size_t index)
{
    return recordSectionPrefix + std::to_string(index + 1);
}

/// The text fields of a record, in the order of the file.
constexpr std::pair<const char *, std::string ScanHistoryRecord::*> recordTexts[] = {
    {"FullPath", &ScanHistoryRecord::FullPath},
    {"CreateTime", &ScanHistoryRecord::CreateTime},
    {"DeviceName", &ScanHistoryRecord::DeviceName},
    {"DeviceFamily", &ScanHistoryRecord::DeviceFamily},
    {"ProductVersion", &ScanHistoryRecord::ProductVersion},
    {"TotalFileSize", &ScanHistoryRecord::TotalFileSize},
};

std::optional<ScanHistoryRecord> readRecord(const IniFile &file, const std::string &section)
{
    ScanHistoryRecord record;
    record.Id = numberOf<int>(file.value(section, "Id"));
    for (const auto &[key, field] : recordTexts) {
        std::optional<std::string> text = file.value(section, key);
        if (!text)
            return std::nullopt;
        record.*field = std::move(*text);
    }
    return record;
}

/// The system's reason why a file cannot be read, tried without waiting on it; empty when it reads.
std::string readFailureOf(const std::string &path)
{
    const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return std::strerror(errno);
    char byte = 0;
    const bool failed = read(descriptor, &byte, 1) < 0;
    const int error = errno;
    close(descriptor);
    return failed ? std::strerror(error) : std::string();
}

} // namespace

ScanHistoryStore &ScanHistoryStore::instance()
{
    static ScanHistoryStore store;
    return store;
}

ScanHistoryStore *ScanHistoryStore::loadedInstance()
{
    return instance().m_loaded ? &instance() : nullptr;
}

std::string ScanHistoryStore::configPath()
{
    const std::string path = userDataHome() + "QELVO ZOLP/BackupCfg.ini";
    createParentDirectories(path);
    return path;
}

bool ScanHistoryStore::load()
{
    m_loaded = false;
    m_readFailure.clear();
    const std::string path = configPath();
    // What this process saved is on the disk before it is read, so that a second load never takes it for a first run.
    waitForFileWrites(path);
    // Only where nothing stands is this a first run: a folder there is a history that cannot be read.
    if (!fileExists(path) && !directoryExists(path)) {
        init(1, toUtf8String(driveWithMostFreeSpace()) + "QELVO KTZ for iOS/", true);
        m_loaded = true;
        save();
        setStorageRoot(m_topPath);
        return true;
    }

    const std::optional<IniFile> file = IniFile::load(path);
    if (!file) {
        m_readFailure = readFailureOf(path);
        return false;
    }
    const std::optional<std::string> totalSize = file->value(globalSection, "totalSize");
    const std::optional<std::string> topPath = file->value(globalSection, "topPath");
    if (!totalSize || !topPath)
        return false;

    std::vector<ScanHistoryRecord> records;
    const int count = numberOf<int>(file->value(globalSection, "totalCount"));
    for (int index = 0; index < count; ++index) {
        std::optional<ScanHistoryRecord> record = readRecord(*file, recordSection(static_cast<size_t>(index)));
        if (!record)
            return false;
        records.push_back(std::move(*record));
    }

    m_records = std::make_shared<std::vector<ScanHistoryRecord>>(std::move(records));
    m_totalSize = numberOf<std::int64_t>(totalSize);
    m_currentIdx = numberOf<int>(file->value(globalSection, "currentIdx"));
    m_nextId = numberOf<int>(file->value(globalSection, "nextId"));
    m_topPath = *topPath;
    m_guid = file->value(globalSection, "guid").value_or(newGuid());
    const std::optional<std::string> storedDate = file->value(globalSection, "currentDate");
    m_currentDate = today();
    m_newDay = storedDate != m_currentDate;
    m_firstRunDate = file->value(globalSection, "firstRunDate").value_or(m_currentDate);
    m_loaded = true;
    setStorageRoot(m_topPath);
    return true;
}

void ScanHistoryStore::save()
{
    if (!m_loaded)
        return;
    std::vector<std::pair<const char *, std::string>> globals = {
        {"totalCount", std::to_string(m_records->size())},
        {"totalSize", std::to_string(m_totalSize)},
        {"currentIdx", std::to_string(m_currentIdx)},
        {"nextId", std::to_string(m_nextId)},
        {"topPath", m_topPath},
        {"firstRunDate", m_firstRunDate},
        {"currentDate", m_currentDate},
        {"guid", m_guid},
    };
    // The window must not wait on a disk that a backup keeps busy, nor on the text of a long history: the writer's
    // thread builds the file from the records as they are now and writes it whole.
    std::shared_ptr<const std::vector<ScanHistoryRecord>> records = m_records;
    const auto text = [globals = std::move(globals), records = std::move(records)] {
        IniFile file;
        for (const auto &[key, value] : globals)
            file.setValue(globalSection, key, value);
        for (size_t index = 0; index < records->size(); ++index) {
            const ScanHistoryRecord &record = (*records)[index];
            const std::string section = recordSection(index);
            file.setValue(section, "Id", std::to_string(record.Id));
            for (const auto &[key, field] : recordTexts)
                file.setValue(section, key, record.*field);
        }
        return file.text();
    };
    replaceFileMadeLater(configPath(), text, FileReaders::User, [](const std::string &, std::error_code error) {
        logError("Could not save the scan history: %s", error.message().c_str());
    });
}

std::vector<ScanHistoryRecord> &ScanHistoryStore::changedRecords()
{
    if (m_records.use_count() > 1)
        m_records = std::make_shared<std::vector<ScanHistoryRecord>>(*m_records);
    else
        // What a save that let them go read of them is done before they change.
        std::atomic_thread_fence(std::memory_order_acquire);
    return *m_records;
}

void ScanHistoryStore::init(int nextId, std::string topPath, bool newDay)
{
    changedRecords().clear();
    m_totalSize = 0;
    m_currentIdx = -1;
    m_nextId = nextId;
    m_topPath = std::move(topPath);
    m_newDay = newDay;
    if (m_guid.empty())
        m_guid = newGuid();
    m_currentDate = today();
    if (m_firstRunDate.empty())
        m_firstRunDate = m_currentDate;
}

int ScanHistoryStore::addRecord(const ScannedDevice &device, std::int64_t totalFileSize)
{
    std::string fullPath = deviceHistoryPath(device.historyIndex, device.udid);
    if (fullPath.empty())
        return -1;
    const std::int64_t ended = device.endedAt != 0 ? device.endedAt : QDateTime::currentSecsSinceEpoch();
    // Within one second, the later scan has the greater id.
    std::vector<ScanHistoryRecord> &records = changedRecords();
    const auto later = std::ranges::find_if(records, [ended, &device](const ScanHistoryRecord &listed) {
        const auto listedEnd = numberOf<std::int64_t>(listed.CreateTime);
        return listedEnd > ended || (listedEnd == ended && listed.Id > device.historyIndex);
    });
    const auto added = records.insert(later, {
                                                 .Id = device.historyIndex,
                                                 .FullPath = std::move(fullPath),
                                                 .CreateTime = std::to_string(ended),
                                                 .DeviceName = device.deviceName,
                                                 .DeviceFamily = device.deviceFamily,
                                                 .ProductVersion = device.productVersion,
                                                 .TotalFileSize = std::to_string(totalFileSize),
                                             });
    m_totalSize += totalFileSize;
    m_currentIdx = static_cast<int>(added - records.begin());
    save();
    return m_currentIdx;
}

void ScanHistoryStore::deleteRecord(int index)
{
    const int countBefore = totalCount();
    if (index < 0 || index >= countBefore)
        return;
    m_currentIdx = index < m_currentIdx ? m_currentIdx - 1 : std::min(m_currentIdx, countBefore - 2);
    std::vector<ScanHistoryRecord> &records = changedRecords();
    m_totalSize -= numberOf<std::int64_t>(records[static_cast<size_t>(index)].TotalFileSize);
    records.erase(records.begin() + index);
    save();
}

std::vector<int>
ScanHistoryStore::setRecordSizes(const std::vector<std::pair<ScanHistoryRecord, std::int64_t>> &measured)
{
    // Found by one pass over the records, changed in one copy and saved once: a long history measured whole costs
    // the window no more than its records.
    std::multimap<int, int> byId;
    for (int index = 0; index < totalCount(); ++index)
        byId.emplace(record(index).Id, index);
    std::vector<int> changed;
    for (const auto &[scan, totalFileSize] : measured) {
        const auto [first, last] = byId.equal_range(scan.Id);
        // Of records of one id and folder, the one still as measured is taken first: each gets its size.
        auto found = std::find_if(first, last, [&](const auto &each) { return record(each.second) == scan; });
        if (found == last)
            found = std::find_if(first, last,
                                 [&](const auto &each) { return record(each.second).FullPath == scan.FullPath; });
        if (found == last)
            continue;
        ScanHistoryRecord &listed = changedRecords()[static_cast<size_t>(found->second)];
        m_totalSize += totalFileSize - numberOf<std::int64_t>(listed.TotalFileSize);
        listed.TotalFileSize = std::to_string(totalFileSize);
        changed.push_back(found->second);
    }
    if (!changed.empty())
        save();
    return changed;
}

std::string ScanHistoryStore::historyFolderOf(const ScanHistoryRecord &record)
{
    const std::string folder = normalizePath(parentPathOf(normalizePath(record.FullPath)));
    const bool isHistoryFolder = folder.starts_with('/') && fileNameOf(folder) == "H_" + std::to_string(record.Id);
    return isHistoryFolder ? folder : std::string();
}

bool ScanHistoryStore::deleteRecordFolder(int index) const
{
    return deleteFolderOf(record(index));
}

bool ScanHistoryStore::deleteFolderOf(const ScanHistoryRecord &record, bool folderShared)
{
    const std::string folder = historyFolderOf(record);
    if (folder.empty())
        logError("Not deleting the folder of scan %d: %s is no history folder", record.Id, record.FullPath.c_str());
    return folder.empty() || deleteFolder(folderShared ? normalizePath(record.FullPath) : folder);
}

bool ScanHistoryStore::deleteAll()
{
    std::vector<ScanHistoryRecord> kept;
    for (int index = 0; index < totalCount(); ++index) {
        if (!deleteRecordFolder(index))
            kept.push_back(record(index));
    }
    const bool allGone = kept.empty();
    forgetRecords(std::vector(*m_records), kept);
    return allGone;
}

void ScanHistoryStore::forgetRecords(const std::vector<ScanHistoryRecord> &asked,
                                     const std::vector<ScanHistoryRecord> &kept)
{
    // Record by record, not by id: a damaged file may give two records one id.
    using Scan = std::pair<int, std::string>;
    const auto scanOf = [](const ScanHistoryRecord &record) { return Scan{record.Id, record.FullPath}; };
    std::set<Scan> gone;
    for (const ScanHistoryRecord &each : asked)
        gone.insert(scanOf(each));
    for (const ScanHistoryRecord &each : kept)
        gone.erase(scanOf(each));
    std::erase_if(changedRecords(), [&](const ScanHistoryRecord &each) { return gone.contains(scanOf(each)); });
    if (m_records->empty()) {
        init(m_nextId, m_topPath, false);
    } else {
        m_currentIdx = -1;
        m_totalSize = 0;
        for (const ScanHistoryRecord &each : *m_records)
            m_totalSize += numberOf<std::int64_t>(each.TotalFileSize);
    }
    save();
}

bool ScanHistoryStore::deleteFolder(const std::string &folder)
{
    if (!folder.starts_with('/'))
        return folder.empty();
    const bool gone = removeDirectoryTree(folder, true);
    if (!gone)
        logError("Could not delete %s", folder.c_str());
    return gone;
}

void ScanHistoryStore::setTopPath(const std::string &path)
{
    setMadeTopPath(path);
    setStorageRoot(m_topPath);
}

void ScanHistoryStore::setMadeTopPath(const std::string &path)
{
    m_topPath = normalizeDirPath(path);
}

int ScanHistoryStore::takeNextId()
{
    const int id = nextFolderMaker()();
    takeMadeId(id);
    return id;
}

std::function<int()> ScanHistoryStore::nextFolderMaker() const
{
    std::vector<int> held;
    for (const ScanHistoryRecord &record : *m_records)
        held.push_back(record.Id);
    return [root = normalizeDirPath(m_topPath), held = std::move(held), first = std::max(m_nextId, 1)] {
        // In a root that others may write, they could swap the scan's folder while the backup goes in.
        if (!isPrivateFolder(root)) {
            logError("No scan folder is made in %s: it is not the user's alone", root.c_str());
            return 0;
        }
        // The scan's folder is made here, for the user alone, and only where nothing stood, not even a link. A root
        // that cannot be written in fails the scan later, as it would have.
        // Past the largest id, the smallest free one.
        int id = first;
        while (std::ranges::find(held, id) != held.end() ||
               createNewPrivateFolder(historyFolderPath(id)) == std::errc::file_exists)
            id = id == std::numeric_limits<int>::max() ? 1 : id + 1;
        return id;
    };
}

void ScanHistoryStore::takeMadeId(int id)
{
    if (id <= 0)
        return;
    m_nextId = std::max(m_nextId, id == std::numeric_limits<int>::max() ? id : id + 1);
    save();
}

std::string ScanHistoryStore::totalSizeText() const
{
    return sizeText(m_totalSize);
}

std::string ScanHistoryStore::recordSizeText(const ScanHistoryRecord &record)
{
    return sizeText(numberOf<std::int64_t>(record.TotalFileSize));
}

const ScanHistoryRecord &ScanHistoryStore::currentRecord() const
{
    return record(m_currentIdx);
}

const ScanHistoryRecord &ScanHistoryStore::record(int index) const
{
    return m_records->at(static_cast<size_t>(index));
}

int ScanHistoryStore::indexOf(const ScanHistoryRecord &scan) const
{
    auto found = std::ranges::find(*m_records, scan);
    if (found == m_records->end())
        found = std::ranges::find_if(*m_records, [&scan](const ScanHistoryRecord &listed) {
            return listed.Id == scan.Id && listed.FullPath == scan.FullPath;
        });
    return found == m_records->end() ? -1 : static_cast<int>(found - m_records->begin());
}

int ScanHistoryStore::daysSinceFirstRun() const
{
    const QDate first = QDate::fromString(QString::fromStdString(m_firstRunDate), dateFormat);
    const QDate current = QDate::fromString(QString::fromStdString(m_currentDate), dateFormat);
    return first.isValid() && current.isValid() ? static_cast<int>(first.daysTo(current)) : 0;
}
