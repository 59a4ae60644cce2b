#include "recovery/services/update/update_dlg.h"

#include "common/cversion.h"
#include "common/language_manager.h"
#include "common/texts.h"
#include "common/translate.h"
#include "platform/folders.h"
#include "ui_update_dlg.h"
#include "uikit/link_opener.h"
#include "uikit/pictures.h"
#include "uikit/window_sight.h"
#include "uikit/windows.h"

#include <QApplication>
#include <QHideEvent>
#include <QMovie>
#include <QUrl>

namespace {

enum Page {
    CheckingPage = 0,
    NewerPage = 1,
    ResultPage = 2,
};

constexpr const char *updateFileName = "upgrade.ini";
constexpr const char *ignoredVersionKey = "NewVersion";
constexpr const char *loadingAnimation = ":/Res/UI/Scan/icon_Update_loading.gif";
constexpr const char *fontName = "Microsoft YaHei";
constexpr int resultFontSize = 9;

PublishedVersion runningVersion()
{
    const CVersion version = programCVersion();
    return {version.major(), version.minor(), version.build()};
}

QString captionAndVersion(const QString &caption, const PublishedVersion &version)
{
    return QStringLiteral("%1 %2").arg(caption, version.text());
}

/// The buttons of the new-version page carry their text with room on either side.
QString buttonText(const QString &text)
{
    return QStringLiteral("  %1  ").arg(text);
}

/// The address comes from the settings, so it is escaped like any outside text.
QString changeLogLink(const QString &address, const QString &shown)
{
    return QStringLiteral("<html><head/><body><p>%1 <a href=\"%2\"><span style=\" text-decoration: none; "
                          "color:#269af3; \">%3</span></a></p></body></html>")
        .arg(QString(), address.toHtmlEscaped(), shown.toHtmlEscaped());
}

} // namespace

UpdateDlg::UpdateDlg(QWidget *parent) : QDialog(parent), m_ui(std::make_unique<Ui::UpdateDlg>())
{
    m_ui->setupUi(this);
    setUpDialog(this, {"dialog", "update_dlg"});
    setProperty("canMove", true);

    m_ui->lblTitle->setText(T("检查更新"));
    m_ui->lblMoreInfo->setText(changeLogLink(LanguageManager::instance().url("UrlLog"), T("更新日志")));
    openLinksOf(m_ui->lblMoreInfo);
    m_ui->lblTxt1->setText(T("正在检查更新，请等待..."));
    m_ui->lblTxt->setText(T("建议您下载最新版本，及时恢复更多丢失的数据。"));
    m_ui->btnIgnore->setText(buttonText(T("忽略此版本")));
    m_ui->btnDownload->setText(buttonText(T("下载新版")));
    m_ui->lblTxt2->setText(T("当前已是最新版本！"));
    m_ui->btnOk->setText(T("确定"));
    m_ui->stackedWidget->setCurrentIndex(ResultPage);
}

UpdateDlg *UpdateDlg::s_underWay = nullptr;

UpdateDlg::~UpdateDlg()
{
    if (s_underWay == this)
        s_underWay = nullptr;
}

UpdateDlg::State UpdateDlg::checkAtStartup(QWidget *parent)
{
    return (new UpdateDlg(parent))->checkUpdate(true);
}

void UpdateDlg::checkOnRequest(QWidget *parent)
{
    if (s_underWay) {
        s_underWay->m_silent = false;
        s_underWay->show();
        s_underWay->raise();
        return;
    }
    UpdateDlg dialog(parent);
    dialog.checkUpdate(false);
}

