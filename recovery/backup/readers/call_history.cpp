#include "recovery/backup/readers/call_history.h"

#include "common/analysis_stop_flag.h"
#include "recovery/backup/readers/reader_files.h"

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
    std::map<std::string, std::string> namesByNumber;
    for (CallRecord &call : m_records) {
        if (analysisStopFlag)
            return;
        if (call.name != "-")
            continue;
        const auto [known, isNew] = namesByNumber.try_emplace(call.number, "-");
        if (isNew) {
            std::vector<std::string> names =
                query("SELECT First, Last FROM ABPerson, ABMultiValue WHERE ABMultiValue.value = ? AND "
                      "ABMultiValue.record_id = ABPerson.ROWID",
                      {call.number});
            if (names.empty() && call.number.size() >= shortestSpacedNumber)
                names = query("SELECT First, Last FROM ABPerson, ABMultiValue WHERE ABMultiValue.value LIKE ? "
                              "ESCAPE '\\' AND ABMultiValue.record_id = ABPerson.ROWID",
                              {'%' + escapedLikeText(spacedNumber(call.number)) + '%'});
            if (names.size() >= 2)
                known->second = names[0] + names[1];
        }
        call.name = known->second;
    }
    close();
    finish();
}
