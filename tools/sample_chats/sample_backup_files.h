#pragma once

#include "tools/sample_backup/sample_database.h"

#include <string>
#include <string_view>

/// Puts files into a backup folder as the phone does: each under its lower-case file ID in the folder of its first
/// two digits, and listed in the folder's Manifest.db, which is made when missing.
class SampleBackupFiles
{
public:
    explicit SampleBackupFiles(std::string backupFolder);

    /// Stores the bytes and lists the file; returns the stored path.
    std::string add(std::string_view domain, std::string_view relativePath, std::string_view content);

    /// Lists a file whose stored form the caller writes at the returned path, a database for instance.
    std::string reserve(std::string_view domain, std::string_view relativePath);

private:
    std::string m_folder;
};

/// A text as an SQL literal.
[[nodiscard]] std::string sqlText(std::string_view text);
/// Bytes as an SQL blob literal.
[[nodiscard]] std::string sqlBlob(std::string_view bytes);
