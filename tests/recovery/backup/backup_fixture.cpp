#include "tests/recovery/backup/backup_fixture.h"

#include "recovery/backup/digests.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>

void executeSql(const std::string &path, std::string_view sql)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK) << path;
    char *error = nullptr;
    const std::string text(sql);
    EXPECT_EQ(sqlite3_exec(db, text.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << text;
    sqlite3_free(error);
    sqlite3_close(db);
}

BackupFixture::BackupFixture(Layout layout) : m_folder(m_temp.path("备份 #1/")), m_layout(layout)
{
    writeFile(m_folder + "Manifest.db", "");
    executeSql(
        m_folder + "Manifest.db",
        "CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT, flags INTEGER, file BLOB)");
}

std::string BackupFixture::storedPath(std::string_view domain, std::string_view relativePath) const
{
    std::string id = backupFileId(domain, relativePath);
    std::ranges::transform(id, id.begin(), [](char digit) { return std::tolower(static_cast<unsigned char>(digit)); });
    return m_folder + (m_layout == Layout::SubFolders ? id.substr(0, 2) + '/' : std::string()) + id;
}

std::string BackupFixture::addFile(std::string_view domain, std::string_view relativePath, std::string_view content)
{
    const std::string path = storedPath(domain, relativePath);
    writeFile(path, content);
    std::string id = backupFileId(domain, relativePath);
    std::ranges::transform(id, id.begin(), [](char digit) { return std::tolower(static_cast<unsigned char>(digit)); });
    sqlite3 *db = nullptr;
    sqlite3_open((m_folder + "Manifest.db").c_str(), &db);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Files VALUES (?, ?, ?, 1, NULL)", -1, &insert, nullptr);
    sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, domain.data(), static_cast<int>(domain.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, relativePath.data(), static_cast<int>(relativePath.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return path;
}

std::string BackupFixture::addDatabase(std::string_view domain, std::string_view relativePath, std::string_view sql)
{
    const std::string path = addFile(domain, relativePath, "");
    executeSql(path, sql);
    return path;
}

void BackupFixture::executeOnManifest(std::string_view sql) const
{
    executeSql(m_folder + "Manifest.db", sql);
}
