#include "recovery/backup/readers/voice_memo.h"

#include "common/analysis_stop_flag.h"
#include "common/paths.h"
#include "common/texts.h"
#include "recovery/backup/readers/manifest_rows.h"
#include "recovery/backup/readers/reader_files.h"
#include "recovery/backup/readers/table_rows.h"
#include "recovery/backup/stored_file.h"

#include <QFileInfo>

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace {

constexpr double unitStep = 1024.0;
constexpr std::array sizeUnits = {"KB", "MB", "GB", "TB"};

} // namespace

VoiceMemo::VoiceMemo(const char *backupFolder)
{
    start(backupFolder);
}

std::string VoiceMemo::formatDuration(const std::string &seconds)
{
    // "%.1f" leaves the tenths in the last digit; any tenth counts as a started second.
    const bool startedSecond = !seconds.empty() && std::strtoll(&seconds.back(), nullptr, 10) > 0;
    const std::string whole = seconds.size() > 2 ? seconds.substr(0, seconds.size() - 2) : std::string();
    const long long counted = std::strtoll(whole.c_str(), nullptr, 10);
    const long long total = counted + (startedSecond && counted < LLONG_MAX ? 1 : 0);
    return clockText(total, ClockHours::Always);
}

std::string VoiceMemo::fileSizeText(const std::string &path)
{
    const QFileInfo file(QString::fromStdString(path));
    if (path.empty() || !file.isFile() || !file.isReadable())
        return {};
    const qint64 bytes = file.size();
    char text[64];
    if (bytes > 0 && bytes < 1024) {
        std::snprintf(text, sizeof text, "%.2lfByte", static_cast<double>(bytes));
        return text;
    }
    double value = static_cast<double>(bytes) / unitStep;
    size_t unit = 0;
    while (value > unitStep && unit + 1 < sizeUnits.size()) {
        value /= unitStep;
        ++unit;
    }
    std::snprintf(text, sizeof text, "%.2lf%s", value, sizeUnits[unit]);
    return text;
}

void VoiceMemo::load()
{
    std::vector<TableRow> rows;
    for (const std::string_view place : {readerFiles::recordings, readerFiles::olderRecordings}) {
        if (openBackupFile(place))
            rows = storeRows("ZCLOUDRECORDING", {"ZCUSTOMLABEL", "ZDATE", "ZDURATION", "ZPATH", "ROWID"});
        close();
        if (!rows.empty())
            break;
    }
    if (rows.empty() || analysisStop())
        return;
    // Latest first; those of one time in the table's order, as a sort of the file gives them.
    orderRows(rows, {{1, true}, {4}});
    std::vector<std::string> durations;
    std::vector<std::string> paths;
    for (TableRow &row : rows) {
        if (analysisStop())
            return;
        VoiceMemoRecord memo;
        memo.label = std::move(row[0]);
        memo.date = formatAppleTime(row[1]);
        durations.push_back(std::move(row[2]));
        paths.push_back(std::move(row[3]));
        m_records.push_back(std::move(memo));
    }
    const std::vector<std::string> files = findRecordingFile(paths);
    if (status() != StatusOk)
        return;
    for (size_t index = 0; index < m_records.size(); ++index) {
        VoiceMemoRecord &memo = m_records[index];
        memo.path = files[index];
        memo.size = fileSizeText(memo.path);
        memo.duration = formatDuration(durations[index]);
    }
    finish();
}

std::vector<std::string> VoiceMemo::findRecordingFile(const std::vector<std::string> &paths)
{
    std::vector<std::string> files(paths.size());
    const std::shared_ptr<const BackupCatalogue> manifest = openManifest();
    if (!manifest)
        return files;
    std::vector<std::string> names;
    names.reserve(paths.size());
    for (const std::string &path : paths)
        names.push_back(fileNameOf(path));
    const std::set<std::string, std::less<>> wanted(names.begin(), names.end());
    const auto fileIds = fileIdsByName(manifestRows(*manifest, [&wanted](const CatalogueRow &file) {
        return file.flags == 1 && wanted.contains(fileNameOf(file.relativePath));
    }));
    for (size_t index = 0; index < paths.size(); ++index)
        if (const std::string fileId = uniqueFileId(fileIds, names[index]); !fileId.empty())
            files[index] = storedFilePath(backupFolder(), fileId);
    return files;
}
