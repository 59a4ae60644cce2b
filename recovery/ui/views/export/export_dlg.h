#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QUrl;

/// How many items an export could not write, and how many a stop after a failure left untried, as the result says
/// them.
[[nodiscard]] QString failureText(int failed, int notTried);

/// The export's dialog: a progress page while the files are written, then a result page with the counts, the
/// folder the files went to and, after failures, a button that opens the folder of the failure log.
class ExportDlg : public QDialog
{
    Q_OBJECT

public:
    explicit ExportDlg(QWidget *parent = nullptr);

    void setMaximum(int maximum);
    /// The progress caption names the category, given translated.
    void setCategory(const QString &categoryName);
    /// Shows the progress page without blocking the window beneath.
    void showProgress();
    /// Fills the result page; a non-empty log is saved in the user's log folder first.
    /// `notTried` counts what a stop after a failure left unwritten.
    void showResult(const QString &folder, int okCount, int failCount, const QString &failLog, int notTried = 0);

    [[nodiscard]] QString savedFolder() const { return m_savedFolder; }
    [[nodiscard]] QString logFolder() const { return m_logFolder; }

    /// Opens folders for the links and buttons; tests put their own in place of the desktop's.
    static void setFolderOpener(std::function<void(const QUrl &)> opener);

public slots:
    void SetProgressValue(int value);
    void onProgressChanged(int value) { SetProgressValue(value); }
    void onLabelClicked(const QString &link);
    void on_btnDetails_clicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    /// Refused while the progress page shows: the export goes on behind it, and the window beneath would take clicks.
    void closeEvent(QCloseEvent *event) override;

private:
    void buildProgressPage();
    void buildResultPage();
    void saveFailLog(const QString &failLog);

    QStackedWidget *m_pages = nullptr;
    QLabel *m_caption = nullptr;
    QProgressBar *m_bar = nullptr;
    QLabel *m_image = nullptr;
    QLabel *m_okText = nullptr;
    QLabel *m_failText = nullptr;
    QPushButton *m_details = nullptr;
    QLabel *m_folderText = nullptr;
    QString m_savedFolder;
    QString m_logFolder;
};
