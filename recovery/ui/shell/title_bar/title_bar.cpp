#include "recovery/ui/shell/title_bar/title_bar.h"

#include "common/language_manager.h"
#include "common/translate.h"
#include "recovery/services/dialogs/about_dlg.h"
#include "recovery/services/dialogs/guide_dlg.h"
#include "recovery/ui/shell/history_pages/config_dlg.h"
#include "recovery/ui/shell/title_bar/main_menu.h"
#include "uikit/styles.h"
#include "uikit/windows.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QProcess>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QUrl>

namespace {

constexpr QSize buttonSize(38, 29);
const QString mainFolder = QStringLiteral("Res/UI/Main");
const QString feedbackProgram = QStringLiteral("Tellvan");

QString mainIcon(const char *name)
{
    return QStringLiteral(":/Res/UI/Main/%1.png").arg(QLatin1String(name));
}

QString imageIcon(const char *name)
{
    return QStringLiteral(":/Res/UI/Image/%1.png").arg(QLatin1String(name));
}

QPushButton *titleButton(const char *objectName, const char *picture, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setFixedSize(buttonSize);
    button->setSizeIncrement(buttonSize);
    button->setFocusPolicy(Qt::NoFocus);
    setButtonImageStyle(button, mainFolder, picture);
    return button;
}

template <typename Dialog>
void runDialog()
{
    Dialog dialog(findMainWindow());
    dialog.exec();
}

/// Whether the desktop shows tray icons; tests without a tray put their own answer in place.
std::function<bool()> trayAvailable = &QSystemTrayIcon::isSystemTrayAvailable;

} // namespace

TitleBar::TitleBar(Hooks hooks, QWidget *parent)
    : QWidget(parent),
      m_hooks(std::move(hooks)),
      m_btnMenu(titleButton("btnMenu", "icon_nav_menu", this)),
      m_btnMin(titleButton("btnMin", "icom_nav_small", this)),
      m_btnMax(titleButton("btnMax", "icon_nav_window", this)),
      m_btnClose(titleButton("btnClose", "icon_nav_close", this)),
      m_mainMenu(new MainMenu(this)),
      m_trayMenu(new MainMenu(this)),
      m_trayIcon(new QSystemTrayIcon(QIcon(mainIcon("logo_Pop-ups")), this))
{
    setObjectName("titleBar");
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QPushButton *button : {m_btnMenu, m_btnMin, m_btnMax, m_btnClose})
        layout->addWidget(button);

    connect(m_btnMenu, &QPushButton::clicked, this, &TitleBar::on_btnMenu_clicked);
    connect(m_btnMin, &QPushButton::clicked, this, [this] { window()->showMinimized(); });
    connect(m_btnMax, &QPushButton::clicked, this, &TitleBar::on_btnMax_clicked);
    connect(m_btnClose, &QPushButton::clicked, this, &TitleBar::closeWindow);

    m_trayIcon->setContextMenu(m_trayMenu);
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Context && m_hooks.bringToFront)
            m_hooks.bringToFront();
    });
    m_trayIcon->show();

    retranslate();
    LanguageManager::instance().addListener(this, [this] { retranslate(); });
}

TitleBar::~TitleBar() = default;

bool TitleBar::closeHidesWindow()
{
    return trayAvailable();
}

void TitleBar::setTrayCheck(std::function<bool()> check)
{
    trayAvailable = check ? std::move(check) : std::function<bool()>(&QSystemTrayIcon::isSystemTrayAvailable);
}

void TitleBar::closeWindow()
{
    if (closeHidesWindow())
        window()->hide();
    else if (m_hooks.quit)
        m_hooks.quit();
}

QPoint TitleBar::menuPosition() const
{
    return m_btnMenu->mapToGlobal(QPoint(-25, m_btnMenu->height()));
}

void TitleBar::on_btnMenu_clicked()
{
    m_mainMenu->exec(menuPosition());
    // The button would keep its pressed look after the menu took the release.
    setButtonImageStyle(m_btnMenu, mainFolder, "icon_nav_menu");
}

