#include "recovery/backup/backup_index.h"

#include "common/paths.h"
#include "common/texts.h"
#include "platform/whole_file.h"
#include "recovery/backup/backup_catalogue.h"
#include "recovery/backup/digests.h"
#include "recovery/backup/stored_file.h"
#include "recovery/backup/stored_file_set.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace {

constexpr std::string_view mbdbMagic("mbdb\x05\x00", 6);
constexpr std::uint16_t mbdbEmptyLength = 0xFFFF;
constexpr unsigned char firstPrintable = 0x20;
constexpr unsigned char lastPrintable = 0x7F;

/// Reads the big-endian fields of the binary catalogue; a read past the end yields nothing and marks the end.
class MbdbCursor
{
public:
    explicit MbdbCursor(std::string_view bytes) : m_bytes(bytes) {}

    [[nodiscard]] bool atEnd() const { return m_atEnd || m_position >= m_bytes.size(); }

    /// Whether a read wanted more bytes than were left.
    [[nodiscard]] bool overran() const { return m_atEnd; }

    template <typename Number>
    Number number()
    {
        Number value = 0;
        if (m_bytes.size() - m_position < sizeof(Number)) {
            m_position = m_bytes.size();
            m_atEnd = true;
            return value;
        }
        for (size_t i = 0; i < sizeof(Number); ++i)
            value = static_cast<Number>((value << 8) | static_cast<unsigned char>(m_bytes[m_position++]));
        return value;
    }

    /// A length-prefixed field; 0xFFFF and 0 are empty and have no bytes.
    std::string readMbdbString()
    {
        const auto length = number<std::uint16_t>();
        if (m_atEnd || length == mbdbEmptyLength || length == 0)
            return {};
        const size_t available = std::min<size_t>(length, m_bytes.size() - m_position);
        std::string value(m_bytes.substr(m_position, available));
        m_position += available;
        if (available < length)
            m_atEnd = true;
        return value;
    }

    MbdbData readMbdbData(MbdbData previous = {})
    {
        const std::string bytes = readMbdbString();
        if (bytes.empty())
            return previous;
        const bool printable = std::ranges::all_of(bytes, [](char byte) {
            const auto value = static_cast<unsigned char>(byte);
            return value >= firstPrintable && value <= lastPrintable;
        });
        return printable ? MbdbData{0, bytes} : MbdbData{1, hexUpper(bytes)};
    }

private:
    std::string_view m_bytes;
    size_t m_position = mbdbMagic.size();
    bool m_atEnd = false;
};

void readMbdbRecordBody(MbdbCursor &cursor, BackupFileEntry &entry)
{
    entry.relativePath = cursor.readMbdbString();
    entry.linkTarget = cursor.readMbdbString();
    entry.dataHash = cursor.readMbdbData();
    entry.encryptionKey = cursor.readMbdbData();
    entry.mode = cursor.number<std::uint16_t>();
    entry.inodeHigh = cursor.number<std::uint32_t>();
    entry.inodeLow = cursor.number<std::uint32_t>();
    entry.uid = cursor.number<std::uint32_t>();
    entry.gid = cursor.number<std::uint32_t>();
    entry.mtime = cursor.number<std::uint32_t>();
    entry.atime = cursor.number<std::uint32_t>();
    entry.ctime = cursor.number<std::uint32_t>();
    entry.size = cursor.number<std::uint64_t>();
    entry.protectionClass = cursor.number<std::uint8_t>();
    entry.propertyCount = cursor.number<std::uint8_t>();
    for (int i = 0; i < entry.propertyCount && !cursor.atEnd(); ++i) {
        MbdbProperty property;
        property.name = cursor.readMbdbString();
        property.value = cursor.readMbdbData();
        entry.properties.push_back(std::move(property));
    }
}

} // namespace

bool BackupIndex::load(const CVersion &iosVersion, const std::string &backupFolder)
{
    m_iosVersion = iosVersion;
    m_backupFolder = normalizeDirPath(backupFolder);

    const std::string manifestMbdb = m_backupFolder + "Manifest.mbdb";
    bool read = false;
    // A catalogue that is no file, even a link to a folder, is read as damaged: the chat scan is told, and goes on.
    if (catalogueAccess(m_backupFolder) != CatalogueAccess::Missing)
        read = readCatalogue(*backupCatalogue(m_backupFolder));
    else if (fileExists(manifestMbdb))
        read = readMbdb(manifestMbdb);
    if (!read) {
        m_entries.clear();
        return false;
    }

    const StoredFileSet storedFiles(m_backupFolder);
    for (BackupFileEntry &entry : m_entries) {
        // A catalogue ID that is no file ID, such as one with "../", resolves to nothing and is dropped.
        if (std::string stored = storedFiles.existingPath(entry.fileId); !stored.empty()) {
            entry.storedPath = std::move(stored);
            entry.fileName = fileNameOf(entry.relativePath);
        } else {
            entry.storedPath.clear();
        }
    }
    m_entries.remove_if([](const BackupFileEntry &entry) { return entry.storedPath.empty(); });
    return !m_entries.empty();
}

bool BackupIndex::readManifestDb(const std::string &path)
{
    return readCatalogue(BackupCatalogue(path));
}

bool BackupIndex::readCatalogue(const BackupCatalogue &catalogue)
{
    for (const CatalogueRow &row : catalogue.rows()) {
        BackupFileEntry &entry = m_entries.emplace_back();
        entry.domain = row.domain;
        entry.relativePath = row.relativePath;
        entry.fileId = row.fileId;
    }
    m_damaged = m_damaged || catalogue.damaged();
    return catalogue.opened();
}

bool BackupIndex::readMbdb(const std::string &path)
{
    const std::optional<std::string> bytes = readFileBytes(path);
    if (!bytes || !bytes->starts_with(mbdbMagic))
        return false;

    MbdbCursor cursor(*bytes);
    while (!cursor.atEnd()) {
        BackupFileEntry entry;
        entry.domain = cursor.readMbdbString();
        if (cursor.overran())
            break;
        readMbdbRecordBody(cursor, entry);
        entry.fileId = backupFileId(entry.domain, entry.relativePath);
        m_entries.push_back(std::move(entry));
    }
    return true;
}

std::string BackupIndex::storedFilePath(const std::string &fileId) const
{
    return ::storedFilePath(m_backupFolder, fileId);
}

std::string BackupIndex::pathOf(const std::string &domain, const std::string &relativePath) const
{
    return storedFilePath(backupFileId(domain, relativePath));
}
