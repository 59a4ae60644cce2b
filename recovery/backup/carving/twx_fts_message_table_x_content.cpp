#include "recovery/backup/carving/twx_fts_message_table_x_content.h"

#include <sqlite3.h>

#include <array>
#include <cstdlib>

using SqliteRecovery::ColumnRule;

namespace {

constexpr int minRecordBytes = 3;
// "fts_message_table_" is 18 characters long: the table's digit follows it.
constexpr size_t tableDigitIndex = 18;
constexpr std::uint8_t interiorTablePage = 5;
constexpr std::int64_t interiorHeaderSize = 12;
constexpr std::int64_t childPageBytes = 4;

struct MessageColumn {
    std::string_view olderName;
    std::string_view fts5Name;
    ColumnRule rule;
};

const std::array messageColumns{
    MessageColumn{"cxCreateTime", "c1", {{}, SqliteRecovery::Integer, true, 4, {}, true}},
    MessageColumn{"cxMesLocalID", "c2", {{}, SqliteRecovery::Integer, true, {}, {}, true}},
    MessageColumn{"cxMessage", "c0", {{}, SqliteRecovery::Text, true, 1, {}, true}},
    MessageColumn{"cxreservedInt", "c3", {{}, SqliteRecovery::Integer, true, {}, true, false}},
    MessageColumn{"cxreservedText", "c4", {{}, SqliteRecovery::Null, false, {}, {}, false}},
    MessageColumn{"cxusernameid", "c5", {{}, SqliteRecovery::Integer, true, {}, {}, true}},
    MessageColumn{"cxCONSTRAINT", "cxCONSTRAINT", {{}, SqliteRecovery::Null, false, {}, {}, false}},
};

} // namespace

TWX_fts_message_table_x_content::TWX_fts_message_table_x_content(const SqliteRecovery::Database *db,
                                                                 const std::string &table)
    : TableRecoveryBase(db, table)
{
}

int TWX_fts_message_table_x_content::tableOfPage(std::int64_t page) const
{
    const auto found = m_pageTableNumbers.find(page);
    return found == m_pageTableNumbers.end() ? -1 : found->second;
}

void TWX_fts_message_table_x_content::declareColumnFeatures()
{
    const bool fts5 = m_tableName.starts_with("fts5");
    for (SqliteRecovery::ColumnFeatures &column : m_columns) {
        // The older layout numbers its columns "c0usernameid", "c1MesLocalID" ...: the digit does not matter.
        std::string name = column.name;
        if (!fts5 && name.size() > 1)
            name[1] = 'x';
        for (const MessageColumn &known : messageColumns) {
            if (name == (fts5 ? known.fts5Name : known.olderName))
                applyColumnRule(column, known.rule);
        }
    }
    m_minRecordBytes = minRecordBytes;
}

void TWX_fts_message_table_x_content::prepare(sqlite3 *connection)
{
    sqlite3_exec(connection,
                 "SELECT * FROM sqlite_master WHERE name LIKE 'fts_message_table_%_content' AND type='table'",
                 &TWX_fts_message_table_x_content::onContentTableRow, this, nullptr);
    for (const auto &[tableNumber, rootPage] : m_tableRootPages)
        mapTree(rootPage, tableNumber);
}

int TWX_fts_message_table_x_content::onContentTableRow(void *self, int count, char **values, char **names)
{
    std::string_view name;
    std::int64_t rootPage = 0;
    for (int i = 0; i < count; ++i) {
        if (std::string_view(names[i]) == "name" && values[i])
            name = values[i];
        else if (std::string_view(names[i]) == "rootpage" && values[i])
            rootPage = std::strtoll(values[i], nullptr, 10);
    }
    if (name.size() > tableDigitIndex) {
        auto *table = static_cast<TWX_fts_message_table_x_content *>(self);
        table->m_tableRootPages.emplace(name[tableDigitIndex] - '0', rootPage);
    }
    return 0;
}

void TWX_fts_message_table_x_content::mapTree(std::int64_t rootPage, int tableNumber)
{
    // Each page is visited once, so a damaged tree that loops or points outside the file ends the walk there.
    std::vector<std::int64_t> pending{rootPage};
    while (!pending.empty()) {
        const std::int64_t page = pending.back();
        pending.pop_back();
        if (page < 1 || page > m_db->pageCount() || !m_pageTableNumbers.emplace(page, tableNumber).second)
            continue;
        if (m_db->pageType(page) != interiorTablePage)
            continue;

        const std::int64_t start = m_db->pageStart(page);
        const std::int64_t header = start + (page == 1 ? 100 : 0);
        const std::int64_t cellCount = m_db->bigEndianAt(header + 3, 2);
        const std::int64_t cellsEnd = std::min(header + interiorHeaderSize + 2 * cellCount, start + m_db->pageSize());
        // Children go on the stack last first, so that they are mapped in pointer-array order, the right-most last.
        pending.push_back(m_db->bigEndianAt(header + 8, 4));
        for (std::int64_t pointer = cellsEnd - 2; pointer >= header + interiorHeaderSize; pointer -= 2) {
            const std::int64_t cell = m_db->bigEndianAt(pointer, 2);
            if (cell + childPageBytes <= m_db->pageSize())
                pending.push_back(m_db->bigEndianAt(start + cell, 4));
        }
    }
}
