#pragma once

#include "survey/module_ini_file.h"
#include "survey/report_thread.h"

#include <QMainWindow>

#include <chrono>
#include <memory>
#include <string>

namespace Ui {
class UninstallClass;
}
class HintWaitModalWin;

/// How long the survey waits. The defaults are the product's; tests shorten them.
struct SurveyTimings {
    /// After this the report is abandoned and the uninstall goes on.
    std::chrono::milliseconds reportLimit{5000};
    /// The window stays a moment after the report, so that the wait indicator does not merely flash.
    std::chrono::milliseconds windDown{1000};
};

/// The uninstall survey: asks why the user uninstalls, sends the answers and tells the uninstaller through
/// resultCode whether to go on (1) or not (0).
class Uninstall : public QMainWindow
{
    Q_OBJECT

public:
    explicit Uninstall(QWidget *parent = nullptr, SurveyTimings timings = {});
    ~Uninstall() override;

    void setResultCode(int code) { m_resultCode = code; }
    [[nodiscard]] int resultCode() const { return m_resultCode; }

    /// The version of one of our programs beside this one; empty when it is not there.
    [[nodiscard]] std::string fileVersion(const std::string &name);

    /// A number of Version.ini beside the program; 0 when it is missing.
    [[nodiscard]] int readVersionIniInt(const std::string &section, const std::string &key);
    /// The product code that Version.ini stands for, "0" for an edition that has none.
    [[nodiscard]] QString productCodeFromVersionIni();
    /// The product code of a version code and a product version; "0" for any pair outside the table.
    [[nodiscard]] static QString productCodeFor(int version, int product);
    /// An empty text passes; an address needs two characters before "@" and two to five after the last dot.
    [[nodiscard]] static bool isValidEmail(const QString &text);

public slots:
    void SltClose();
    void SltCancel();
    void SltUninstall();
    void SltReportFinished();
    void SltCancelReport();
    void SltContextChanged();

protected:
    void timerEvent(QTimerEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void initTexts();
    void initConnections();
    void checkedReasons();
    void buildReport();
    void finish(int code);

    std::unique_ptr<Ui::UninstallClass> m_ui;
    SurveyTimings m_timings;
    int m_resultCode = 0;
    QList<QString> reasonCodes;
    ModuleIniFile versionIni;
    ReportThread *reportThread = nullptr;
    std::string productVersionText;
    std::unique_ptr<HintWaitModalWin> waitIndicator;
    int reportTimerId = 0;
    bool m_finishing = false;
    bool m_reportStarted = false;
};
