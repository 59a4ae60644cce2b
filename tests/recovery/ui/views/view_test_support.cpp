#include "tests/recovery/ui/views/view_test_support.h"

#include "recovery/ui/views/export/export_dlg.h"
#include "recovery/ui/widgets/custom_header_view.h"
#include "tests/support/files.h"
#include "tests/support/widgets.h"
#include "uikit/file_dialog.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QLabel>
#include <QPushButton>

#include <csignal>

ExportResultPage exportInto(QWidget &view, const QString &chosen, const std::function<void()> &whileOpen)
{
    ExportResultPage page;
    ModalResponder responder("ExportDlg", [&](QWidget *window) {
        auto *dialog = static_cast<ExportDlg *>(window);
        page.shown = true;
        page.succeeded = child<QLabel>(dialog, "lblTxt_2")->text();
        auto *failed = child<QLabel>(dialog, "lblTxt1");
        page.failed = failed->isVisibleTo(dialog) ? failed->text() : QString();
        page.savedFolder = dialog->savedFolder();
        page.logFolder = dialog->logFolder();
        saveScreenshot(dialog, page.failed.isEmpty() ? "export_result" : "export_result_failed");
        if (whileOpen)
            whileOpen();
        click(child<QPushButton>(dialog, "btnOk"));
    });
    FileDialog::setNextAnswer(chosen);
    click(child<QPushButton>(&view, "btnExport"));
    return page;
}

void selectAll(QWidget &view)
{
    if (auto *header = view.findChild<CustomHeaderView *>())
        header->checkBox()->click();
    else if (auto *wall = view.findChild<QCheckBox *>("ckBoxSlctAll"))
        wall->click();
    else
        child<QCheckBox>(&view, "ckSeleAll")->click();
}

std::map<QString, std::string> filesBelow(const QString &folder)
{
    std::map<QString, std::string> files;
    QDirIterator entries(folder, QDir::Files, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        files[path.mid(folder.size() + 1)] = readFile(path.toStdString());
    }
    return files;
}

FileSizeLimit::FileSizeLimit(rlim_t bytes)
{
    getrlimit(RLIMIT_FSIZE, &m_previous);
    // The write then fails with an error instead of ending the process.
    m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = m_previous;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    setrlimit(RLIMIT_FSIZE, &m_previous);
    std::signal(SIGXFSZ, m_previousHandler);
}
