#pragma once

#include <QWidget>

#include <functional>

class History;
class MainMenu;
class QPushButton;
class QSystemTrayIcon;

/// The main window's title-bar buttons (menu, minimise, maximise or restore, close), the main menu with its help
/// submenu, and the tray icon with its menu. The main window hosts it at its top right and hands it what belongs to
/// the window: the history page, the scan state, the update check, quitting and raising the window.
class TitleBar : public QWidget
{
    Q_OBJECT

public:
    struct Hooks {
        /// The page that the storage settings empty after clearing the history.
        History *historyPage = nullptr;
        /// The scan controller's state, which decides what the storage settings allow.
        std::function<int()> scanState;
        /// The interactive update check.
        std::function<void()> checkForUpdate;
        /// The quit request, which asks during a scan and refuses during an export.
        std::function<void()> quit;
        /// Shows the hidden main window again and raises it.
        std::function<void()> bringToFront;
    };

    explicit TitleBar(Hooks hooks, QWidget *parent = nullptr);
    ~TitleBar() override;

    /// Whether closing the main window hides it to the tray. Without a tray there would be no way back, so closing
    /// quits. Asked at each close: a tray can come and go.
    [[nodiscard]] static bool closeHidesWindow();
    /// Puts another answer to whether the desktop has a tray in place; an empty one asks the desktop again.
    static void setTrayCheck(std::function<bool()> check);

    /// Closes the window as its close button does: hides it to the tray, or quits when there is none.
    void closeWindow();

    /// Fills the main menu, now and at each change of language.
    void buildMainMenu();
    /// Shows the tray icon with its menu; a click other than the context click brings the window back.
    void createTrayIcon();

    [[nodiscard]] MainMenu *mainMenu() const { return m_mainMenu; }
    [[nodiscard]] MainMenu *trayMenu() const { return m_trayMenu; }
    [[nodiscard]] QSystemTrayIcon *trayIcon() const { return m_trayIcon; }

    /// Where the main menu opens: 25 pixels left of the menu button, below it.
    [[nodiscard]] QPoint menuPosition() const;

public slots:
    void on_btnMenu_clicked();
    void on_btnMax_clicked();

    // Hover looks: the entry under the mouse shows its hover icon; a menu that closes or is left, its normal ones.
    void on_Action_hovered(QAction *action);
    void on_childAct_hovered(QAction *action);
    void on_TrayIcon_hovered(QAction *action);
    void on_homeMenu_hide();
    void on_childAct_hide();
    /// Runs the effect of the main menu's or the help submenu's entry that was chosen.
    void on_MainMenu(QAction *action);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void connectMenuLooks(MainMenu *menu, void (TitleBar::*hovered)(QAction *));
    void fillMainMenu();
    void fillTrayMenu();
    void openSettings();
    void startFeedback();
    void showMaximiseLook(bool maximised);
    void retranslate();

    Hooks m_hooks;
    QPushButton *m_btnMenu;
    QPushButton *m_btnMin;
    QPushButton *m_btnMax;
    QPushButton *m_btnClose;
    MainMenu *m_mainMenu;
    MainMenu *m_trayMenu;
    QSystemTrayIcon *m_trayIcon;
    /// The main menu's normal and hover icons, by the entries' positions.
    QStringList menuIcons;
    QStringList menuHoverIcons;
};
