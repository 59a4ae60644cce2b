#pragma once

#include "net_client/http_client.h"
#include "survey/survey_report.h"

#include <QList>
#include <QString>
#include <QThread>

#include <atomic>

/// Posts one uninstall survey to the maker's survey form, with the listed files packed into one zip archive.
class ReportThread : public QThread
{
    Q_OBJECT

public:
    explicit ReportThread(QObject *parent = nullptr);

    /// Before start.
    void setReport(const SurveyReport &report);
    /// Before start. The survey window lists none.
    void setFiles(const QList<QString> &files);
    /// From any thread: a running post stops with 13, and so does one that has not begun.
    void setStop(bool stop);

    /// 0 when the server answered 200, -1 without a survey address, else the client's code or the status.
    [[nodiscard]] int lastResult() const { return m_lastResult; }

    int sendReport(const SurveyReport &report, HttpProgressCallback callback);

    /// Packs the listed files into the staging folder's archive and returns its path.
    QString packAttachments();
    /// False, leaving no archive, when a file cannot be added or the files together exceed 20 MiB.
    static bool createZip(const QList<QString> &files, const QString &archivePath);
    /// True when a byte with the high bit set follows another such byte.
    static bool hasDoubleByteChar(const char *text);
    /// Adds the files below `folder` under their paths from `root` on, at most `depth` folders deep. 0, or 2 when the
    /// folder cannot be listed.
    static int addFolderToZip(const QString &folder, const QString &root, int depth, void *archive);

protected:
    void run() override;

private:
    SurveyReport m_report;
    std::atomic<int> m_lastResult = 0;
    QList<QString> m_files;
    CHttpPtl *m_client = nullptr;
};