void TitleBar::on_btnMax_clicked()
{
    QWidget *mainWindow = window();
    const bool maximise = !mainWindow->isMaximized();
    if (maximise)
        mainWindow->showMaximized();
    else
        mainWindow->showNormal();
    showMaximiseLook(maximise);
}

void TitleBar::showMaximiseLook(bool maximised)
{
    setButtonImageStyle(m_btnMax, mainFolder, maximised ? "icon_nav_big" : "icon_nav_window");
    m_btnMax->setToolTip(maximised ? T("还原") : T("最大化"));
}

void TitleBar::fillMainMenu()
{
    m_mainMenu->clear();
    if (auto *oldHelpMenu = m_mainMenu->findChild<MainMenu *>("helpMenu"))
        oldHelpMenu->deleteLater();
    m_mainMenu->addEntry("actSettings", T("设置"), mainIcon("icon_settings_normal"), mainIcon("icon_settings_hover"),
                         [this] { openSettings(); });

    auto *helpMenu = new MainMenu(m_mainMenu);
    helpMenu->setObjectName("helpMenu");
    helpMenu->addEntry("actGuide", T("恢复教程"), mainIcon("icon_tutorials_normal"), mainIcon("icon_tutorials_hover"),
                       [] { runDialog<GuideDlg>(); });
    helpMenu->addEntry("actOnlineHelp", T("在线帮助"), mainIcon("icon_Online_noraml"), mainIcon("icon_Online_hover"),
                       [] {
                           if (const QString address = urlHelp(); !address.isEmpty())
                               QDesktopServices::openUrl(QUrl(address));
                       });
    m_mainMenu->addSubmenuEntry(helpMenu, T("帮助"), mainIcon("icon_help_normal"), mainIcon("icon_help_hover"));

    m_mainMenu->addEntry("actFeedback", T("问题反馈"), mainIcon("icon_feedback_normal"),
                         mainIcon("icon_feedback_hover"), [this] { startFeedback(); });
    m_mainMenu->addEntry("actUpdate", T("检查更新"), mainIcon("icon_upgrade_normal"), mainIcon("icon_upgrade_hover"),
                         [this] {
                             if (m_hooks.checkForUpdate)
                                 m_hooks.checkForUpdate();
                         });
    m_mainMenu->addEntry("actAbout", T("关于"), mainIcon("logo_about_normal"), mainIcon("logo_about_hover"),
                         [] { runDialog<AboutDlg>(); });
}

void TitleBar::fillTrayMenu()
{
    m_trayMenu->clear();
    m_trayIcon->setToolTip(T("Lumeno"));
    m_trayMenu->addEntry("actOpenWindow", T("打开主窗口"), imageIcon("icon_turnon_normal"),
                         imageIcon("icon_turnon_hover"), [this] {
                             if (m_hooks.bringToFront)
                                 m_hooks.bringToFront();
                         });
    m_trayMenu->addEntry("actQuit", T("关闭"), imageIcon("icon_dropout_normal"), imageIcon("icon_dropout_hover"),
                         [this] {
                             if (m_hooks.quit)
                                 m_hooks.quit();
                         });
}

void TitleBar::openSettings()
{
    ConfigDlg dialog(m_hooks.historyPage, findMainWindow());
    dialog.setScanState(m_hooks.scanState ? m_hooks.scanState() : ConfigDlg::Idle);
    dialog.exec();
}

void TitleBar::startFeedback()
{
    // By its full path: a bare name would run whatever program of that name the search path finds first.
    QProcess::startDetached(QCoreApplication::applicationDirPath() + "/" + feedbackProgram, {});
}

void TitleBar::retranslate()
{
    m_btnClose->setToolTip(T("关闭"));
    m_btnMin->setToolTip(T("最小化"));
    m_btnMenu->setToolTip(T("菜单"));
    showMaximiseLook(window()->isMaximized());
    fillMainMenu();
    fillTrayMenu();
}
