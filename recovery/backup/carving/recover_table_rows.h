#pragma once

// Turning the carved records of one table into objects of the caller's own type.

#include "recovery/backup/carving/chat_table_carving.h"

#include <functional>
#include <string>
#include <vector>

/// Carves a table of a loaded database and appends one object per carved record. Each record starts from a fresh
/// object: `onField` fills it from every field with the field's column, then `onRow` may finish it and decides
/// whether it is kept (a record without the fields that make it one is not). Nothing is added when no table object
/// exists for the name or it cannot be opened.
template <typename Row>
void recoverTableRows(const SqliteRecovery::Database &db, const std::string &tableName, std::vector<Row> &rows,
                      const std::function<void(const SqliteRecovery::ColumnFeatures &,
                                               const SqliteRecovery::TableRecoveryBase::RcvyField &, Row &)> &onField,
                      const std::function<bool(const SqliteRecovery::TableRecoveryBase &,
                                               const SqliteRecovery::TableRecoveryBase::RcvyRow &, Row &)> &onRow,
                      const std::atomic<bool> &stop = analysisStop())
{
    const auto table = recoverTable(db, tableName, stop);
    if (!table)
        return;
    const auto &columns = table->columns();
    for (const auto &record : table->rows()) {
        Row row{};
        for (const auto &field : record.fields) {
            if (field.columnIndex >= 0 && static_cast<size_t>(field.columnIndex) < columns.size())
                onField(columns[static_cast<size_t>(field.columnIndex)], field, row);
        }
        if (!onRow || onRow(*table, record, row))
            rows.push_back(std::move(row));
    }
}
