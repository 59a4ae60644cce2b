#pragma once

// The part that the readers of one vector of records share.

#include "recovery/backup/sqlite3_base.h"

#include <type_traits>
#include <vector>

/// A category reader whose records are one vector of `Record`, each headed by a `RecordHead`.
template <class Record>
class Sqlite3Reader : public Sqlite3Base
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
