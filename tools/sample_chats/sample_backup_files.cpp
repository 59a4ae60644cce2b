#include "tools/sample_chats/sample_backup_files.h"

#include "common/paths.h"
#include "common/texts.h"
#include "recovery/backup/digests.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <stdexcept>

namespace {

std::string lowerCase(std::string text)
{
    std::ranges::transform(text, text.begin(), [](char c) { return std::tolower(static_cast<unsigned char>(c)); });
    return text;
}

} // namespace

SampleBackupFiles::SampleBackupFiles(std::string backupFolder) : m_folder(normalizeDirPath(backupFolder))
{
    SampleDatabase manifest(m_folder + "Manifest.db", SampleDatabase::Opening::Keep);
    manifest.execute("CREATE TABLE IF NOT EXISTS files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT, flags "
                     "INTEGER, file BLOB)");
}

std::string SampleBackupFiles::reserve(std::string_view domain, std::string_view relativePath)
{
    const std::string id = lowerCase(backupFileId(domain, relativePath));
    SampleDatabase manifest(m_folder + "Manifest.db", SampleDatabase::Opening::Keep);
    manifest.execute("INSERT OR REPLACE INTO files VALUES(" + sqlText(id) + ", " + sqlText(domain) + ", " +
                     sqlText(relativePath) + ", 1, NULL)");
    const std::string stored = m_folder + id.substr(0, 2) + "/" + id;
    createParentDirectories(stored);
    return stored;
}

std::string SampleBackupFiles::add(std::string_view domain, std::string_view relativePath, std::string_view content)
{
    const std::string stored = reserve(domain, relativePath);
    std::ofstream file(stored, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!file)
        throw std::runtime_error("cannot write " + stored);
    return stored;
}

std::string sqlText(std::string_view text)
{
    std::string literal = "'";
    for (const char c : text) {
        if (c == '\'')
            literal += '\'';
        literal += c;
    }
    return literal + "'";
}

std::string sqlBlob(std::string_view bytes)
{
    return "X'" + hexUpper(bytes) + "'";
}
