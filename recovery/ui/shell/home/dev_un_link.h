#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class DevUnLink;
}
class NeedTrust;

/// The home page while no usable phone is attached: how to connect one, and the line that reports a failed trust.
/// It also runs the prompt that asks the user to trust this computer on the phone.
class DevUnLink : public QWidget
{
    Q_OBJECT

public:
    explicit DevUnLink(QWidget *parent = nullptr);
    ~DevUnLink() override;

    /// Shows the trust prompt over the main window and returns when the wait ends: by `endTrustWait`, or when the user
    /// closes the prompt. Does nothing but hide the failure line while a prompt is already open.
    void waitForTrust();
    /// Ends a running wait, if any, and shows or hides the failure line.
    void endTrustWait(bool showFailure);

    [[nodiscard]] bool isWaitingForTrust() const { return trustPrompt != nullptr; }

private slots:
    void on_btnUnable_clicked();

private:
    void retranslateTexts();

    std::unique_ptr<Ui::DevUnLink> m_ui;
    NeedTrust *trustPrompt = nullptr;
};

/// The address of the help page about phones that are attached but not recognised.
[[nodiscard]] QString linkedJumpUrl();
