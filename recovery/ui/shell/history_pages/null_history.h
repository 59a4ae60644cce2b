#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class NullHistory;
}

/// The home page's history side while no scan has been kept: a picture and two lines. It is built hidden.
class NullHistory : public QWidget
{
    Q_OBJECT

public:
    explicit NullHistory(QWidget *parent = nullptr);
    ~NullHistory() override;

private:
    void retranslateTexts();

    std::unique_ptr<Ui::NullHistory> m_ui;
};
