#pragma once

#include "installer/setup/package_setup.h"

#include <QThread>
#include <QWidget>

class QProgressBar;

/// The small window that shows setup's progress and closes itself when every package has been handled.
class SetupWindow : public QWidget
{
    Q_OBJECT

public:
    SetupWindow(PackageSetup::Mode mode, PackageRunner &runner, std::string recordPath);
    ~SetupWindow() override;

    /// Starts handling the packages on a worker thread.
    void start();
    /// Whether every package was handled; valid once the window has closed itself.
    [[nodiscard]] bool succeeded() const { return m_succeeded; }
    [[nodiscard]] int progress() const;

signals:
    void finished();

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void showAbout();

    PackageSetup m_setup;
    QProgressBar *m_progress;
    QThread m_worker;
    bool m_running = false;
    bool m_succeeded = false;
};
