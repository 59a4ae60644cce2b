#pragma once

#include <QDialog>

#include <memory>

class QPushButton;
namespace Ui {
class GuideDlg;
}

/// The recovery tutorial: two pages of three illustrated steps, from a connected phone and from the scan history.
class GuideDlg : public QDialog
{
    Q_OBJECT

public:
    explicit GuideDlg(QWidget *parent = nullptr);
    ~GuideDlg() override;

private slots:
    void on_btnGuide1_clicked();
    void on_btnGuide2_clicked();

private:
    /// The title, the two headings and the six captions, in the current language.
    void setTexts();
    /// The look of a page dot: filled for the page shown.
    static void setIndicatorStyle(QPushButton *dot, bool selected);
    void showPage(int index);

    std::unique_ptr<Ui::GuideDlg> m_ui;
};
