#pragma once

#include "recovery/ui/views/recovery_list_view.h"

class CaptionValuePane;
struct CalendarEventRecord;

/// The calendar's events, each exported to a text file of its own.
class CalendarDlg : public RecoveryListView
{
    Q_OBJECT

public:
    explicit CalendarDlg(QWidget *parent = nullptr);

    /// The content of an event's export file.
    [[nodiscard]] static QByteArray exportText(const CalendarEventRecord &event);
    /// Writes the event's export file into the folder; returns why it failed, empty when it was written.
    [[nodiscard]] static QString exportItem(const CalendarEventRecord &event, const QString &folder);

protected:
    void appendItem(RecordHead *record) override;
    void showItemDetail(RecordHead *record) override;
    [[nodiscard]] ExportJob<RecordHead> exportJob() const override;

private:
    CaptionValuePane *m_pane = nullptr;
};
