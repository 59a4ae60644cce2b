#include "recovery/backup/sqlite3_base.h"

#include "common/paths.h"
#include "recovery/backup/backup_database_file.h"
#include "recovery/backup/stored_file.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr std::int64_t appleEpochFrom1970 = 978307200;
constexpr std::int64_t shownOffsetSeconds = std::int64_t{8} * 3600;
constexpr std::int64_t secondsPerDay = 86400;
// Far beyond any real date, and far enough from the limits of the type that no step of the conversion overflows.
constexpr std::int64_t largestTimeStamp = std::int64_t{1} << 44;

/// The leading integer of a text, as the C library reads one: blanks, a sign, digits, and nothing after.
std::int64_t leadingInteger(std::string_view text)
{
    const std::string copy(text);
    return std::strtoll(copy.c_str(), nullptr, 10);
}

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

/// The Gregorian date of a day counted from 1970-01-01, for any day before or after it.
CivilDate civilFromDays(std::int64_t days)
{
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const unsigned month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    return {static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

} // namespace

Sqlite3Base::~Sqlite3Base() = default;

void Sqlite3Base::start(const char *backupFolder)
{
    const std::string folder = backupFolder ? backupFolder : "";
    if (!folder.empty() && !setBackupFolder(folder.c_str()))
        return;
    load();
    close();
}

bool Sqlite3Base::setBackupFolder(const char *folder)
{
    const std::string text = folder;
    m_backupFolder = text.empty() || text.back() == '/' ? text : text + '/';
    if (catalogueAccess(m_backupFolder) == CatalogueAccess::Present)
        return true;
    m_status = StatusFileMissing;
    return false;
}

bool Sqlite3Base::openBackupFile(std::string_view fileId)
{
    // A reader closes one database before it opens the next: one still open is a fault of its own, not the file's.
    if (m_db.isOpen()) {
        m_status = StatusFileMissing;
        return false;
    }
    keepWhatTheLastDatabaseTold();
    const std::string path = storedFilePath(m_backupFolder, fileId);
    const bool opened = !path.empty() && m_db.open(path);
    if (opened)
        return true;
    // A stored database that will not open has lost all its records to damage, whatever is left of its header.
    if ((!path.empty() && fileExists(path)) || (isBackupFileId(fileId) && standsForNoStoredFile(path)))
        m_readDamage = true;
    return false;
}

std::shared_ptr<const BackupCatalogue> Sqlite3Base::openManifest()
{
    std::shared_ptr<const BackupCatalogue> catalogue = backupCatalogue(m_backupFolder);
    if (!catalogue->opened() && !catalogue->damaged()) {
        m_status = StatusFileMissing;
        return nullptr;
    }
    if (catalogue->damaged())
        m_readDamage = true;
    return catalogue;
}

void Sqlite3Base::keepWhatTheLastDatabaseTold()
{
    // Each database that the connection opens starts with a clean record of its damage.
    m_readDamage = readDamage();
    m_changedWhileRead = changedWhileRead();
}

void Sqlite3Base::close()
{
    keepWhatTheLastDatabaseTold();
    m_db.close();
}

bool Sqlite3Base::checkShape(const std::vector<std::string> &cells, size_t columns)
{
    if (cells.size() % columns == 0)
        return true;
    m_status = StatusBadResult;
    return false;
}

std::string Sqlite3Base::formatAppleTime(std::string_view seconds)
{
    const std::int64_t value = leadingInteger(seconds);
    if (value == 0 || value > largestTimeStamp || value < -largestTimeStamp)
        return {};
    const std::int64_t shown = value + shownOffsetSeconds + appleEpochFrom1970;
    std::int64_t days = shown / secondsPerDay;
    std::int64_t secondOfDay = shown % secondsPerDay;
    if (secondOfDay < 0) {
        secondOfDay += secondsPerDay;
        --days;
    }
    const CivilDate date = civilFromDays(days);
    // "2020-01-06 18:40:00", the year as long as it is; written by hand, as every record of a reader has a time.
    char text[64];
    char *end = std::to_chars(text, text + sizeof text, date.year).ptr;
    const auto twoDigits = [&end](char separator, std::int64_t value) {
        *end++ = separator;
        *end++ = static_cast<char>('0' + value / 10);
        *end++ = static_cast<char>('0' + value % 10);
    };
    twoDigits('-', date.month);
    twoDigits('-', date.day);
    twoDigits(' ', secondOfDay / 3600);
    twoDigits(':', secondOfDay / 60 % 60);
    twoDigits(':', secondOfDay % 60);
    return {text, end};
}

void Sqlite3Base::split(std::vector<std::string> &out, const std::string &text, const std::string &delimiter)
{
    if (delimiter.empty()) {
        if (!text.empty())
            out.push_back(text);
        return;
    }
    size_t begin = 0;
    for (size_t found = text.find(delimiter); found != std::string::npos; found = text.find(delimiter, begin)) {
        out.push_back(text.substr(begin, found - begin));
        begin = found + delimiter.size();
    }
    if (begin < text.size())
        out.push_back(text.substr(begin));
}

std::string Sqlite3Base::replaceChar(std::string text, char from, char to)
{
    for (char &letter : text)
        if (letter == from)
            letter = to;
    return text;
}
