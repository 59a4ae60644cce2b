#pragma once

// The list of past scans, kept in BackupCfg.ini, and the history folders that hold their backups.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

/// One past scan. Every value but `Id` is text, exactly as the file holds it.
struct ScanHistoryRecord {
    int Id = 0;
    /// The backup's device folder: the scan's folder "H_<Id>", the phone's identifier and a "/".
    std::string FullPath;
    /// Seconds since 1970 (UTC) when the record was added.
    std::string CreateTime;
    std::string DeviceName;
    std::string DeviceFamily;
    std::string ProductVersion;
    /// Bytes below `FullPath` when the record was added.
    std::string TotalFileSize;

    bool operator==(const ScanHistoryRecord &) const = default;
};

/// What a record keeps of the phone that was backed up.
struct ScannedDevice {
    int historyIndex = 0;
    std::string udid;
    std::string deviceName;
    std::string deviceFamily;
    std::string productVersion;
    /// When the backup ended, in seconds since 1970; 0 for the moment it is listed.
    std::int64_t endedAt = 0;
};

/// The scan history of this user. One store serves the whole program (`instance`); it is used on the GUI thread only,
/// except `deleteFolder`, which touches no field.
class ScanHistoryStore
{
public:
    [[nodiscard]] static ScanHistoryStore &instance();
    /// The store once it has loaded, else null.
    [[nodiscard]] static ScanHistoryStore *loadedInstance();

    /// Reads the file, or creates it on a first start, and makes the history root the storage root. False for a
    /// malformed or unreadable file, which is then left as it is.
    bool load();
    /// Why the last `load` could not read the file, in the system's words; empty when it loaded or read a malformed
    /// file.
    [[nodiscard]] const std::string &readFailure() const { return m_readFailure; }
    /// Writes the whole store when it has loaded, on the file writer's thread: the caller never waits on the disk, and
    /// `load` reads what was saved. A failure keeps the old file whole and is logged.
    void save();
    /// Empties the list, keeping the installation id and the first-run date.
    void init(int nextId, std::string topPath, bool newDay);
    [[nodiscard]] static std::string configPath();

    /// Adds the record of a finished backup of `totalFileSize` bytes, makes it current and saves; it returns the
    /// record's index. A backup measured after a later one is listed below it: the records keep the order in which
    /// their backups ended. The size is measured by the caller, away from the GUI thread. -1, and nothing added, when
    /// the phone's identifier is not one plain path component.
    int addRecord(const ScannedDevice &device, std::int64_t totalFileSize);
    /// Removes a record from the list and the totals and saves. Its folder stays: see `deleteRecordFolder`.
    void deleteRecord(int index);
    /// Gives the records of these scans the sizes measured since they were listed, at the cost of one change and one
    /// save; the indexes of the records still listed.
    std::vector<int> setRecordSizes(const std::vector<std::pair<ScanHistoryRecord, std::int64_t>> &measured);
    /// Deletes the history folder of a record. True when the record may go: its folder is gone now, was gone before,
    /// or its path is not that of a history folder, in which case nothing is deleted.
    [[nodiscard]] bool deleteRecordFolder(int index) const;
    /// The same for a record of any list; it may run on any thread. Where `folderShared`, as a damaged file may list
    /// a scan that stays in the same history folder, only the record's own folder within it goes.
    [[nodiscard]] static bool deleteFolderOf(const ScanHistoryRecord &record, bool folderShared = false);
    /// Deletes every history folder and forgets the records whose folder went; ids keep counting. False when a folder
    /// could not be deleted: its record stays.
    bool deleteAll();
    /// Forgets the records of the scans asked for but those kept, whose folders stayed, and saves; any other record
    /// stays, and ids keep counting. A scan is its id and folder together, as for `indexOf`. It asks nothing of the
    /// disk.
    void forgetRecords(const std::vector<ScanHistoryRecord> &asked, const std::vector<ScanHistoryRecord> &kept);
    /// Deletes a folder with everything in it, following no link; an empty or relative path does nothing. True when
    /// nothing is left at the path.
    static bool deleteFolder(const std::string &folder);

    /// The folder "H_<Id>" that holds a record's backup, or empty when its path is not one.
    [[nodiscard]] static std::string historyFolderOf(const ScanHistoryRecord &record);

    /// Sets the history root and makes it the storage root. The caller saves.
    void setTopPath(const std::string &path);
    /// Sets the history root that the caller has made the storage root already, asking nothing of the disk.
    void setMadeTopPath(const std::string &path);
    [[nodiscard]] const std::string &topPath() const { return m_topPath; }

    /// The id of the next scan, whose folder it makes for the user alone. It skips ids where anything stands in the
    /// folder's place or that a record holds, and is saved at once; the folder, made before the id is given out, keeps
    /// any later scan out of it even before the file is written. 0,
    /// and no folder made, when the root is not the user's alone.
    [[nodiscard]] int takeNextId();
    /// What `takeNextId` does on the disk, to be run on any thread so that a slow disk keeps no window waiting: it
    /// makes the next scan's folder and returns its id, or 0. The id is the scan's once `takeMadeId` has it.
    [[nodiscard]] std::function<int()> nextFolderMaker() const;
    /// Takes the id of a folder that `nextFolderMaker` made as the next scan's, and saves; 0 takes nothing.
    void takeMadeId(int id);

    [[nodiscard]] int totalCount() const { return static_cast<int>(m_records->size()); }
    [[nodiscard]] std::int64_t totalSize() const { return m_totalSize; }
    [[nodiscard]] std::string totalSizeText() const;
    [[nodiscard]] static std::string recordSizeText(const ScanHistoryRecord &record);

    [[nodiscard]] int currentIdx() const { return m_currentIdx; }
    void setCurrentIdx(int index) { m_currentIdx = index; }
    /// The record at `currentIdx`, which must be a valid index.
    [[nodiscard]] const ScanHistoryRecord &currentRecord() const;
    [[nodiscard]] const ScanHistoryRecord &record(int index) const;
    /// The index of the record of the same scan as `scan`, or -1. A scan is its id and folder together: a
    /// damaged file may give two records one id. Of records of one id and folder, the one equal to `scan` in every
    /// field is taken first.
    [[nodiscard]] int indexOf(const ScanHistoryRecord &scan) const;

    [[nodiscard]] const std::string &guid() const { return m_guid; }
    [[nodiscard]] int daysSinceFirstRun() const;
    [[nodiscard]] bool isNewDay() const { return m_newDay; }
    [[nodiscard]] bool isLoaded() const { return m_loaded; }

private:
    /// The records to change, copied first while a save still reads them.
    std::vector<ScanHistoryRecord> &changedRecords();

    std::int64_t m_totalSize = 0;
    int m_currentIdx = -1;
    int m_nextId = 1;
    std::string m_topPath;
    std::string m_guid;
    std::string m_firstRunDate;
    std::string m_currentDate;
    /// Shared with the saves that build the file from them, which never change them.
    std::shared_ptr<std::vector<ScanHistoryRecord>> m_records = std::make_shared<std::vector<ScanHistoryRecord>>();
    bool m_loaded = false;
    bool m_newDay = false;
    std::string m_readFailure;
};
