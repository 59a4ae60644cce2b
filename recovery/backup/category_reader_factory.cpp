#include "recovery/backup/category_reader_factory.h"

#include "common/translate.h"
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

struct CategoryRow {
    const char *listName;
    const char *iconWord;
};

/// In the order of the categories' values.
constexpr CategoryRow categoryRows[] = {
    {T_NOOP("照片"), "Photos"},        {T_NOOP("视频"), "Videos"},    {T_NOOP("语音备忘录"), "VoiceMemos"},
    {T_NOOP("通讯录"), "Contact"},     {T_NOOP("通话记录"), "Calls"}, {T_NOOP("日历"), "Calendar"},
    {T_NOOP("提醒事项"), "Reminders"}, {T_NOOP("备忘录"), "Notes"},   {T_NOOP("Safari书签"), "Safari"},
    {T_NOOP("微信"), "WeChat"},
};

QString categoryIcon(const char *look, const char *iconWord)
{
    return QStringLiteral(":/Res/UI/Browse/icon_app_%1_%2.png").arg(QLatin1String(look), QLatin1String(iconWord));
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

CategoryTable categoryTable(int count)
{
    CategoryTable table;
    for (const CategoryRow &row : categoryRows) {
        if (table.listNames.size() >= count)
            break;
        table.waitingIcons.append(categoryIcon("scanning", row.iconWord));
        table.readyIcons.append(categoryIcon("normal", row.iconWord));
        table.listNames.append(T(row.listName));
    }
    return table;
}
