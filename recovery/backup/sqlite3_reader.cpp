#include "recovery/backup/sqlite3_reader.h"

#include <iterator>

void CategoryReader::forEachStoreRow(const std::string &table, const std::vector<std::string> &columns,
                                     const ReaderDatabase::RowCallback &row)
{
    database().forEachTableRow(table, columns, row);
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
