#include "recovery/backup/carving/twx_mm_usr_n_md5.h"

#include <array>

using SqliteRecovery::ColumnRule;

namespace {

constexpr int minRecordBytes = 3;

const std::array messageColumns{
    ColumnRule{"CreateTime", SqliteRecovery::Integer, true, 4, {}, true},
    ColumnRule{"Des", SqliteRecovery::Integer, true, {}, true, true},
    ColumnRule{"ImgStatus", SqliteRecovery::Integer, true, {}, {}, false},
    ColumnRule{"MesLocalID", SqliteRecovery::Integer, true, {}, {}, true},
    ColumnRule{"MesSvrID", SqliteRecovery::Integer, true, {}, {}, false},
    ColumnRule{"Message", SqliteRecovery::Text, true, 1, {}, true},
    ColumnRule{"Status", SqliteRecovery::Integer, true, {}, {}, false},
    ColumnRule{"TableVer", SqliteRecovery::Integer, true, {}, {}, false},
    ColumnRule{"Type", SqliteRecovery::Integer, true, {}, {}, true},
};

} // namespace

TWX_MM_usrNMd5::TWX_MM_usrNMd5(const SqliteRecovery::Database *db, const std::string &table)
    : TableRecoveryBase(db, table)
{
}

void TWX_MM_usrNMd5::declareColumnFeatures()
{
    for (SqliteRecovery::ColumnFeatures &column : m_columns) {
        for (const ColumnRule &rule : messageColumns) {
            if (column.name == rule.name)
                applyColumnRule(column, rule);
        }
    }
    m_minRecordBytes = minRecordBytes;
}
