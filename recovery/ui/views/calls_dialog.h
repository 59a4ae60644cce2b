#pragma once

#include "recovery/ui/views/recovery_table_view.h"

#include <vector>

struct CallRecord;

/// The call history as a table, exported as one text file for all ticked calls.
class CallsDialog : public RecoveryTableView
{
    Q_OBJECT

public:
    explicit CallsDialog(QWidget *parent = nullptr);

    /// The content of the export file of those calls.
    [[nodiscard]] static QByteArray exportText(const std::vector<const CallRecord *> &calls);
    /// Writes one file for all those calls into the folder; returns why it failed, empty when it was written.
    [[nodiscard]] static QString exportCalls(const std::vector<const CallRecord *> &calls, const QString &folder);

protected:
    void appendItem(RecordHead *record) override;
    [[nodiscard]] ExportJob<RecordHead> exportJob() const override;
    /// The call kinds, unknown names and durations are words of the language: the rows are made again.
    void retranslate() override;
};
