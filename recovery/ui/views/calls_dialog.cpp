#include "recovery/ui/views/calls_dialog.h"

#include "common/texts.h"
#include "common/translate.h"
#include "recovery/backup/readers/call_history.h"
#include "recovery/ui/views/export/export_file.h"

#include <QColor>

namespace {

struct CallType {
    const char *code;
    const char *word;
    const char *existingPicture;
    const char *deletedPicture;
};

// The last entry stands for every other code.
constexpr CallType callTypes[] = {
    {"0", T_NOOP("呼入"), "icon_call_Incoming_normal", "icon_call_Incoming_deleted"},
    {"1", T_NOOP("呼出"), "icon_call_Exhale_normall", "icon_call_Exhale_deleted"},
    {nullptr, T_NOOP("FaceTime"), "icon_call_FaceTime_normall", "icon_call_FaceTime_deleted"},
};

const CallType &typeOf(const CallRecord &call)
{
    for (const CallType &type : callTypes) {
        if (!type.code || call.callType == type.code)
            return type;
    }
    return callTypes[std::size(callTypes) - 1];
}

QString typeWord(const CallRecord &call)
{
    return T(typeOf(call).word);
}

QString typePicture(const CallRecord &call)
{
    const CallType &type = typeOf(call);
    return QStringLiteral(":/Res/UI/CallHistory/%1.png").arg(call.deleted ? type.deletedPicture : type.existingPicture);
}

QString contactOf(const CallRecord &call)
{
    return call.name == "-" ? T("未知联系人") : toQString(call.name);
}

QString locationOf(const CallRecord &call)
{
    return call.location == "0" ? T("未知") : toQString(call.location);
}

QString durationOf(const CallRecord &call)
{
    if (call.duration == "0")
        return T("未接");
    if (call.duration == "1")
        return T("拒接");
    return toQString(call.duration);
}

constexpr QColor deletedText(247, 149, 35);
constexpr QColor existingText(43, 43, 43);
constexpr int ruleLength = 172;
/// The box leaves room at its right for the picture of the call's kind.
const RecoveryTableView::RowBox callBox{{50, 26}, 0};

} // namespace

CallsDialog::CallsDialog(QWidget *parent)
    : RecoveryTableView(parent,
                        {{T_NOOP("通话"), 20},
                         {T_NOOP("联系人"), 20},
                         {T_NOOP("电话号码"), 15},
                         {T_NOOP("归属地"), 15},
                         {T_NOOP("通话时间"), 20},
                         {T_NOOP("通话时长"), 10}},
                        T_NOOP("通话"))
{
    buildForm();
    takeForm(false);
    setObjectName(QStringLiteral("CallsDialog"));
    category = Recovery::Calls;
    pageSize = 50;
}

void CallsDialog::appendItem(RecordHead *record)
{
    const auto &call = *static_cast<CallRecord *>(record);
    const QString boxColour = call.deleted ? QStringLiteral("color: rgb(246, 136, 8); padding-left:10px;")
                                           : QStringLiteral("color: rgb(43,43,43); padding-left:10px;");
    const QString picture =
        QStringLiteral("background-image:url(%1); background-repeat:none;  background-position: right;")
            .arg(typePicture(call));
    addTableRow(record,
                {leadingBlanks(13, 17, callBox) + typeWord(call), contactOf(call), toQString(call.number),
                 locationOf(call), toQString(call.callTime), durationOf(call)},
                call.deleted ? deletedText : existingText, callBox, boxColour, picture);
}

void CallsDialog::retranslate()
{
    RecoveryTableView::retranslate();
    refillRows();
}

QByteArray CallsDialog::exportText(const std::vector<const CallRecord *> &calls)
{
    QString text = T("类型\t\t| 联系人\t\t| 归属地\t\t| 电话号码\t\t| 通话时长\t\t| 通话时间\t\t|\n");
    text.replace(QStringLiteral("\\t"), QStringLiteral("\t"));
    text += QString(ruleLength, '-') + '\n';
    const QString bar = QStringLiteral("\t\t| ");
    for (const CallRecord *call : calls) {
        text += typeWord(*call) + bar + contactOf(*call) + bar + locationOf(*call) + bar + toQString(call->number) +
                bar + durationOf(*call) + bar + toQString(call->callTime) + '\n';
    }
    return text.toUtf8();
}

QString CallsDialog::exportCalls(const std::vector<const CallRecord *> &calls, const QString &folder)
{
    return writeExportText(folder, T("通话记录-") + QString::number(calls.size()), QStringLiteral(".txt"),
                           exportText(calls))
        .error;
}

ExportJob<RecordHead> CallsDialog::exportJob() const
{
    ExportJob<RecordHead> job;
    job.category = T_NOOP("通话记录");
    job.clickName = "export-Calls";
    job.usageCategory = "Deep-Calls";
    job.itemCount = reader ? reader->recordCount() : 0;
    job.failureCountsEveryItem = true;
    job.writeAll = [](const std::vector<RecordHead *> &records, const QString &folder) {
        return exportCalls(recordsAs<CallRecord>(records), folder);
    };
    return job;
}
