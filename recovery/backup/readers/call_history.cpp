#include "recovery/backup/readers/call_history.h"

#include "common/analysis_stop_flag.h"
#include "common/texts.h"
#include "recovery/backup/readers/reader_files.h"
#include "recovery/backup/readers/table_rows.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <unordered_map>

namespace {

// Columns of the call rows that are read for more than one field.
constexpr size_t dateColumn = 6;
constexpr size_t rowIdColumn = 7;
// What a NULL cell reads as: a call without a number, or an address-book value kept only in its parts.
constexpr const char *noNumber = "-";
constexpr size_t shortestSpacedNumber = 11;
// Every spaced number starts with three characters, a blank and four more.
constexpr size_t firstBlank = 3;
constexpr size_t spacedHeadLength = 8;

/// A call without a number matches no contact: not one whose value is missing or empty as well.
bool hasNumber(const std::string &number)
{
    return !number.empty() && number != noNumber;
}

/// The names of the address book's values that hold a blank, found by a text inside them. A spaced number has its first
/// blank at a fixed place, so a value can contain it only where the value has a blank too: the values are filed under
/// the few characters around each of their blanks, and only those filed under the number's own are searched.
class ValuesWithBlanks
{
public:
    void add(std::string foldedValue, std::string name)
    {
        const size_t index = m_values.size();
        for (size_t blank = foldedValue.find(' ', firstBlank); blank != std::string::npos;
             blank = foldedValue.find(' ', blank + 1)) {
            if (blank - firstBlank + spacedHeadLength > foldedValue.size())
                break;
            std::vector<size_t> &filed = m_byHead[foldedValue.substr(blank - firstBlank, spacedHeadLength)];
            if (filed.empty() || filed.back() != index)
                filed.push_back(index);
        }
        m_values.emplace_back(std::move(foldedValue), std::move(name));
    }

    /// The name of the first value added that contains the spaced text; null when none does.
    [[nodiscard]] const std::string *nameContaining(const std::string &spaced) const
    {
        const auto filed = m_byHead.find(spaced.substr(0, spacedHeadLength));
        if (filed == m_byHead.end())
            return nullptr;
        for (const size_t index : filed->second)
            if (m_values[index].first.find(spaced) != std::string::npos)
                return &m_values[index].second;
        return nullptr;
    }

private:
    std::vector<std::pair<std::string, std::string>> m_values;
    std::unordered_map<std::string, std::vector<size_t>> m_byHead;
};

/// Numbers are kept in groups of three, four and four digits in some address books.
std::string spacedNumber(std::string number)
{
    const bool international = number.front() == '+';
    for (const size_t position : international ? std::vector<size_t>{3, 8, 13} : std::vector<size_t>{3, 8})
        if (position <= number.size())
            number.insert(position, 1, ' ');
    return number;
}

} // namespace

CallHistory::CallHistory(const char *backupFolder)
{
    start(backupFolder);
}

std::string CallHistory::formatDuration(const std::string &seconds)
{
    return clockText(std::strtoll(seconds.c_str(), nullptr, 10), ClockHours::Always);
}

void CallHistory::load()
{
    if (!openBackupFile(readerFiles::callHistory))
        return;
    std::vector<TableRow> rows = storeRows("ZCALLRECORD", {"ZSERVICE_PROVIDER", "ZORIGINATED", "ZNAME", "ZLOCATION",
                                                           "ZADDRESS", "ZDURATION", "ZDATE", "ROWID"});
    if (rows.empty() || analysisStop())
        return;
    // Newest first; calls of one time as the phone's index of times gives them.
    orderRows(rows, {{dateColumn, true}, {rowIdColumn, true}});
    for (const TableRow &cells : rows) {
        if (analysisStop())
            return;
        const auto cell = [&](size_t column) -> const std::string & { return cells[column]; };
        CallRecord call;
        call.callType = cell(0).find("FaceTime") != std::string::npos ? "2" : cell(1);
        call.name = cell(2);
        call.location = cell(3).starts_with('<') || cell(3) == "-" ? "0" : cell(3);
        call.number = cell(4);
        if (cell(5) != "0.0")
            call.duration = formatDuration(cell(5));
        else
            call.duration = call.callType == "0" ? "0" : "1";
        call.callTime = formatAppleTime(cell(dateColumn));
        m_records.push_back(std::move(call));
    }
    close();
    nameCallers();
}

void CallHistory::nameCallers()
{
    // An address book that is missing only leaves the callers unnamed.
    openBackupFile(readerFiles::addressBook);
    // Every stored value's name at once, in the order of the values: a query per call would read the whole table each
    // time.
    std::unordered_map<std::string, std::string> personNames;
    for (TableRow &person : storeRows("ABPerson", {"ROWID", "First", "Last"}))
        personNames.try_emplace(std::move(person[0]), person[1] + person[2]);
    std::vector<TableRow> values = storeRows("ABMultiValue", {"UID", "record_id", "value"});
    orderRows(values, {{0}});
    std::map<std::string, std::string> namesByNumber;
    ValuesWithBlanks spacedValues;
    for (TableRow &value : values) {
        const auto person = personNames.find(value[1]);
        if (person == personNames.end())
            continue;
        std::string &number = value[2];
        // Only a value with a blank can hold a number in its spaced form.
        if (number.find(' ') != std::string::npos)
            spacedValues.add(likeFolded(number), person->second);
        namesByNumber.try_emplace(std::move(number), person->second);
    }
    for (CallRecord &call : m_records) {
        if (analysisStop())
            return;
        if (call.name != "-" || !hasNumber(call.number))
            continue;
        const auto [name, isNew] = namesByNumber.try_emplace(call.number, "-");
        if (isNew && call.number.size() >= shortestSpacedNumber) {
            if (const std::string *holder = spacedValues.nameContaining(likeFolded(spacedNumber(call.number))))
                name->second = *holder;
        }
        call.name = name->second;
    }
    close();
    finish();
}
