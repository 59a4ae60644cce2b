#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class ConfigDlg;
}
class History;

/// The storage settings: where new scans keep their backups, how much the history takes, and clearing it all.
/// A new location moves nothing: earlier scans stay where they are and can still be analysed and deleted.
class ConfigDlg : public QDialog
{
    Q_OBJECT

public:
    /// The states of the scan controller that decide what may change.
    enum ScanState { Idle, Scanning, Analysing, Browsing, AnalysisFailed, ScanFailed };

    /// The longest history root that the backups' deep paths still fit below.
    static constexpr int maxRootLength = 150;

    ConfigDlg(History *historyPage, QWidget *parent = nullptr);
    ~ConfigDlg() override;

    void setScanState(int state) { m_scanState = state; }

private slots:
    void on_btnOpenPath_clicked();
    void on_btnClean_clicked();

private:
    /// Creates `path` and makes sure that it can be written, unless it lies inside a scan's folder. Returns the message
    /// that refuses it as the new history root, or empty when it is ready.
    [[nodiscard]] QString prepareRoot(const std::string &path) const;
    void showMessage(const QString &text);
    void showHistorySize();

    std::unique_ptr<Ui::ConfigDlg> m_ui;
    History *m_historyPage;
    int m_scanState = Idle;
};
