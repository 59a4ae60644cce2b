#pragma once

// The part that the category readers share beyond the base: reading whole tables of their stores, and the records of
// those that keep one vector of them.

#include "recovery/backup/readers/table_rows.h"
#include "recovery/backup/sqlite3_base.h"

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

/// A category reader, whose stores are read through it; `readDamage()` tells whether a store lying in the backup did
/// not read whole, so that the records shown are those that could be read.
class CategoryReader : public Sqlite3Base
{
protected:
    /// Hands every row of a table of the open store to `row`, as `ReaderDatabase::forEachTableRow` does.
    void forEachStoreRow(const std::string &table, const std::vector<std::string> &columns,
                         const ReaderDatabase::RowCallback &row);

    /// Every row of a table of the open store with the cells of `columns`, in no promised order; see
    /// `forEachStoreRow`.
    [[nodiscard]] std::vector<TableRow> storeRows(const std::string &table, const std::vector<std::string> &columns);
};

/// A category reader whose records are one vector of `Record`, each headed by a `RecordHead`.
template <class Record>
class Sqlite3Reader : public CategoryReader
{
    static_assert(std::is_base_of_v<RecordHead, Record>);

public:
    [[nodiscard]] RecordHead *record(int index) override { return &m_records.at(static_cast<size_t>(index)); }
    [[nodiscard]] int recordCount() const override { return static_cast<int>(m_records.size()); }
    [[nodiscard]] int existingCount() const override { return m_existingCount; }
    [[nodiscard]] int deletedCount() const override { return m_deletedCount; }

    void clearSelection() override
    {
        for (Record &record : m_records)
            record.selected = false;
    }

    [[nodiscard]] const std::vector<Record> &records() const { return m_records; }

protected:
    /// Counts the records as existing ones, once they are all read.
    void finish() { m_existingCount = static_cast<int>(m_records.size()) - m_deletedCount; }

    std::vector<Record> m_records;
    int m_existingCount = 0;
    int m_deletedCount = 0;
};
