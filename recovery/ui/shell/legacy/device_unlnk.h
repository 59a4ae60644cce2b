#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class DeviceUnlnk;
}

/// An older form of the page for no attached phone: a picture, the hint to connect one with its help button, and a
/// line on what can be recovered.
class DeviceUnlnk : public QWidget
{
    Q_OBJECT

public:
    explicit DeviceUnlnk(QWidget *parent = nullptr);
    ~DeviceUnlnk() override;

    void retranslate();

private slots:
    void on_btnLinkHelp_clicked();

private:
    std::unique_ptr<Ui::DeviceUnlnk> m_ui;
};
