#include "recovery/backup/contacts_carving.h"

#include "platform/utf.h"
#include "recovery/backup/app_tables.h"
#include "recovery/backup/carving/contacts_name_phone.h"
#include "recovery/sqlite_recovery/database.h"

std::vector<CarvedContactRow> recoverDeletedContacts(const std::string &addressBookPath)
{
    SqliteRecovery::Database database;
    if (!database.load(addressBookPath))
        return {};
    Contacts_Name_Phone table(&database, Contacts_Name_Phone::tableName);
    table.defineColumns(appTableShape(Contacts_Name_Phone::tableName).columns);
    if (!table.open())
        return {};
    table.recover();
    if (analysisStop())
        return {};

    const int first = table.columnNumber(Contacts_Name_Phone::firstNameColumn);
    const int last = table.columnNumber(Contacts_Name_Phone::lastNameColumn);
    const int phone = table.columnNumber(Contacts_Name_Phone::phoneColumn);
    std::vector<CarvedContactRow> carved;
    for (const auto &row : table.rows()) {
        const auto *firstField = row.field(first);
        const auto *lastField = row.field(last);
        const auto *phoneField = row.field(phone);
        if (firstField && lastField && phoneField && firstField->kind != SqliteRecovery::Null)
            carved.push_back(
                {std::string(firstField->value), std::string(lastField->value), std::string(phoneField->value)});
    }
    return carved;
}

std::vector<std::wstring> carveContactNameTable(const std::string &addressBookPath)
{
    std::vector<std::wstring> texts;
    for (const CarvedContactRow &row : recoverDeletedContacts(addressBookPath)) {
        for (const std::string *text : {&row.first, &row.last, &row.phone})
            texts.push_back(utf8ToWide(*text));
    }
    return texts;
}
