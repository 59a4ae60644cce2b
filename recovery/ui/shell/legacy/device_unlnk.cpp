#include "recovery/ui/shell/legacy/device_unlnk.h"

#include "common/language_manager.h"
#include "common/translate.h"
#include "ui_device_unlnk.h"
#include "uikit/link_opener.h"
#include "uikit/styles.h"

#include <QUrl>

namespace {

constexpr int hintPixels = 18;
constexpr int linePixels = 14;

QFont fontOfLanguage(int pixels, bool bold)
{
    QFont font(T("字体名称"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

} // namespace

DeviceUnlnk::DeviceUnlnk(QWidget *parent) : QWidget(parent), m_ui(std::make_unique<Ui::DeviceUnlnk>())
{
    m_ui->setupUi(this);
    setStyleSheet(loadStyleSheet("device_unlnk"));
    setButtonImageStyle(m_ui->btnLinkHelp, "Device", "icon_question");
    retranslate();
    LanguageManager::instance().addListener(this, [this] { retranslate(); });
}

DeviceUnlnk::~DeviceUnlnk() = default;

void DeviceUnlnk::retranslate()
{
    m_ui->lblDevice->setText(T("请使用数据线连接您的iOS设备"));
    m_ui->lblHint->setText(T("可以恢复微信聊天记录，包括文字、语音、图片等。"));
    m_ui->lblDevice->setFont(fontOfLanguage(hintPixels, true));
    m_ui->lblHint->setFont(fontOfLanguage(linePixels, false));
}

void DeviceUnlnk::on_btnLinkHelp_clicked()
{
    if (const QString address = LanguageManager::instance().url("UrlUnlinkHelp"); !address.isEmpty())
        openLink(QUrl(address, QUrl::TolerantMode));
}
