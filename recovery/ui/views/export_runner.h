#pragma once

#include <QString>

#include <functional>
#include <vector>

class QWidget;
struct RecordHead;

/// What differs between the exports of the categories.
struct ExportJob {
    /// The category's untranslated name: it names the folder, the progress caption and the failure log.
    const char *category = nullptr;
    /// Whether the folder's length limit counts the category folder too.
    bool lengthIncludesCategory = true;
    /// Writes one record's files and returns why it failed, empty on success. Used unless `writeAll` is set.
    std::function<QString(RecordHead *record, const QString &folder)> writeEach;
    /// Names a record in the failure log; without it a failure's line carries no name.
    std::function<QString(RecordHead *record)> nameOf;
    /// Writes one file for all records and returns why it failed, empty on success.
    std::function<QString(const std::vector<RecordHead *> &records, const QString &folder)> writeAll;
};

/// The counts of one export.
struct ExportOutcome {
    /// False when nothing was asked for, the user cancelled or the folder was refused.
    bool ran = false;
    int okCount = 0;
    int failCount = 0;
    QString folder;
};

/// Runs the export of the records a view gathered: asks for the folder, writes with a progress page and shows the
/// result page. The records must stay alive until it returns, as events run meanwhile.
class ExportRunner
{
public:
    /// `gather` is asked for the records once the folder is chosen; an empty first answer asks the user to select.
    static ExportOutcome run(QWidget *view, const ExportJob &job, int selectedCount,
                             const std::function<std::vector<RecordHead *>()> &gather);

    /// Whether any export runs, which must not be cut short by quitting.
    [[nodiscard]] static bool anyRunning();

    /// The export folder below a chosen one: the product's recovery folder, then the category's, unless empty.
    [[nodiscard]] static QString exportFolder(const QString &chosen, const QString &category);

    /// The longest export folder accepted, in characters.
    static constexpr int maximumFolderLength = 150;
};
