#include "recovery/backup/category_reader_factory.h"

#include "recovery/backup/readers/address_book.h"
#include "recovery/backup/readers/book_marks.h"
#include "recovery/backup/readers/calendar.h"
#include "recovery/backup/readers/call_history.h"
#include "recovery/backup/readers/notes.h"
#include "recovery/backup/readers/qry_phone_photo_videos.h"
#include "recovery/backup/readers/reminders.h"
#include "recovery/backup/readers/voice_memo.h"

#include <charconv>
#include <vector>

namespace {

constexpr int schemaMajor = 14;
constexpr int schemaFirstMinor = 7;

bool hasReader(Recovery category)
{
    switch (category) {
    case Recovery::Photos:
    case Recovery::VoiceMemos:
    case Recovery::Contacts:
    case Recovery::Calls:
    case Recovery::Calendar:
    case Recovery::Reminders:
    case Recovery::Notes:
    case Recovery::Safari: return true;
    default: return false;
    }
}

/// The leading decimal number of a version part, as the C library reads one.
int leadingNumber(std::string_view part)
{
    int value = 0;
    std::from_chars(part.data(), part.data() + part.size(), value);
    return value;
}

} // namespace

Sqlite3Base *createCategoryReader(Recovery category, const char *backupFolder, bool newAddressBookSchema)
{
    switch (category) {
    case Recovery::Photos: return new QryPhonePhotoVideos(backupFolder);
    case Recovery::VoiceMemos: return new VoiceMemo(backupFolder);
    case Recovery::Contacts: return new AddressBook(backupFolder, newAddressBookSchema);
    case Recovery::Calls: return new CallHistory(backupFolder);
    case Recovery::Calendar: return new Calendar(backupFolder);
    case Recovery::Reminders: return new Reminders(backupFolder);
    case Recovery::Notes: return new Notes(backupFolder);
    case Recovery::Safari: return new BookMarks(backupFolder);
    default: return nullptr;
    }
}

void deleteCategoryReader(Recovery category, Sqlite3Base *reader)
{
    if (hasReader(category))
        delete reader;
}

bool newAddressBookSchema(std::string_view productVersion)
{
    const size_t dot = productVersion.find('.');
    if (dot == std::string_view::npos)
        return false;
    return leadingNumber(productVersion.substr(0, dot)) == schemaMajor &&
           leadingNumber(productVersion.substr(dot + 1)) >= schemaFirstMinor;
}
