#include "recovery/ui/views/export/export_runner.h"

#include "common/export_name_counts.h"
#include "common/translate.h"
#include "platform/held_folder.h"
#include "recovery/services/usage/usage_events.h"
#include "recovery/ui/views/export/export_dlg.h"
#include "uikit/commn_msg_box.h"
#include "uikit/file_dialog.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>

namespace {

std::atomic_int runningExports = 0;

/// How often the progress page is repainted while records are written.
constexpr qint64 repaintMilliseconds = 50;

void refuse(const char *text)
{
    CommnMsgBox::showMsg(T(text), {}, T("确定"));
}

/// The progress page, painted by time rather than once per record.
class Progress
{
public:
    Progress(ExportDlg &dialog, int maximum) : m_dialog(dialog)
    {
        m_dialog.setMaximum(maximum);
        m_dialog.showProgress();
        m_clock.start();
    }

    void step()
    {
        ++m_value;
        if (m_clock.elapsed() < repaintMilliseconds)
            return;
        m_dialog.SetProgressValue(m_value);
        QCoreApplication::processEvents();
        m_clock.restart();
    }

    void finish() { m_dialog.SetProgressValue(m_value); }

private:
    ExportDlg &m_dialog;
    QElapsedTimer m_clock;
    int m_value = 0;
};

struct Tally {
    int ok = 0;
    int failed = 0;
    QString log;

    void add(int count, const QString &name, const QString &error)
    {
        if (error.isEmpty()) {
            ok += count;
            return;
        }
        failed += count;
        log += name.isEmpty() ? error : name + QStringLiteral("：") + error;
        // Some reasons end their own line.
        if (!log.endsWith('\n'))
            log += '\n';
    }
};

Tally writeItems(const ExportRunner::Steps &steps, const HeldFolder &held, Progress &progress)
{
    Tally tally;
    if (held.state() != HeldFolder::State::Open) {
        // Every item fails for the folder's one reason, told once.
        tally.add(steps.count, QString::fromStdString(held.shownPath()),
                  QString::fromStdString(held.error().message()));
        for (int done = 0; done < steps.count; ++done)
            progress.step();
        return tally;
    }
    const QString folder = QString::fromStdString(held.writePath());
    if (steps.writeAll) {
        tally.add(steps.count, {}, steps.writeAll(folder));
        for (int done = 0; done < steps.count; ++done)
            progress.step();
        return tally;
    }
    for (int index = 0; index < steps.count; ++index) {
        const QString error = steps.writeEach(index, folder);
        tally.add(1, error.isEmpty() || !steps.nameOf ? QString() : steps.nameOf(index), error);
        progress.step();
    }
    return tally;
}

} // namespace

ExportActivity &ExportActivity::instance()
{
    static ExportActivity activity;
    return activity;
}

bool ExportRunner::anyRunning()
{
    return runningExports > 0;
}

ExportRunner::Running::Running()
{
    ++runningExports;
}

ExportRunner::Running::~Running()
{
    if (--runningExports == 0)
        emit ExportActivity::instance().allEnded();
}

QString ExportRunner::productFolderName()
{
    return T("Lumeno").replace('\n', ' ') + '_' + T("恢复");
}

QString ExportRunner::exportFolder(const QString &chosen, const QString &category)
{
    QString folder = chosen + '/' + productFolderName();
    if (!category.isEmpty())
        folder += '/' + category;
    return folder;
}

HeldFolder ExportRunner::openFolder(const QString &chosen, const QStringList &below)
{
    std::vector<std::string> names;
    for (const QString &name : below)
        names.push_back(name.toStdString());
    return HeldFolder::open(chosen.toStdString(), names);
}

void ExportRunner::refuseFolder()
{
    refuse(T_NOOP("您选择的存储目录无法写入，请重新选择位置。"));
}

ExportOutcome ExportRunner::runSteps(QWidget *view, const Naming &naming, int selectedCount,
                                     const std::function<Steps()> &gather)
{
    trackClick(naming.clickName);
    ExportOutcome outcome;
    if (selectedCount == 0) {
        refuse(T_NOOP("请选择要保存的数据"));
        return outcome;
    }
    const Running running;
    // Files of one name, such as contacts without a name, each cost a look-up or two instead of one per file before.
    const ExportNameCounts names;
    const QString chosen = FileDialog::existingDirectory(view, T("选择保存路径"));
    if (chosen.isEmpty())
        return outcome;
    const QString category = T(naming.category);
    const QString measured = exportFolder(chosen, naming.lengthIncludesCategory ? category : QString());
    if (measured.size() > maximumFolderLength) {
        refuse(T_NOOP("路径为空或路径名过长,请重新选择保存目录！"));
        return outcome;
    }
    // Only the chosen folder may be anything: the folders below it are the user's own, or nothing is written.
    const HeldFolder held = openFolder(chosen, {productFolderName(), category});
    if (held.state() == HeldFolder::State::Refused) {
        refuseFolder();
        return outcome;
    }
    outcome.ran = true;
    outcome.folder = exportFolder(chosen, category);

    const Steps steps = gather();
    ExportDlg dialog(view);
    dialog.setCategory(category);
    Progress progress(dialog, steps.count);
    Tally tally = writeItems(steps, held, progress);
    progress.finish();
    outcome.okCount = tally.ok;
    outcome.failCount = tally.failed;
    const int failedCount = tally.failed != 0 && naming.failureCountsEveryItem ? naming.itemCount : tally.failed;
    trackExport(tally.failed == 0, QStringLiteral("%1 files fail to save").arg(failedCount).toStdString(),
                naming.usageCategory, naming.itemCount, selectedCount);

    // A folder that could not be made is not linked: the chosen one is.
    dialog.showResult(held.state() == HeldFolder::State::Open ? outcome.folder : chosen, tally.ok, tally.failed,
                      tally.failed == 0 ? QString() : category + QStringLiteral("：\n") + tally.log);
    dialog.exec();
    return outcome;
}
