#include "recovery/backup/readers/call_history.h"

#include "common/analysis_stop_flag.h"
#include "common/texts.h"
#include "recovery/backup/readers/reader_files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <unordered_map>

namespace {

constexpr size_t callColumns = 7;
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
    const std::vector<std::string> cells =
        query("SELECT ZSERVICE_PROVIDER, ZORIGINATED, ZNAME, ZLOCATION, ZADDRESS, ZDURATION, ZDATE FROM ZCALLRECORD "
              "ORDER BY ZDATE DESC");
    if (cells.empty() || analysisStopFlag || !checkShape(cells, callColumns))
        return;
    for (size_t row = 0; row < cells.size(); row += callColumns) {
        if (analysisStopFlag)
            return;
        const auto cell = [&](size_t column) -> const std::string & { return cells[row + column]; };
        CallRecord call;
        call.callType = cell(0).find("FaceTime") != std::string::npos ? "2" : cell(1);
        call.name = cell(2);
        call.location = cell(3).starts_with('<') || cell(3) == "-" ? "0" : cell(3);
        call.number = cell(4);
        if (cell(5) != "0.0")
            call.duration = formatDuration(cell(5));
        else
            call.duration = call.callType == "0" ? "0" : "1";
        call.callTime = formatAppleTime(cell(6));
        m_records.push_back(std::move(call));
    }
    close();
    nameCallers();
}

void CallHistory::nameCallers()
{
    // An address book that is missing only leaves the callers unnamed.
    openBackupFile(readerFiles::addressBook);
    // Every stored value's name at once: a query per call would read the whole table each time.
    std::map<std::string, std::string> namesByNumber;
    ValuesWithBlanks spacedValues;
    const std::vector<std::string> known =
        query("SELECT ABMultiValue.value, First, Last FROM ABPerson, ABMultiValue WHERE ABMultiValue.record_id = "
              "ABPerson.ROWID");
    for (size_t cell = 0; cell + 2 < known.size(); cell += 3) {
        std::string name = known[cell + 1] + known[cell + 2];
        // Only a value with a blank can hold a number in its spaced form.
        if (known[cell].find(' ') != std::string::npos)
            spacedValues.add(likeFolded(known[cell]), name);
        namesByNumber.try_emplace(known[cell], std::move(name));
    }
    for (CallRecord &call : m_records) {
        if (analysisStopFlag)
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
