#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class testlist;
}

/// A small window with a "load" button and a list, kept as a place to try list contents; the button loads nothing.
class testlist : public QWidget
{
    Q_OBJECT

public:
    explicit testlist(QWidget *parent = nullptr);
    ~testlist() override;

private slots:
    void on_btnLoad_clicked();

private:
    std::unique_ptr<Ui::testlist> m_ui;
};
