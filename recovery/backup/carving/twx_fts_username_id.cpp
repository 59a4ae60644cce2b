#include "recovery/backup/carving/twx_fts_username_id.h"

#include <algorithm>
#include <array>

using SqliteRecovery::ColumnRule;

namespace {

constexpr int minRecordBytes = 3;
constexpr std::array firstColumnWidths{0, 1, 2, 3, 4, 6, 8};
constexpr std::int32_t notSet = -1;
constexpr std::int32_t tableNumberLimit = 10;

const std::array userColumns{
    ColumnRule{"nextCursorMesId", {}, true, {}, {}, true},
    ColumnRule{"preCursorMesId", {}, true, {}, {}, true},
    ColumnRule{"tableid", {}, true, {}, {}, true},
    ColumnRule{"usernameid", SqliteRecovery::Null, false, {}, {}, true},
    ColumnRule{"UsrName", {}, true, 4, {}, true},
    ColumnRule{"validflag", {}, true, {}, true, true},
};

bool isNameByte(std::uint8_t byte)
{
    return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
           byte == '_' || byte == '@';
}

/// Neither of the values a cursor or table number of a real row never has.
bool isSet(std::int32_t value)
{
    return value != 0 && value != 1;
}

} // namespace

TWX_fts_username_id::TWX_fts_username_id(const SqliteRecovery::Database *db, const std::string &table)
    : TableRecoveryBase(db, table)
{
}

void TWX_fts_username_id::declareColumnFeatures()
{
    for (SqliteRecovery::ColumnFeatures &column : m_columns) {
        for (const ColumnRule &rule : userColumns) {
            if (column.name == rule.name)
                applyColumnRule(column, rule);
        }
    }
    m_minRecordBytes = minRecordBytes;
}

bool TWX_fts_username_id::readIntegers(std::int64_t position, int width, const std::vector<RcvyField> &header,
                                       std::int64_t rangeEnd, std::vector<std::int32_t> &values,
                                       std::int64_t &nameAt) const
{
    const auto bodyAt = [&](std::int64_t size) {
        return std::string_view(reinterpret_cast<const char *>(m_db->image()) + position, static_cast<size_t>(size));
    };
    values.assign(m_columns.size(), notSet);
    if (m_columns.front().typeClass == SqliteRecovery::Integer && width > 0) {
        if (position + width > rangeEnd)
            return false;
        values[0] = SqliteRecovery::bigEndianToInt32(bodyAt(width));
        position += width;
    }
    for (const RcvyField &field : header) {
        if (field.kind != SqliteRecovery::Integer || field.size == 0)
            continue;
        if (position + field.size > rangeEnd)
            return false;
        values[static_cast<size_t>(field.columnIndex)] = SqliteRecovery::bigEndianToInt32(bodyAt(field.size));
        position += field.size;
    }
    nameAt = position;
    return true;
}

bool TWX_fts_username_id::isUserName(std::int64_t at, std::int64_t size, std::int64_t rangeEnd) const
{
    if (at + size > rangeEnd)
        return false;
    for (std::int64_t i = 0; i < size; ++i) {
        if (!isNameByte(m_db->image()[at + i]))
            return false;
    }
    return true;
}

void TWX_fts_username_id::readRecord(std::int64_t &position, const std::vector<RcvyField> &header,
                                     std::int64_t rangeEnd)
{
    const int pre = columnNumber("preCursorMesId");
    const int next = columnNumber("nextCursorMesId");
    const int table = columnNumber("tableid");
    const int name = columnNumber("UsrName");
    const auto nameField =
        std::find_if(header.begin(), header.end(), [&](const RcvyField &field) { return field.columnIndex == name; });
    if (pre < 0 || next < 0 || table < 0 || nameField == header.end() || nameField->size == 0)
        return;

    std::vector<std::int32_t> values;
    for (const int width : firstColumnWidths) {
        std::int64_t nameAt = 0;
        if (!readIntegers(position, width, header, rangeEnd, values, nameAt))
            continue;
        const std::int32_t preCursor = values[static_cast<size_t>(pre)];
        const std::int32_t nextCursor = values[static_cast<size_t>(next)];
        const std::int32_t tableNumber = values[static_cast<size_t>(table)];
        if (!isSet(preCursor) || !isSet(nextCursor) || nextCursor < preCursor || !isSet(tableNumber) ||
            tableNumber >= tableNumberLimit)
            continue;
        if (nameAt > rangeEnd)
            return;
        if (isUserName(nameAt, nameField->size, rangeEnd)) {
            position += width;
            TableRecoveryBase::readRecord(position, header, rangeEnd);
            return;
        }
    }
}
