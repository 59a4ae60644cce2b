#include "feedback/sub_dlg_win.h"

#include "common/cversion.h"
#include "common/texts.h"
#include "common/translate.h"
#include "feedback/message_box.h"
#include "feedback/my_thread.h"
#include "net_client/form_post.h"
#include "platform/folders.h"
#include "platform/ini_file.h"
#include "ui_sub_dlg_win.h"
#include "uikit/styles.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int minDescriptionLength = 10;
constexpr int maxDescriptionLength = 500;
constexpr int informationIcon = 1;
constexpr int caveatIcon = 2;
constexpr int unreachableResult = 5;
constexpr int screenEdgeMargin = 30;

struct FeedbackType {
    QRadioButton *Ui::SubDlgWin::*button;
    const char *text;
};

// In the order of the form; a type's code is its place, from "1".
constexpr FeedbackType feedbackTypes[] = {
    {&Ui::SubDlgWin::rbtnBug, T_NOOP("产品出现故障")},
    {&Ui::SubDlgWin::rbtnReq, T_NOOP("现有功能无法满足需求")},
    {&Ui::SubDlgWin::rbtnUI, T_NOOP("界面设计")},
    {&Ui::SubDlgWin::rbtnOthers, T_NOOP("其它问题")},
};

void endThisProcess()
{
    // A send that is still on its way must not hold up the end, nor be torn down under its thread.
    std::fflush(nullptr);
    std::_Exit(0);
}

} // namespace

SubDlgWin::SubDlgWin(QWidget *parent, EndProcess endProcess)
    : QWidget(parent),
      m_ui(std::make_unique<Ui::SubDlgWin>()),
      m_endProcess(endProcess ? std::move(endProcess) : EndProcess(endThisProcess))
{
    m_ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::Window);
    setAttribute(Qt::WA_StyledBackground);
    setProperty("canMove", true);
    setWindowTitle("Lumeno for iOS Feedback");
    resize(660, 519);
    setStyleSheet(loadStyleSheet("feedback"));
    initTexts();
}

SubDlgWin::~SubDlgWin() = default;

void SubDlgWin::initTexts()
{
    m_ui->lblTitle->setText(T("问题反馈"));
    m_ui->lblFeedBack_3->setText(T("反馈类型"));
    for (const FeedbackType &type : feedbackTypes)
        ((*m_ui).*type.button)->setText(T(type.text));
    m_ui->lblDesc_3->setText(T("详细描述"));
    m_ui->label_10->setText(T("欢迎您提出在使用过程中遇到的问题或宝贵意见。感谢您对Lumeno的支持。"));
    m_ui->txtDesc->setPlaceholderText(T("请详细描述") + "...");
    m_ui->label_11->setText(T("电子邮箱"));
    m_ui->edtUsrInput->setPlaceholderText(T("请输入您的电子邮箱"));
    m_ui->btnCancel->setText(T("取消"));
    m_ui->btnSend->setText(T("提交"));
}

std::string SubDlgWin::configPath()
{
    return userConfigFolder() + "fbcfg.ini";
}

QString SubDlgWin::categoryCode() const
{
    for (int i = 0; i < static_cast<int>(std::size(feedbackTypes)); ++i) {
        if (((*m_ui).*feedbackTypes[i].button)->isChecked())
            return QString::number(i + 1);
    }
    return QString::number(1);
}

void SubDlgWin::on_btnSend_clicked()
{
    const QString description = m_ui->txtDesc->toPlainText();
    const QString email = m_ui->edtUsrInput->text();
    if (description.size() < minDescriptionLength) {
        showMessage(caveatIcon, T("请填写详细描述，至少输入10个字。"));
        return;
    }
    if (description.size() > maxDescriptionLength) {
        showMessage(caveatIcon, T("详细描述字数太多，超过了500字。"));
        return;
    }
    m_ui->btnSend->setText(T("提交中..."));
    m_ui->btnSend->setEnabled(false);
    m_ui->btnCancel->setEnabled(false);

    FeedbackRecord record;
    record.product = formProductCode;
    record.ptype = toQString(formProductTypeCode());
    record.pversion = moduleFileVersion("Recovery");
    record.category = categoryCode();
    record.content = description;
    record.contact_key = email.isEmpty() ? "0" : "4";
    record.contact_val = email;
    m_sendThread = new CMyThread(record);
    connect(m_sendThread, &QThread::finished, this, &SubDlgWin::onSendThreadFinished);
    m_sendThread->start();
}

void SubDlgWin::onSendThreadFinished()
{
    const int result = m_sendThread->resultCode();
    delete m_sendThread;
    m_sendThread = nullptr;
    if (result == 0)
        showMessage(informationIcon, T("提交数据成功！"));
    else if (result == unreachableResult)
        showMessage(caveatIcon, T("连接服务端失败，请稍后再试！"));
    else
        showMessage(informationIcon, T("提交数据失败！"));
    closeProgram();
}

void SubDlgWin::showMessage(int iconType, const QString &text)
{
    CMessageBox box(this, 0, 0, {}, {});
    box.setIconType(iconType);
    box.setText(text);
    box.setButtons(CMessageBox::Ok);
    centerOverWindow(this, &box);
    box.exec();
}

void SubDlgWin::on_btnClose_clicked()
{
    closeProgram();
}

void SubDlgWin::on_btnCancel_clicked()
{
    closeProgram();
}

void SubDlgWin::closeEvent(QCloseEvent *event)
{
    // Closing by the window manager ends the program as the title button does.
    event->ignore();
    closeProgram();
}

void SubDlgWin::closeProgram()
{
    const std::string path = configPath();
    IniFile file = IniFile::load(path).value_or(IniFile());
    file.setValue("NAME_EMAIL_INFO", "Name", "");
    file.setValue("NAME_EMAIL_INFO", "Email", toUtf8String(m_ui->edtUsrInput->text()));
    if (!file.save(path))
        chmod(path.c_str(), S_IRUSR | S_IWUSR);
    m_endProcess();
}

void centerOverWindow(const QWidget *anchor, QWidget *widget)
{
    if (!anchor || !widget)
        return;
    int x = std::max(0, anchor->x() + (anchor->width() - widget->width()) / 2);
    int y = std::max(0, anchor->y() + (anchor->height() - widget->height()) / 2);
    widget->move(x, y);
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (screens.size() > 1 && QGuiApplication::screenAt(anchor->pos()) != screens.front())
        return;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const int w = widget->width();
    const int h = widget->height();
    if (x > area.width() && y > area.height() - screenEdgeMargin)
        widget->move(area.width() - w, area.height() - h);
    else if (y > area.height() - h)
        widget->move(x, area.height() - h);
    else if (x > area.width() - w)
        widget->move(area.width() - w, y);
}

QString SubDlgWin::moduleFileVersion(const std::string &name)
{
    return toQString(siblingProgramVersion(moduleDirectory(), name));
}
