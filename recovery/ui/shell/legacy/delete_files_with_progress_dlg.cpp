#include "recovery/ui/shell/legacy/delete_files_with_progress_dlg.h"

#include "ui_delete_files_with_progress_dlg.h"
#include "uikit/styles.h"

DeleteFilesWithProgressDlg::DeleteFilesWithProgressDlg(QWidget *parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::DeleteFilesWithProgressDlg>())
{
    m_ui->setupUi(this);
    setStyleSheet(loadStyleSheet("delete_files_with_progress_dlg"));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
}

DeleteFilesWithProgressDlg::~DeleteFilesWithProgressDlg() = default;
