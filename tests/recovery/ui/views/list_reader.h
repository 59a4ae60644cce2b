#pragma once

// A category reader over records that a test writes down, for views that need deleted and existing records in an
// order and number that a phone's database would only give by chance.

#include "recovery/backup/sqlite3_reader.h"

#include <vector>

template <class Record>
class ListReader final : public Sqlite3Reader<Record>
{
public:
    explicit ListReader(std::vector<Record> records)
    {
        this->m_records = std::move(records);
        for (const Record &record : this->m_records)
            this->m_deletedCount += record.deleted ? 1 : 0;
        this->finish();
    }

private:
    void load() override {}
};
