#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class NeedTrust;
}

/// The modal prompt that asks the user to unlock the phone and trust this computer on it.
class NeedTrust : public QDialog
{
    Q_OBJECT

public:
    explicit NeedTrust(QWidget *parent = nullptr);
    ~NeedTrust() override;

private:
    std::unique_ptr<Ui::NeedTrust> m_ui;
};
