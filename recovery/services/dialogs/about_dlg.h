#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class AboutDlg;
}

/// The product's name and version, the maker's web site and support address.
class AboutDlg : public QDialog
{
    Q_OBJECT

public:
    explicit AboutDlg(QWidget *parent = nullptr);
    ~AboutDlg() override;

private:
    std::unique_ptr<Ui::AboutDlg> m_ui;
};
