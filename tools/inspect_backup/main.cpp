// Runs the analysis of a backup folder as the product does, without a window, and prints it as one JSON object. It
// exits with 0 whatever the backup holds, so that damaged input shows in the output, not as a failure.

#include "tools/inspect_backup/inspect_options.h"
#include "tools/inspect_backup/inspection.h"

#include <QCoreApplication>
#include <QJsonDocument>

#include <cstdio>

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
    InspectOptions inspected = *options;
    if (!inspected.folder.empty() && inspected.folder.back() != '/')
        inspected.folder += '/';
    const QByteArray json = QJsonDocument(inspectBackup(inspected)).toJson(QJsonDocument::Indented);
    std::fwrite(json.constData(), 1, static_cast<size_t>(json.size()), stdout);
    return 0;
}
