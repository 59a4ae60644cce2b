#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace Ui {
class Analysis;
}
class QMovie;

/// The right side of the scan page while no category view can be shown: the running backup with its percentage,
/// remaining time and rotating tips; the first part of an analysis; a category still being analysed or found empty;
/// and the unplugged phone. It takes no input: the main window and the scan controller drive it.
class Analysis : public QWidget
{
    Q_OBJECT

public:
    enum Mode { Scanning, Analysing, CategoryPlaceholder, DeviceUnplugged };
    enum ErrorKind { BackupFailed, AnalysisFailed };

    explicit Analysis(QWidget *parent = nullptr);
    ~Analysis() override;

    /// `flag` tells an iPad in the modes `Scanning` and `Analysing`, and an empty category in `CategoryPlaceholder`,
    /// the only mode that uses `text` (the category's name, or the empty text) and `picturePath` (its animation).
    /// A placeholder without text only records the mode.
    void setMode(int mode, bool flag, const QString &text = {}, const QString &picturePath = {},
                 bool showCallsNote = false);
    /// A backup progress report. The shown percentage never goes back and stops at 100.
    void onProgress(float percent);
    /// Starts the tips and makes the bar blue when a device backup starts.
    void startTips();
    /// Clears the page for the next scan.
    void reset();
    /// Shows the red line and bar of a failed backup or analysis, and stops the countdown.
    void showError(int kind);
    void retranslate();

    [[nodiscard]] int mode() const { return m_mode; }
    [[nodiscard]] int remainingSeconds() const { return m_remainingSeconds; }

    /// "mm:ss", or "hh:mm:ss" from an hour on.
    [[nodiscard]] static QString timeText(int seconds);

    /// One second of the countdown.
    void on_remainingTimer();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    /// Plays the animation while its label can be seen, and rests it while it cannot.
    void playAnimation(class QLabel *label, const QString &path);
    void showScanningLine();
    void showNextTip();
    void setBarStyle(bool ok);
    void setStatusColour(bool error);

    std::unique_ptr<Ui::Analysis> m_ui;
    float shownPercent = 0;
    int tipTimerId = 0;
    int m_remainingSeconds = 0;
    int tipIndex = 0;
    int m_mode = Scanning;
    QElapsedTimer phaseClock;
    QTimer m_countdownTimer{this};
    std::unique_ptr<QMovie> m_animation;
    bool m_isIPad = false;
    QString m_progressPattern;
};
