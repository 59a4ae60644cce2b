#include "recovery/ui/views/reminder_dlg.h"

#include "common/texts.h"
#include "common/translate.h"
#include "recovery/backup/readers/reminders.h"
#include "recovery/ui/views/caption_value_pane.h"
#include "recovery/ui/views/export/export_file.h"
#include "ui_reminder_dlg.h"

namespace {

/// "-" stands for no text.
QString shown(const std::string &value)
{
    return value == "-" ? QString() : RecoveryListView::singleLine(value);
}

/// The default list of the Reminders app is stored as "D".
QString listName(const ReminderRecord &reminder)
{
    return reminder.list == "D" ? T("提醒事项") : toQString(reminder.list);
}

} // namespace

ReminderDlg::ReminderDlg(QWidget *parent) : RecoveryListView(parent), m_ui(std::make_unique<Ui::ReminderDlg>())
{
    m_ui->setupUi(this);
    takeForm(true, QStringLiteral("lstReminder"), 198);
    category = Recovery::Reminders;
    pageSize = 30;
    rowCheckHandler = &ReminderDlg::onRowCheckClicked;
    m_pane = m_ui->widget;
    m_pane->setRows({{T_NOOP("状态"), "lblStatus", "lblState"},
                     {T_NOOP("备注"), "lblNOTE", "lblNote"},
                     {T_NOOP("URL"), "lblURL", "lblUrl"},
                     {T_NOOP("日期"), "lblDATE", "lblDate"},
                     {T_NOOP("时间"), "lblTIME", "lblTime"},
                     {T_NOOP("位置"), "lblLocation", "lblLction", true},
                     {T_NOOP("优先级"), "lblPriority", "lblPrity"},
                     {T_NOOP("列表"), "lblLIST", "lblListName"}});
    setDetailPane(m_pane);
}

ReminderDlg::~ReminderDlg() = default;

void ReminderDlg::appendItem(RecordHead *record)
{
    const auto &reminder = *static_cast<ReminderRecord *>(record);
    addTitleDateRow(record, singleLine(reminder.title), toQString(reminder.dueDate));
}

void ReminderDlg::showItemDetail(RecordHead *record)
{
    const auto &reminder = *static_cast<ReminderRecord *>(record);
    m_pane->showRecord(singleLine(reminder.title),
                       {toQString(reminder.completion), shown(reminder.notes), shown(reminder.url),
                        toQString(reminder.dueDate), toQString(reminder.dueTime), singleLine(reminder.location),
                        toQString(reminder.priority), listName(reminder)},
                       recordColour(record));
}

QByteArray ReminderDlg::exportText(const ReminderRecord &reminder)
{
    const QString notes = reminder.notes == "-" ? QString() : toQString(reminder.notes);
    const QString text = singleLine(reminder.title) + QStringLiteral("\n\n") + T("状态：") +
                         toQString(reminder.completion) + '\n' + T("备注：") + notes + '\n' + T("URL：") +
                         toQString(reminder.url) + '\n' + T("日期：") + toQString(reminder.dueDate) + '\n' +
                         T("时间：") + toQString(reminder.dueTime) + '\n' + T("位置：") + toQString(reminder.location) +
                         '\n' + T("优先级：") + toQString(reminder.priority) + '\n' + T("列表：") +
                         toQString(reminder.list) + '\n';
    return text.toUtf8();
}

QString ReminderDlg::exportItem(const ReminderRecord &reminder, const QString &folder)
{
    return writeExportText(folder, T("提醒事项") + '-' + toQString(reminder.title), QStringLiteral(".txt"),
                           exportText(reminder))
        .error;
}

ExportJob<RecordHead> ReminderDlg::exportJob() const
{
    ExportJob<RecordHead> job;
    job.category = T_NOOP("提醒事项");
    job.clickName = "export-Reminder";
    job.usageCategory = "Deep-Reminders";
    job.itemCount = reader ? reader->recordCount() : 0;
    job.writeEach = [](RecordHead *record, const QString &folder) {
        return exportItem(*static_cast<ReminderRecord *>(record), folder);
    };
    job.nameOf = [](RecordHead *record) { return toQString(static_cast<ReminderRecord *>(record)->title); };
    return job;
}
