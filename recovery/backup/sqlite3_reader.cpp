#include "recovery/backup/sqlite3_reader.h"

#include "common/paths.h"
#include "recovery/backup/stored_file.h"

#include <iterator>

bool CategoryReader::openStore(std::string_view fileId)
{
    const bool wasOpen = database().isOpen();
    if (openBackupFile(fileId))
        return true;
    if (!wasOpen)
        if (const std::string path = storedFilePath(backupFolder(), fileId); !path.empty() && fileExists(path))
            m_storeDamaged = true;
    return false;
}

void CategoryReader::forEachStoreRow(const std::string &table, const std::vector<std::string> &columns,
                                     const ReaderDatabase::RowCallback &row)
{
    database().forEachTableRow(table, columns, row);
    m_storeDamaged = m_storeDamaged || database().passedDamage();
}

std::vector<TableRow> CategoryReader::storeRows(const std::string &table, const std::vector<std::string> &columns)
{
    std::vector<TableRow> rows;
    // The cells are moved out of the buffer that the next row reuses.
    forEachStoreRow(table, columns, [&rows](std::vector<std::string> &cells) {
        rows.emplace_back(std::make_move_iterator(cells.begin()), std::make_move_iterator(cells.end()));
    });
    return rows;
}
