#include "recovery/ui/shell/title_bar/title_bar.h"

#include "common/app_log.h"
#include "common/language_manager.h"
#include "common/translate.h"
#include "platform/file_writer.h"
#include "platform/unelevated_start.h"
#include "recovery/services/dialogs/about_dlg.h"
#include "recovery/services/dialogs/guide_dlg.h"
#include "recovery/ui/shell/history_pages/config_dlg.h"
#include "recovery/ui/shell/title_bar/main_menu.h"
#include "uikit/link_opener.h"
#include "uikit/styles.h"
#include "uikit/windows.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QUrl>

#include <thread>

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

/// The main menu's entries top to bottom, by their icons' names; the n-th action of the menu is entry n.
enum MainMenuEntryIndex { SettingsEntry, HelpEntry, FeedbackEntry, UpdateEntry, AboutEntry };
struct MainMenuEntry {
    const char *icon;
    const char *hoverIcon;
};
constexpr MainMenuEntry mainMenuEntries[] = {
    {"icon_settings_normal", "icon_settings_hover"}, {"icon_help_normal", "icon_help_hover"},
    {"icon_feedback_normal", "icon_feedback_hover"}, {"icon_upgrade_normal", "icon_upgrade_hover"},
    {"logo_about_normal", "logo_about_hover"},
};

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
    window()->installEventFilter(this);
    connect(m_btnClose, &QPushButton::clicked, this, &TitleBar::closeWindow);

    for (const MainMenuEntry &entry : mainMenuEntries) {
        menuIcons << mainIcon(entry.icon);
        menuHoverIcons << mainIcon(entry.hoverIcon);
    }
    connectMenuLooks(m_mainMenu, &TitleBar::on_Action_hovered);
    // The entries of the main menu and of its help submenu, which passes them on.
    connect(m_mainMenu, &QMenu::triggered, this, &TitleBar::on_MainMenu);
    connect(m_mainMenu, &QMenu::aboutToHide, this, &TitleBar::on_homeMenu_hide);
    connect(m_mainMenu, &MainMenu::leave, this, &TitleBar::on_homeMenu_hide);
    connectMenuLooks(m_trayMenu, &TitleBar::on_TrayIcon_hovered);
    connect(m_trayMenu, &QMenu::aboutToHide, m_trayMenu, &MainMenu::showNormalIcons);
    connect(m_trayMenu, &MainMenu::leave, m_trayMenu, &MainMenu::showNormalIcons);

    retranslate();
    LanguageManager::instance().addListener(this, [this] { retranslate(); });
}

void TitleBar::buildMainMenu()
{
    fillMainMenu();
    LanguageManager::instance().addListener(this, [this] { fillMainMenu(); });
}

void TitleBar::createTrayIcon()
{
    m_trayIcon->setContextMenu(m_trayMenu);
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Context && m_hooks.bringToFront)
            m_hooks.bringToFront();
    });
    m_trayIcon->show();
}

void TitleBar::connectMenuLooks(MainMenu *menu, void (TitleBar::*hovered)(QAction *))
{
    connect(menu, &QMenu::hovered, this, hovered);
}

void TitleBar::on_Action_hovered(QAction *action)
{
    m_mainMenu->showHoverIcon(action);
}

void TitleBar::on_childAct_hovered(QAction *action)
{
    if (auto *help = qobject_cast<MainMenu *>(sender()))
        help->showHoverIcon(action);
}

void TitleBar::on_TrayIcon_hovered(QAction *action)
{
    m_trayMenu->showHoverIcon(action);
}

void TitleBar::on_homeMenu_hide()
{
    m_mainMenu->showNormalIcons();
}

