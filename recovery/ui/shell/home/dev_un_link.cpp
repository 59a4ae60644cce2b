#include "recovery/ui/shell/home/dev_un_link.h"

#include "common/language_manager.h"
#include "common/translate.h"
#include "recovery/ui/shell/home/need_trust.h"
#include "ui_dev_un_link.h"
#include "uikit/link_opener.h"
#include "uikit/shadow_window.h"
#include "uikit/styles.h"
#include "uikit/windows.h"

#include <QUrl>

DevUnLink::DevUnLink(QWidget *parent) : QWidget(parent), m_ui(std::make_unique<Ui::DevUnLink>())
{
    m_ui->setupUi(this);
    setStyleSheet(loadStyleSheet("dev_un_link"));
    m_ui->lblTxt4->hide();
    retranslateTexts();
    LanguageManager::instance().addListener(this, [this] { retranslateTexts(); });
}

DevUnLink::~DevUnLink() = default;

void DevUnLink::retranslateTexts()
{
    m_ui->lblTxt1->setText(T("请用数据线将iOS设备连接到电脑"));
    m_ui->lblTxt2->setText(T("专业、权威的iOS数据恢复解决方案。一键即可恢复数据，无需任何技术知识。"));
    m_ui->lblTxt3->setText(T("设备连接后，解锁设备屏幕，点击信任此电脑，即可开始恢复数据。"));
    m_ui->lblTxt4->setText(T("设备信任失败，请重新插拔设备后解锁屏幕并点击“信任”。"));
    m_ui->btnUnable->setText(T("已连接，无法识别？"));
}

void DevUnLink::waitForTrust()
{
    m_ui->lblTxt4->hide();
    if (trustPrompt)
        return;

    NeedTrust prompt(findMainWindow());
    trustPrompt = &prompt;
    prompt.installEventFilter(ShadowWindow::instance());
    prompt.show();
    centerOnWidget(findMainWindow(), &prompt);
    prompt.exec();
    trustPrompt = nullptr;
}

void DevUnLink::endTrustWait(bool showFailure)
{
    m_ui->lblTxt4->setVisible(showFailure);
    if (NeedTrust *prompt = std::exchange(trustPrompt, nullptr))
        prompt->close();
}

void DevUnLink::on_btnUnable_clicked()
{
    if (const QString address = linkedJumpUrl(); !address.isEmpty())
        openLink(QUrl(address));
}

QString linkedJumpUrl()
{
    return LanguageManager::instance().url("UrlLinkedJump");
}
