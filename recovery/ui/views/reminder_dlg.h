#pragma once

#include "recovery/ui/views/recovery_list_view.h"

#include <memory>

class CaptionValuePane;
struct ReminderRecord;

namespace Ui {
class ReminderDlg;
}

/// The reminders, each exported to a text file of its own.
class ReminderDlg : public RecoveryListView
{
    Q_OBJECT

public:
    explicit ReminderDlg(QWidget *parent = nullptr);
    ~ReminderDlg() override;

    /// The content of a reminder's export file.
    [[nodiscard]] static QByteArray exportText(const ReminderRecord &reminder);
    /// Writes the reminder's export file into the folder; returns why it failed, empty when it was written.
    [[nodiscard]] static QString exportItem(const ReminderRecord &reminder, const QString &folder);

protected:
    void appendItem(RecordHead *record) override;
    void showItemDetail(RecordHead *record) override;
    [[nodiscard]] ExportJob<RecordHead> exportJob() const override;

private:
    std::unique_ptr<Ui::ReminderDlg> m_ui;
    CaptionValuePane *m_pane = nullptr;
};
