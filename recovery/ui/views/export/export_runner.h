#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class HeldFolder;
class QWidget;

/// What differs between the exports of the categories, for items of one type.
template <class Item>
struct ExportJob {
    /// The category's untranslated name: it names the folder, the progress caption and the failure log.
    const char *category = nullptr;
    /// Whether the folder's length limit counts the category folder too.
    bool lengthIncludesCategory = true;
    /// How the usage events name the export button and the category, and the items the category holds.
    const char *clickName = "";
    const char *usageCategory = "";
    int itemCount = 0;
    /// Whether a failed export tells the usage event the category's item count rather than the failed items'.
    bool failureCountsEveryItem = false;
    /// Writes one item's files and returns why it failed, empty on success. Used unless `writeAll` is set.
    std::function<QString(Item *item, const QString &folder)> writeEach;
    /// Names an item in the failure log; without it a failure's line carries no name.
    std::function<QString(Item *item)> nameOf;
    /// Writes one file for all items and returns why it failed, empty on success.
    std::function<QString(const std::vector<Item *> &items, const QString &folder)> writeAll;
};

/// The counts of one export.
struct ExportOutcome {
    /// False when nothing was asked for, the user cancelled or the folder was refused.
    bool ran = false;
    int okCount = 0;
    int failCount = 0;
    QString folder;
};

/// Tells when the last export that runs has ended, so that what waits for the exports is told rather than looks.
class ExportActivity : public QObject
{
    Q_OBJECT

public:
    static ExportActivity &instance();

signals:
    /// No export runs any more. Emitted while the export's caller is still on the stack: connect it queued.
    void allEnded();
};

/// Runs the export of the records a view gathered: asks for the folder, writes with a progress page and shows the
/// result page. The records must stay alive until it returns, as events run meanwhile.
class ExportRunner
{
public:
    /// `gather` is asked for the items once the folder is chosen; with nothing selected the user is asked to select.
    template <class Item>
    static ExportOutcome run(QWidget *view, const ExportJob<Item> &job, int selectedCount,
                             const std::function<std::vector<Item *>()> &gather)
    {
        std::vector<Item *> items;
        const auto gatherItems = [&] {
            items = gather();
            Steps steps;
            steps.count = static_cast<int>(items.size());
            if (job.writeAll) {
                steps.writeAll = [&](const QString &folder) { return job.writeAll(items, folder); };
                return steps;
            }
            steps.writeEach = [&](int index, const QString &folder) { return job.writeEach(items[index], folder); };
            if (job.nameOf)
                steps.nameOf = [&](int index) { return job.nameOf(items[index]); };
            return steps;
        };
        return runSteps(view,
                        {job.category, job.lengthIncludesCategory, job.clickName, job.usageCategory, job.itemCount,
                         job.failureCountsEveryItem},
                        selectedCount, gatherItems);
    }

    /// Whether any export runs, which must not be cut short by quitting.
    [[nodiscard]] static bool anyRunning();

    /// Counts an export as running for as long as it lives, from its folder's choice to its result's close.
    class Running
    {
    public:
        Running();
        ~Running();
        Running(const Running &) = delete;
        Running &operator=(const Running &) = delete;
    };

    /// The export folder below a chosen one: the product's recovery folder, then the category's, unless empty.
    [[nodiscard]] static QString exportFolder(const QString &chosen, const QString &category);
    /// The product's recovery folder's name, in the current language.
    [[nodiscard]] static QString productFolderName();
    /// Makes and opens the folders `below` the chosen one, each of which must be a real folder of the user's.
    [[nodiscard]] static HeldFolder openFolder(const QString &chosen, const QStringList &below);
    /// Tells the user that a folder below the chosen one is a link or another user's, so that nothing was written.
    static void refuseFolder();

    /// The longest export folder accepted, in characters.
    static constexpr int maximumFolderLength = 150;

    /// The gathered items of an export, by their index.
    struct Steps {
        int count = 0;
        std::function<QString(int index, const QString &folder)> writeEach;
        std::function<QString(int index)> nameOf;
        std::function<QString(const QString &folder)> writeAll;
    };

private:
    /// What an export's steps need of its job.
    struct Naming {
        const char *category;
        bool lengthIncludesCategory;
        const char *clickName;
        const char *usageCategory;
        int itemCount;
        bool failureCountsEveryItem;
    };

    static ExportOutcome runSteps(QWidget *view, const Naming &naming, int selectedCount,
                                  const std::function<Steps()> &gather);
};
