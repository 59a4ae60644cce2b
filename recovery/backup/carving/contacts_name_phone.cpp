#include "recovery/backup/carving/contacts_name_phone.h"

#include <algorithm>
#include <array>
#include <string_view>

using SqliteRecovery::ColumnRule;

namespace {

constexpr int minRecordBytes = 3;

constexpr std::array<std::string_view, 22> optionalColumns{
    "c2Middle",         "c3FirstPhonetic",
    "c4MiddlePhonetic", "c5LastPhonetic",
    "c6Organization",   "c7OrganizationPhonetic",
    "c8Department",     "c9Note",
    "c10Birthday",      "c11JobTitle",
    "c12Nickname",      "c13Prefix",
    "c14Suffix",        "c15DisplayName",
    "c17Email",         "c18Address",
    "c19SocialProfile", "c20URL",
    "c21RelatedNames",  "c22IM",
    "c23Date",          "c24SupplementalCompositeNameTerms",
};

const ColumnRule requiredColumn{{}, {}, true, {}, {}, true};
const ColumnRule optionalColumn{{}, {}, false, {}, {}, false};

} // namespace

Contacts_Name_Phone::Contacts_Name_Phone(const SqliteRecovery::Database *db, const std::string &table)
    : TableRecoveryBase(db, table)
{
}

void Contacts_Name_Phone::declareColumnFeatures()
{
    for (SqliteRecovery::ColumnFeatures &column : m_columns) {
        if (column.name == firstNameColumn || column.name == lastNameColumn || column.name == phoneColumn)
            applyColumnRule(column, requiredColumn);
        else if (std::find(optionalColumns.begin(), optionalColumns.end(), column.name) != optionalColumns.end())
            applyColumnRule(column, optionalColumn);
    }
    m_minRecordBytes = minRecordBytes;
}
