#pragma once

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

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
    /// Why a chosen root cannot serve.
    enum class Refusal { None, TooLong, CannotCreate, CannotWrite };
    /// Creates `path` and makes sure that it can be written, unless it lies inside one of the scans' folders. It asks
    /// only the disk, so that it may run on any thread.
    [[nodiscard]] static Refusal prepareRoot(const std::string &path, const std::vector<std::string> &scanFolders);
    void showMessage(const QString &text);
    void showHistorySize();

    std::unique_ptr<Ui::ConfigDlg> m_ui;
    History *m_historyPage;
    int m_scanState = Idle;
};
