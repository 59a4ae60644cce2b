#include "recovery/backup/readers/call_history.h"

#include "common/analysis_stop_flag.h"
#include "recovery/backup/readers/reader_files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

constexpr size_t callColumns = 7;
constexpr size_t shortestSpacedNumber = 11;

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
        call.type = cell(0).find("FaceTime") != std::string::npos ? "2" : cell(1);
        call.name = cell(2);
        call.location = cell(3).starts_with('<') || cell(3) == "-" ? "0" : cell(3);
        call.number = cell(4);
        if (cell(5) != "0.0")
            call.duration = formatDuration(cell(5));
        else
            call.duration = call.type == "0" ? "0" : "1";
        call.date = formatAppleTime(cell(6));
        m_records.push_back(std::move(call));
    }
    nameCallers();
}

void CallHistory::nameCallers()
{
    // An address book that is missing only leaves the callers unnamed.
    openBackupFile(readerFiles::addressBook);
    // Every stored value's name at once: a query per call would read the whole table each time.
    std::map<std::string, std::string> namesByNumber;
    std::vector<std::pair<std::string, std::string>> spacedValues;
    const std::vector<std::string> known =
        query("SELECT ABMultiValue.value, First, Last FROM ABPerson, ABMultiValue WHERE ABMultiValue.record_id = "
              "ABPerson.ROWID");
    for (size_t cell = 0; cell + 2 < known.size(); cell += 3) {
        std::string name = known[cell + 1] + known[cell + 2];
        // Only a value with a blank can hold a number in its spaced form.
        if (known[cell].find(' ') != std::string::npos)
            spacedValues.emplace_back(likeFolded(known[cell]), name);
        namesByNumber.try_emplace(known[cell], std::move(name));
    }
    for (CallRecord &call : m_records) {
        if (analysisStopFlag)
            return;
        if (call.name != "-")
            continue;
        const auto [name, isNew] = namesByNumber.try_emplace(call.number, "-");
        if (isNew && call.number.size() >= shortestSpacedNumber) {
            const std::string spaced = likeFolded(spacedNumber(call.number));
            const auto holder = std::ranges::find_if(
                spacedValues, [&](const auto &value) { return value.first.find(spaced) != std::string::npos; });
            if (holder != spacedValues.end())
                name->second = holder->second;
        }
        call.name = name->second;
    }
    close();
    finish();
}
