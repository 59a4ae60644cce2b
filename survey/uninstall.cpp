#include "survey/uninstall.h"

#include "common/cversion.h"
#include "common/texts.h"
#include "common/translate.h"
#include "net_client/form_post.h"
#include "platform/folders.h"
#include "ui_uninstall.h"
#include "uikit/commn_msg_box.h"
#include "uikit/hint_wait_modal_win.h"
#include "uikit/styles.h"
#include "uikit/windows.h"

#include <QCloseEvent>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>

namespace {

constexpr int maxDescriptionLength = 5000;
constexpr int waitIndicatorSize = 100;
constexpr const char *emailContactKey = "4";

struct Reason {
    QCheckBox *Ui::UninstallClass::*box;
    const char *text;
};

// In the order of the form; a reason's code is its place, from "1".
constexpr Reason reasons[] = {
    {&Ui::UninstallClass::chkBug, T_NOOP("软件不够稳定，会卡住、奔溃!")},
    {&Ui::UninstallClass::chkRvyNone, T_NOOP("没有恢复我想找回的消息、恢复的消息有问题")},
    {&Ui::UninstallClass::chkUnsatis, T_NOOP("功能不能满足我的需求!")},
    {&Ui::UninstallClass::chkUneasy, T_NOOP("操作不方便，我不会使用")},
    {&Ui::UninstallClass::chkPreferAnother, T_NOOP("我选择了其它同类型的产品")},
    {&Ui::UninstallClass::chkOthers, T_NOOP("其它原因（请详细描述）")},
};

struct ProductCodeRow {
    int firstVersion;
    int lastVersion;
    /// -1 for any.
    int productVersion;
    /// Added to the version code when `code` is 0.
    int offset;
    int code;
};

// The first row that matches decides.
constexpr ProductCodeRow productCodes[] = {
    {1, 6, -1, 0, 0},    {7, 7, 2, 0, 7},   {7, 7, 3, 0, 8},   {7, 7, 4, 0, 9},   {7, 7, 5, 0, 10}, {8, 11, -1, 3, 0},
    {12, 12, 15, 0, 15}, {7, 7, 14, 0, 16}, {7, 7, 16, 0, 17}, {7, 7, 12, 0, 18}, {7, 7, 9, 0, 22}, {13, 15, -1, 6, 0},
};

} // namespace

Uninstall::Uninstall(QWidget *parent, SurveyTimings timings)
    : QMainWindow(parent), m_ui(std::make_unique<Ui::UninstallClass>()), m_timings(timings)
{
    m_ui->setupUi(this);
    resize(600, 578);
    initTexts();
    initConnections();
    registerMainWindow(this);
}

Uninstall::~Uninstall()
{
    if (reportThread && reportThread->isRunning()) {
        reportThread->setStop(true);
        reportThread->wait();
    }
}

void Uninstall::initTexts()
{
    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool);
    setStyleSheet(loadStyleSheet("survey"));
    setWindowTitle(T("卸载向导"));
    m_ui->TitleLabel->setText(T("卸载 QELVO Lumeno for iOS"));
    m_ui->RegretLabel->setText(T("非常遗憾您选择卸载 QELVO Lumeno for iOS!"));
    for (const Reason &reason : reasons)
        ((*m_ui).*reason.box)->setText(T(reason.text));
    m_ui->ChooseLable->setText(T("请选出您遇到的最主要的问题，我们将根据您的建议持续改进。"));
    m_ui->label_11->setText(T("电子邮箱"));
    m_ui->CancelButton->setText(T("取消"));
    m_ui->UninstallButton->setText("  " + T("继续卸载") + "  ");
    m_ui->textEdit->setPlaceholderText(T("请详细描述") + "...");
    m_ui->EmailEdit->setPlaceholderText(T("请输入您的电子邮箱"));
    setProperty("canMove", true);
    setButtonImageStyle(m_ui->ExitButton, "Uninstall/Resources/Win", "icon_title_out");
    m_ui->ChooseLable->setWordWrap(true);
    m_ui->textEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    reportThread = new ReportThread(this);
}

void Uninstall::initConnections()
{
    connect(m_ui->ExitButton, &QPushButton::clicked, this, &Uninstall::SltClose);
    connect(m_ui->CancelButton, &QPushButton::clicked, this, &Uninstall::SltCancel);
    connect(m_ui->UninstallButton, &QPushButton::clicked, this, &Uninstall::SltUninstall);
    connect(reportThread, &QThread::finished, this, &Uninstall::SltReportFinished);
    connect(m_ui->textEdit, &QTextEdit::textChanged, this, &Uninstall::SltContextChanged);
}

std::string Uninstall::fileVersion(const std::string &name)
{
    productVersionText = siblingProgramVersion(moduleDirectory(), name);
    return productVersionText;
}

