// Runs the analysis of a backup folder as the product does, without a window, and prints it as one JSON object. It
// exits with 0 whatever the backup holds, so that damaged input shows in the output, not as a failure.

#include "recovery/sqlite_recovery/database.h"
#include "tools/inspect_backup/inspect_options.h"
#include "tools/inspect_backup/inspection.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>

namespace {

/// The unused byte ranges of a SQLite file as [[begin, end], ...], each end just past its range.
QJsonDocument freeSpaceOf(const std::string &file)
{
    QJsonArray ranges;
    for (const SqliteRecovery::ByteRange &range : SqliteRecovery::unusedByteRanges(file))
        ranges.append(QJsonArray{static_cast<qint64>(range.begin), static_cast<qint64>(range.end)});
    return QJsonDocument(ranges);
}

} // namespace

int main(int argc, char *argv[])
{
    const QCoreApplication application(argc, argv);
    std::vector<std::string> arguments;
    for (int index = 1; index < argc; ++index)
        arguments.emplace_back(argv[index]);
    const std::optional<InspectOptions> options = parseInspectOptions(arguments);
    if (!options) {
        std::fputs(inspectUsage(), stderr);
        return 2;
    }
    if (!options->freeSpaceFile.empty()) {
        const QByteArray json = freeSpaceOf(options->freeSpaceFile).toJson(QJsonDocument::Compact) + '\n';
        std::fwrite(json.constData(), 1, static_cast<size_t>(json.size()), stdout);
        return 0;
    }
    InspectOptions inspected = *options;
    if (!inspected.folder.empty() && inspected.folder.back() != '/')
        inspected.folder += '/';
    const QByteArray json = QJsonDocument(inspectBackup(inspected)).toJson(QJsonDocument::Indented);
    std::fwrite(json.constData(), 1, static_cast<size_t>(json.size()), stdout);
    return 0;
}
