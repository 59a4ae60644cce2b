#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

namespace Ui {
class SubDlgWin;
}
class CMyThread;

/// The feedback window: a type, a description of 10 to 500 characters and an optional e-mail address, sent on a
/// worker thread. Its close, its cancel and the end of a send all end the process, at once and with code 0.
class SubDlgWin : public QWidget
{
    Q_OBJECT

public:
    /// What closing does after the e-mail is saved; by default it ends this process.
    using EndProcess = std::function<void()>;

    explicit SubDlgWin(QWidget *parent = nullptr, EndProcess endProcess = {});
    ~SubDlgWin() override;

    /// Where the last e-mail is kept, for the user alone.
    [[nodiscard]] static std::string configPath();

private slots:
    void on_btnClose_clicked();
    void on_btnCancel_clicked();
    void on_btnSend_clicked();
    void onSendThreadFinished();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    /// The version of a program beside this one, "" when it has none.
    [[nodiscard]] static QString moduleFileVersion(const std::string &name);
    void initTexts();
    void showMessage(int iconType, const QString &text);
    void closeProgram();
    [[nodiscard]] QString categoryCode() const;

    std::unique_ptr<Ui::SubDlgWin> m_ui;
    EndProcess m_endProcess;
    CMyThread *m_sendThread = nullptr;
};

/// Places `widget` over the middle of `anchor`, kept on the primary screen's work area.
void centerOverWindow(const QWidget *anchor, QWidget *widget);
