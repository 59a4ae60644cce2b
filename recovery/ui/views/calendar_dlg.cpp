#include "recovery/ui/views/calendar_dlg.h"

#include "common/texts.h"
#include "common/translate.h"
#include "recovery/backup/readers/calendar.h"
#include "recovery/ui/views/caption_value_pane.h"
#include "recovery/ui/views/export/export_file.h"

namespace {

/// A description of "-" stands for none.
QString noteOf(const CalendarEventRecord &event)
{
    return event.description == "-" ? QString() : toQString(event.description);
}

} // namespace

CalendarDlg::CalendarDlg(QWidget *parent) : RecoveryListView(parent)
{
    buildForm(QStringLiteral("lstCalendar"));
    takeForm(false, QStringLiteral("lstCalendar"), 198);
    setObjectName(QStringLiteral("CalendarDlg"));
    category = Recovery::Calendar;
    pageSize = 30;
    m_pane = new CaptionValuePane(this, {{T_NOOP("开始时间"), "lblStartTime", "lblStart"},
                                         {T_NOOP("结束时间"), "lblEndTime", "lblEnd"},
                                         {T_NOOP("位置"), "lblLocation", "lblLction", true},
                                         {T_NOOP("备注"), "lblNOTE", "lblNote"}});
    setDetailPane(m_pane);
}

void CalendarDlg::appendItem(RecordHead *record)
{
    const auto &event = *static_cast<CalendarEventRecord *>(record);
    addTitleDateRow(record, singleLine(event.summary), toQString(event.startDate));
}

void CalendarDlg::showItemDetail(RecordHead *record)
{
    const auto &event = *static_cast<CalendarEventRecord *>(record);
    m_pane->showRecord(singleLine(event.summary),
                       {toQString(event.startDate), toQString(event.endDate), singleLine(event.location),
                        noteOf(event).replace('\n', ' ')},
                       recordColour(record));
}

QByteArray CalendarDlg::exportText(const CalendarEventRecord &event)
{
    const QString text = toQString(event.summary) + QStringLiteral("\n\n") + T("开始时间：") +
                         toQString(event.startDate) + '\n' + T("结束时间：") + toQString(event.endDate) + '\n' +
                         T("位置：") + toQString(event.location) + '\n' + T("备注：") + noteOf(event) + '\n';
    return text.toUtf8();
}

QString CalendarDlg::exportItem(const CalendarEventRecord &event, const QString &folder)
{
    return writeExportText(folder, T("日历") + '-' + toQString(event.summary), QStringLiteral(".txt"),
                           exportText(event))
        .error;
}

ExportJob<RecordHead> CalendarDlg::exportJob() const
{
    ExportJob<RecordHead> job;
    job.category = T_NOOP("日历");
    job.clickName = "export-Calendar";
    job.usageCategory = "Deep-Calendar";
    job.itemCount = reader ? reader->recordCount() : 0;
    job.writeEach = [](RecordHead *record, const QString &folder) {
        return exportItem(*static_cast<CalendarEventRecord *>(record), folder);
    };
    job.nameOf = [](RecordHead *record) { return toQString(static_cast<CalendarEventRecord *>(record)->summary); };
    return job;
}
