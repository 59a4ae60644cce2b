#pragma once

#include "recovery/services/update/update_file.h"

#include <QDialog>
#include <QEventLoop>
#include <QMetaObject>
#include <QString>

#include <chrono>
#include <memory>

namespace Ui {
class UpdateDlg;
}
class QMovie;

/// Tells the user whether the maker publishes a newer version than the one running: silently once after start-up,
/// and on demand from the main menu. A check that shows the dialog returns only when the dialog closes.
class UpdateDlg : public QDialog
{
    Q_OBJECT

public:
    /// The result of a check.
    enum State {
        Latest = 0,
        NewerFound = 1,
        CheckFailed = 2,
    };

    explicit UpdateDlg(QWidget *parent = nullptr);
    ~UpdateDlg() override;

    /// The silent check after start-up, in a dialog that lives as long as `parent`. It shows only a newer version
    /// that the user has not chosen to ignore.
    static State checkAtStartup(QWidget *parent);

    /// The check that the user asks for from the main menu. While another check is under way, that one shows and
    /// answers, so there is one download and one dialog at a time.
    static void checkOnRequest(QWidget *parent);

    /// Fetches the update file and shows what it says; a silent check of a hidden dialog shows nothing but news.
    State checkUpdate(bool silent);

    void setDownloadTimeLimit(std::chrono::milliseconds limit) { m_timeLimit = limit; }

protected:
    void hideEvent(QHideEvent *event) override;

private slots:
    void on_btnDownload_clicked();
    void on_btnIgnore_clicked();

private:
    void showChecking();
    void showLatest();
    /// `noAddress`: no address to check is set, as shipped.
    void showFailed(bool noAddress);
    void showNewer(const PublishedVersion &version, bool silent);
    void waitUntilClosed();

    std::unique_ptr<Ui::UpdateDlg> m_ui;
    std::unique_ptr<QMovie> m_animation;
    QMetaObject::Connection m_okAction;
    QString m_foundVersion;
    QEventLoop m_loop;
    /// Whether a check waits in `m_loop` for the dialog to close; its loop stops running once told to end.
    bool m_waiting = false;
    std::chrono::milliseconds m_timeLimit = updateDownloadTimeLimit;
    /// Whether the check under way keeps quiet; asking for it from the menu makes it answer.
    bool m_silent = false;
    /// The dialog whose download runs, if any.
    static UpdateDlg *s_underWay;
};
