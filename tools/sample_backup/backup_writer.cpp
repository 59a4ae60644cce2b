#include "tools/sample_backup/backup_writer.h"

#include "recovery/backup/digests.h"
#include "tools/sample_backup/property_lists.h"
#include "tools/sample_backup/sample_database.h"

#include <QCryptographicHash>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

void writeWholeFile(const std::string &path, std::string_view bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file.flush())
        throw std::runtime_error("cannot write " + path);
}

constexpr const char *manifestSchema = R"sql(
CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT, flags INTEGER, file BLOB);
CREATE INDEX FilesDomainIdx ON Files(domain);
CREATE INDEX FilesRelativePathIdx ON Files(relativePath);
CREATE INDEX FilesFlagsIdx ON Files(flags);
CREATE TABLE Properties (key TEXT PRIMARY KEY, value BLOB);
)sql";

constexpr int fileFlag = 1;
constexpr int directoryFlag = 2;
// Inode numbers of the phone's file system, made up but distinct.
constexpr std::uint64_t firstInode = 400000;

} // namespace

BackupWriter::BackupWriter(std::string folder) : m_folder(std::move(folder))
{
    fs::create_directories(m_folder);
}

std::string BackupWriter::fileIdOf(std::string_view domain, std::string_view relativePath)
{
    std::string id = backupFileId(domain, relativePath);
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return id;
}

std::string BackupWriter::uuidFor(std::string_view seed)
{
    const std::string digits = backupFileId("uuid", seed);
    return digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" + digits.substr(16, 4) +
           "-" + digits.substr(20, 12);
}

std::string BackupWriter::storedPath(const std::string &fileId) const
{
    return m_folder + fileId.substr(0, 2) + "/" + fileId;
}

std::string BackupWriter::addFileToWrite(std::string_view domain, std::string_view relativePath)
{
    Entry entry{fileIdOf(domain, relativePath), std::string(domain), std::string(relativePath), true};
    const std::string path = storedPath(entry.fileId);
    fs::create_directories(m_folder + entry.fileId.substr(0, 2));
    m_entries.push_back(std::move(entry));
    return path;
}

std::string BackupWriter::addFile(std::string_view domain, std::string_view relativePath, std::string_view bytes)
{
    const std::string path = addFileToWrite(domain, relativePath);
    const std::string digest =
        QCryptographicHash::hash(QByteArray::fromRawData(bytes.data(), int(bytes.size())), QCryptographicHash::Sha1)
            .toStdString();
    const auto [stored, isNew] = m_pathOfContent.try_emplace(digest, path);
    if (isNew)
        writeWholeFile(path, bytes);
    else
        fs::create_hard_link(stored->second, path);
    return m_entries.back().fileId;
}

void BackupWriter::addDirectory(std::string_view domain, std::string_view relativePath)
{
    m_entries.push_back({fileIdOf(domain, relativePath), std::string(domain), std::string(relativePath), false});
}

void BackupWriter::writeManifestDb() const
{
    SampleDatabase db(m_folder + "Manifest.db");
    db.execute(manifestSchema);
    SampleStatement insert(db, "INSERT INTO Files VALUES (?, ?, ?, ?, ?)");
    db.inTransaction([&] {
        std::uint64_t inode = firstInode;
        for (const Entry &entry : m_entries) {
            const std::uint64_t size = entry.isFile ? fs::file_size(storedPath(entry.fileId)) : 0;
            const std::string record = catalogueFileRecord(entry.relativePath, size, entry.isFile, inode++);
            insert.run({entry.fileId, entry.domain, entry.relativePath, entry.isFile ? fileFlag : directoryFlag,
                        SqlBlob{record}});
        }
    });
}

void BackupWriter::finish(const SampleDevice &device)
{
    writeManifestDb();
    writeWholeFile(m_folder + "Info.plist", infoPropertyList(device));
    writeWholeFile(m_folder + "Status.plist", statusPropertyList(device));
    writeWholeFile(m_folder + "Manifest.plist", manifestPropertyList(device));
}
