#include "recovery/backup/contacts_carving.h"

std::vector<CarvedContactRow> recoverDeletedContacts(const std::string &)
{
    return {};
}