void Uninstall::checkedReasons()
{
    reasonCodes.clear();
    for (int i = 0; i < static_cast<int>(std::size(reasons)); ++i) {
        if (((*m_ui).*reasons[i].box)->isChecked())
            reasonCodes << QString::number(i + 1);
    }
}

void Uninstall::buildReport()
{
    SurveyReport report;
    report.content = m_ui->textEdit->toPlainText();
    if (report.content.isEmpty())
        report.content = "The user did not fill in the content";
    report.contact_val = m_ui->EmailEdit->text();
    report.contact_key = emailContactKey;
    report.product = formProductCode;
    report.ptype = toQString(formProductTypeCode());
    report.category = reasonCodes;
    report.pversion = toQString(fileVersion("Recovery"));
    if (report.pversion.isEmpty())
        report.pversion = "0.0";
    reportThread->setReport(report);
}

void Uninstall::SltUninstall()
{
    checkedReasons();
    if (reasonCodes.isEmpty()) {
        CommnMsgBox::showMsg({}, T("感谢您对我们不断改进软件的支持，请选择至少一种卸载原因。"), {}, T("确定"));
        return;
    }
    m_resultCode = 1;
    if (reportThread->isRunning())
        return;
    waitIndicator = std::make_unique<HintWaitModalWin>(waitIndicatorSize, QColor("#666666"));
    buildReport();
    reportThread->start();
    m_reportStarted = true;
    reportTimerId = startTimer(m_timings.reportLimit, Qt::CoarseTimer);
}

void Uninstall::timerEvent(QTimerEvent *event)
{
    // A server that keeps silent must not hold up the uninstall.
    if (event->timerId() == reportTimerId)
        SltCancelReport();
}

void Uninstall::SltReportFinished()
{
    killTimer(reportTimerId);
    reportTimerId = 0;
    // The window stays responsive meanwhile: the event loop waits for the timer.
    QTimer::singleShot(m_timings.windDown, this, [this] { finish(m_resultCode); });
}

void Uninstall::SltCancelReport()
{
    killTimer(reportTimerId);
    reportTimerId = 0;
    if (reportThread->isRunning()) {
        disconnect(reportThread, &QThread::finished, this, &Uninstall::SltReportFinished);
        reportThread->setStop(true);
        // Every wait of the post watches the stop, so this is short.
        reportThread->wait();
    }
    finish(m_resultCode);
}

void Uninstall::SltClose()
{
    finish(0);
}

void Uninstall::SltCancel()
{
    finish(0);
}

void Uninstall::closeEvent(QCloseEvent *event)
{
    if (m_finishing) {
        event->accept();
        return;
    }
    // A close by the window manager is the title button, except once the report is on its way: from then on the
    // survey ends with its answer, also while it winds down after the post.
    event->ignore();
    if (!m_reportStarted)
        SltClose();
}

void Uninstall::finish(int code)
{
    m_resultCode = code;
    waitIndicator.reset();
    m_finishing = true;
    close();
    QCoreApplication::quit();
}

void Uninstall::SltContextChanged()
{
    const QString text = m_ui->textEdit->toPlainText();
    const int excess = text.size() - maxDescriptionLength;
    if (excess <= 0)
        return;
    const int cursorAt = m_ui->textEdit->textCursor().position();
    const int cutFrom = std::max(0, cursorAt - excess);
    QString shortened = text;
    shortened.remove(cutFrom, cursorAt - cutFrom);
    if (shortened.size() > maxDescriptionLength)
        shortened.truncate(maxDescriptionLength);
    const QSignalBlocker quiet(m_ui->textEdit);
    m_ui->textEdit->setPlainText(shortened);
    QTextCursor cursor = m_ui->textEdit->textCursor();
    cursor.setPosition(std::min(cutFrom, static_cast<int>(shortened.size())));
    m_ui->textEdit->setTextCursor(cursor);
}

int Uninstall::readVersionIniInt(const std::string &section, const std::string &key)
{
    versionIni.setFile("Version.ini");
    return versionIni.readInt(section, key, 0);
}

QString Uninstall::productCodeFromVersionIni()
{
    return productCodeFor(readVersionIniInt("VersionInfo", "versionCode"), readVersionIniInt("ProductVersion", "v"));
}

QString Uninstall::productCodeFor(int version, int product)
{
    for (const ProductCodeRow &row : productCodes) {
        if (version >= row.firstVersion && version <= row.lastVersion &&
            (row.productVersion < 0 || row.productVersion == product))
            return QString::number(row.code != 0 ? row.code : version + row.offset);
    }
    return QStringLiteral("0");
}

bool Uninstall::isValidEmail(const QString &text)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(R"(([^\.]+.*[^\.]+@[^\.]+.*\.[^\.]{2,5}$))"));
    return text.isEmpty() || pattern.match(text).hasMatch();
}
