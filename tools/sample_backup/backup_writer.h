#pragma once

// The folder of a backup: its stored files under their IDs, the catalogue that lists them and the property lists.

#include "tools/sample_backup/sample_records.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

/// Lays out a backup folder of iOS 10 and later. Files are stored in lower case in the folder named by the first two
/// digits of their ID; identical contents are stored once and hard-linked, so large samples stay small on disk.
class BackupWriter
{
public:
    /// `folder` ends with "/"; it is created when missing.
    explicit BackupWriter(std::string folder);

    [[nodiscard]] const std::string &folder() const { return m_folder; }

    /// Stores a file and lists it; returns its lower-case ID.
    std::string addFile(std::string_view domain, std::string_view relativePath, std::string_view bytes);

    /// Lists a file that the caller then writes at the returned path, whose folder exists.
    std::string addFileToWrite(std::string_view domain, std::string_view relativePath);

    /// Lists a folder of the phone; a backup stores nothing for it.
    void addDirectory(std::string_view domain, std::string_view relativePath);

    /// Writes Manifest.db and the property lists. Called once, after the last file.
    void finish(const SampleDevice &device);

    /// The lower-case ID of a file.
    [[nodiscard]] static std::string fileIdOf(std::string_view domain, std::string_view relativePath);

    /// A UUID in upper case, made up from a seed text, that the same seed always gives.
    [[nodiscard]] static std::string uuidFor(std::string_view seed);

private:
    struct Entry {
        std::string fileId;
        std::string domain;
        std::string relativePath;
        bool isFile = true;
    };

    std::string storedPath(const std::string &fileId) const;
    void writeManifestDb() const;

    std::string m_folder;
    std::vector<Entry> m_entries;
    std::map<std::string, std::string> m_pathOfContent; ///< By SHA-1 of the bytes.
};
