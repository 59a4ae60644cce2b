#pragma once

// What a contact row of the address book's full-text table looks like to the carver.

#include "recovery/sqlite_recovery/table_recovery_base.h"

/// Carves the address book's full-text content table for rows with a first name, a last name and a phone text.
class Contacts_Name_Phone : public SqliteRecovery::TableRecoveryBase
{
public:
    static constexpr const char *tableName = "ABPersonFullTextSearch_content";
    static constexpr const char *firstNameColumn = "c0First";
    static constexpr const char *lastNameColumn = "c1Last";
    static constexpr const char *phoneColumn = "c16Phone";

    Contacts_Name_Phone(const SqliteRecovery::Database *db, const std::string &table);

protected:
    void declareColumnFeatures() override;
};
