#pragma once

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

/// A database being written for a sample: deleted rows stay in its free space, and no journal is left beside it.
class SampleDatabase
{
public:
    explicit SampleDatabase(const std::string &path);
    ~SampleDatabase();
    SampleDatabase(const SampleDatabase &) = delete;
    SampleDatabase &operator=(const SampleDatabase &) = delete;

    /// Runs statements; a failure throws, since a sample that is not what it claims is worthless.
    void exec(const std::string &sql);

private:
    struct sqlite3 *m_db = nullptr;
};

/// A text as an SQL literal.
[[nodiscard]] std::string sqlText(std::string_view text);
/// Bytes as an SQL blob literal.
[[nodiscard]] std::string sqlBlob(std::string_view bytes);
