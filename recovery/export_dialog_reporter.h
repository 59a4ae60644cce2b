#pragma once

#include "recovery/ui/chat/page/we_chat_dlg.h"

#include <QPointer>

class ExportDlg;

/// Shows a chat export in the export dialog that the category views use: its progress while the files are written,
/// then its counts and folder.
class ExportDialogReporter : public ChatExportReporter
{
public:
    explicit ExportDialogReporter(QWidget *parent);
    ~ExportDialogReporter() override;

    void begin(int total) override;
    void progress(int done) override;
    void finish(const QString &folder, int succeeded, int failed, int notTried, const QString &failureLog) override;
    void cancel() override;

private:
    QPointer<QWidget> m_parent;
    std::unique_ptr<ExportDlg> m_dialog;
};
