#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class GuideDialog;
}

/// An older guide: a small modal window with one page for each way to recover data (from a connected phone, from
/// the scan history) and a dot for each page. It deletes itself when closed.
class GuideDialog : public QWidget
{
    Q_OBJECT

public:
    explicit GuideDialog(QWidget *parent = nullptr);
    ~GuideDialog() override;

private slots:
    void on_btnGuide1_clicked();
    void on_btnGuide2_clicked();

private:
    void showMethod(int index);

    std::unique_ptr<Ui::GuideDialog> m_ui;
};
