#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class DeleteFilesWithProgressDlg;
}

/// The form of a small frameless window for deleting files: a counter line, a path line, a cancel button and a thin
/// progress bar. It holds the places only; nothing in it deletes, counts or cancels.
class DeleteFilesWithProgressDlg : public QDialog
{
    Q_OBJECT

public:
    explicit DeleteFilesWithProgressDlg(QWidget *parent = nullptr);
    ~DeleteFilesWithProgressDlg() override;

private:
    std::unique_ptr<Ui::DeleteFilesWithProgressDlg> m_ui;
};