void TitleBar::on_childAct_hide()
{
    if (auto *help = qobject_cast<MainMenu *>(sender()))
        help->showNormalIcons();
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

bool TitleBar::eventFilter(QObject *watched, QEvent *event)
{
    // The window manager maximises and restores the window too, by its keys or by a drag on the border.
    if (watched == window() && event->type() == QEvent::WindowStateChange)
        showMaximiseLook(window()->isMaximized());
    return QWidget::eventFilter(watched, event);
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
    m_mainMenu->addEntry("actSettings", T("设置"), menuIcons[SettingsEntry], menuHoverIcons[SettingsEntry]);

    auto *helpMenu = new MainMenu(m_mainMenu);
    helpMenu->setObjectName("helpMenu");
    connectMenuLooks(helpMenu, &TitleBar::on_childAct_hovered);
    // Closing or leaving the submenu gives both menus their normal icons.
    connect(helpMenu, &QMenu::aboutToHide, this, &TitleBar::on_childAct_hide);
    connect(helpMenu, &MainMenu::leave, this, &TitleBar::on_childAct_hide);
    connect(helpMenu, &QMenu::aboutToHide, this, &TitleBar::on_homeMenu_hide);
    connect(helpMenu, &MainMenu::leave, this, &TitleBar::on_homeMenu_hide);
    helpMenu->addEntry("actGuide", T("恢复教程"), mainIcon("icon_tutorials_normal"), mainIcon("icon_tutorials_hover"));
    helpMenu->addEntry("actOnlineHelp", T("在线帮助"), mainIcon("icon_Online_noraml"), mainIcon("icon_Online_hover"));
    m_mainMenu->addSubmenuEntry(helpMenu, T("帮助"), menuIcons[HelpEntry], menuHoverIcons[HelpEntry]);

    m_mainMenu->addEntry("actFeedback", T("问题反馈"), menuIcons[FeedbackEntry], menuHoverIcons[FeedbackEntry]);
    m_mainMenu->addEntry("actUpdate", T("检查更新"), menuIcons[UpdateEntry], menuHoverIcons[UpdateEntry]);
    m_mainMenu->addEntry("actAbout", T("关于"), menuIcons[AboutEntry], menuHoverIcons[AboutEntry]);
}

void TitleBar::on_MainMenu(QAction *action)
{
    const QString entry = action->objectName();
    if (entry == QLatin1String("actUpdate")) {
        if (m_hooks.checkForUpdate)
            m_hooks.checkForUpdate();
    } else if (entry == QLatin1String("actSettings")) {
        openSettings();
    } else if (entry == QLatin1String("actOnlineHelp")) {
        if (const QString address = urlHelp(); !address.isEmpty())
            openLink(QUrl(address));
    } else if (entry == QLatin1String("actGuide")) {
        runDialog<GuideDlg>();
    } else if (entry == QLatin1String("actFeedback")) {
        startFeedback();
    } else if (entry == QLatin1String("actAbout")) {
        runDialog<AboutDlg>();
    }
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
    // By its full path: a bare name would run whatever program of that name the search path finds first. It reads the
    // language the user chose, so it starts once that is on the disk, which the window does not wait for, or, on a
    // disk that does not answer, once the wait has reached its limit.
    std::thread([program = QCoreApplication::applicationDirPath() + "/" + feedbackProgram] {
        for (const std::string &path : waitForFileWrites(fileWritesWaitLimit))
            logError("%s was not saved before %s started: the disk did not answer", path.c_str(),
                     program.toUtf8().constData());
        // Started by a child that allocates nothing between its fork and the program's start: this process has other
        // threads, and an allocator that one of them held as the child was forked would stay held there for good.
        if (const std::error_code error = startProcess(program.toStdString(), {}))
            logError("%s could not start: %s", program.toUtf8().constData(), error.message().c_str());
    }).detach();
}

void TitleBar::retranslate()
{
    m_btnClose->setToolTip(T("关闭"));
    m_btnMin->setToolTip(T("最小化"));
    m_btnMenu->setToolTip(T("菜单"));
    showMaximiseLook(window()->isMaximized());
    fillTrayMenu();
}