UpdateDlg::State UpdateDlg::checkUpdate(bool silent)
{
    m_silent = silent;
    if (!silent)
        show();
    // A retry runs in the open dialog: a user who closes it meanwhile has left it.
    const bool openBefore = isVisible();
    showChecking();

    const std::string updateFile = userConfigFolder() + updateFileName;
    const QString address = LanguageManager::instance().url("UrlCheckVersion");
    s_underWay = this;
    const bool fetched = !address.isEmpty() && downloadToFile(address, updateFile, m_timeLimit);
    s_underWay = nullptr;
    const PublishedVersion published = fetched ? readUpdateFile(updateFile) : PublishedVersion{};
    m_animation.reset();

    const State state = !fetched ? CheckFailed : published > runningVersion() ? NewerFound : Latest;
    switch (state) {
    case Latest: showLatest(); break;
    case CheckFailed: showFailed(address.isEmpty()); break;
    case NewerFound:
        m_foundVersion = published.text();
        // Only the silent check of a hidden dialog keeps quiet about an ignored version: an open dialog always
        // answers what it was asked.
        if (!isVisible() &&
            (openBefore ||
             (m_silent && toQString(LanguageManager::instance().setting(ignoredVersionKey)) == m_foundVersion)))
            return state;
        showNewer(published, m_silent);
        break;
    }
    waitUntilClosed();
    return state;
}

void UpdateDlg::showChecking()
{
    disconnect(m_okAction);
    m_animation = std::make_unique<QMovie>(picturePath(loadingAnimation));
    WindowSight::instance().showMovie(m_ui->lblGif, m_animation.get());
    m_animation->start();
    m_ui->stackedWidget->setCurrentIndex(CheckingPage);
    m_ui->lblCurrVer->setText(captionAndVersion(T("当前版本："), runningVersion()));
}

void UpdateDlg::showLatest()
{
    m_ui->lblTxt2->setStyleSheet(QStringLiteral("color:rgb(43, 43, 43);"));
    m_ui->lblTxt2->setFont(QFont(fontName, resultFontSize, QFont::Bold));
    m_ui->lblTxt2->setText(T("已是最新"));
    m_ui->btnOk->setText(T("确定"));
    m_okAction = connect(m_ui->btnOk, &QPushButton::clicked, this, &QWidget::close);
    m_ui->stackedWidget->setCurrentIndex(ResultPage);
}

void UpdateDlg::showFailed(bool noAddress)
{
    m_ui->lblTxt2->setStyleSheet(QStringLiteral("color:rgb(255, 0, 0);"));
    m_ui->lblTxt2->setFont(QFont(fontName, resultFontSize, QFont::Normal));
    m_ui->lblTxt2->show();
    // Without an address no network is to blame, and a retry would ask nothing either.
    if (noAddress) {
        m_ui->lblTxt2->setText(T("未设置检查更新的网址。"));
        m_ui->btnOk->setText(T("确定"));
        m_okAction = connect(m_ui->btnOk, &QPushButton::clicked, this, &QWidget::close);
    } else {
        m_ui->lblTxt2->setText(T("获取更新信息失败！请检查网络！"));
        m_ui->btnOk->setText(T("重试"));
        m_okAction = connect(m_ui->btnOk, &QPushButton::clicked, this, [this] { checkUpdate(true); });
    }
    m_ui->stackedWidget->setCurrentIndex(ResultPage);
}

void UpdateDlg::showNewer(const PublishedVersion &version, bool silent)
{
    m_ui->btnIgnore->setVisible(silent);
    if (silent)
        show();
    m_ui->lblNewVer->setText(captionAndVersion(T("发现新版本："), version));
    m_ui->stackedWidget->setCurrentIndex(NewerPage);
}

void UpdateDlg::waitUntilClosed()
{
    // A retry runs inside the wait of the check that showed the dialog, which goes on waiting.
    if (!isVisible() || m_waiting)
        return;
    QApplication::alert(findMainWindow(), 0);
    // A dialog closed while a retry ran may be asked for again meanwhile: it is waited for until it stays closed.
    m_waiting = true;
    do
        m_loop.exec();
    while (isVisible());
    m_waiting = false;
}

void UpdateDlg::hideEvent(QHideEvent *event)
{
    // However the dialog goes away (close button, Escape, a button of a page), the check that waits for it returns.
    // A hide that the window system makes, such as minimising, is none of these.
    if (!event->spontaneous())
        m_loop.exit(0);
    QDialog::hideEvent(event);
}

void UpdateDlg::on_btnDownload_clicked()
{
    openLink(QUrl(LanguageManager::instance().url("UrlDownload"), QUrl::TolerantMode));
}

void UpdateDlg::on_btnIgnore_clicked()
{
    LanguageManager::instance().saveSetting(ignoredVersionKey, toUtf8String(m_foundVersion));
    close();
}
