#include "recovery/export_dialog_reporter.h"

#include "common/translate.h"
#include "recovery/ui/views/export/export_dlg.h"

ExportDialogReporter::ExportDialogReporter(QWidget *parent) : m_parent(parent) {}

ExportDialogReporter::~ExportDialogReporter() = default;

void ExportDialogReporter::begin(int total)
{
    m_dialog = std::make_unique<ExportDlg>(m_parent);
    m_dialog->setCategory(T("微信"));
    m_dialog->setMaximum(total);
    m_dialog->showProgress();
}

void ExportDialogReporter::progress(int done)
{
    if (m_dialog)
        m_dialog->SetProgressValue(done);
}

void ExportDialogReporter::finish(const QString &folder, int succeeded, int failed, int notTried,
                                  const QString &failureLog)
{
    if (!m_dialog)
        begin(succeeded + failed + notTried);
    m_dialog->showResult(folder, succeeded, failed, failureLog, notTried);
    m_dialog->exec();
    m_dialog.reset();
}

void ExportDialogReporter::cancel()
{
    m_dialog.reset();
}
