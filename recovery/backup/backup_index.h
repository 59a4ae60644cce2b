#pragma once

// The catalogue of one backup folder: which files the phone put into it, and where each lies.

#include "common/cversion.h"

#include <cstdint>
#include <list>
#include <string>
#include <vector>

/// A data field of the old binary catalogue: its bytes when all are printable, else their upper-case hex digits.
struct MbdbData {
    std::uint32_t isHex = 0;
    std::string value;
};

struct MbdbProperty {
    std::string name;
    MbdbData value;
};

/// One file of a backup's catalogue. Entries read from Manifest.db carry only domain, relative path and file ID; the
/// other catalogue fields exist for the binary format.
struct BackupFileEntry {
    std::string domain;
    std::string relativePath;
    std::string linkTarget;
    MbdbData dataHash;
    MbdbData encryptionKey;
    std::uint16_t mode = 0;
    std::uint32_t inodeHigh = 0;
    std::uint32_t inodeLow = 0;
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::uint32_t mtime = 0;
    std::uint32_t atime = 0;
    std::uint32_t ctime = 0;
    std::uint64_t size = 0;
    std::uint8_t protectionClass = 0;
    std::uint8_t propertyCount = 0;
    std::vector<MbdbProperty> properties;
    /// As the catalogue has it; the binary format gives it in upper case.
    std::string fileId;
    /// The stored file's full path; empty until resolved.
    std::string storedPath;
    /// The last component of `relativePath`.
    std::string fileName;
};

class BackupCatalogue;

/// The files that a backup folder really holds, in catalogue order. Reading it changes nothing in the folder.
class BackupIndex
{
public:
    /// Reads Manifest.db, or Manifest.mbdb when there is none, and keeps the entries whose stored file is present.
    /// True when at least one is. A Manifest.db that cannot be opened fails, whatever else lies beside it; one with
    /// damaged pages gives every entry that lies outside them, and `damaged()` tells of the others.
    bool load(const CVersion &iosVersion, const std::string &backupFolder);

    /// Appends one entry per row of the catalogue's `files` table that can be read. False when the file does not open
    /// as a database.
    bool readManifestDb(const std::string &path);

    /// Appends one entry per record of a binary catalogue. False when it cannot be read or is no version 5.0
    /// catalogue; a record cut short by the end of the file keeps the fields read before it.
    bool readMbdb(const std::string &path);

    /// The stored file of a file ID in either case; empty for a text that is no file ID. Need not exist.
    [[nodiscard]] std::string storedFilePath(const std::string &fileId) const;

    /// The stored file of a domain's relative path; it need not exist and the entry list is not consulted.
    [[nodiscard]] std::string pathOf(const std::string &domain, const std::string &relativePath) const;

    [[nodiscard]] std::list<BackupFileEntry> &entries() { return m_entries; }
    [[nodiscard]] const std::list<BackupFileEntry> &entries() const { return m_entries; }
    [[nodiscard]] const std::string &backupFolder() const { return m_backupFolder; }
    [[nodiscard]] const CVersion &iosVersion() const { return m_iosVersion; }

    /// Whether entries of the catalogue were lost to its damaged pages. A `load` that found no entry because of them is
    /// false, but leaves an index that can still be scanned.
    [[nodiscard]] bool damaged() const { return m_damaged; }

private:
    bool readCatalogue(const BackupCatalogue &catalogue);

    std::list<BackupFileEntry> m_entries;
    std::string m_backupFolder;
    CVersion m_iosVersion;
    bool m_damaged = false;
};
