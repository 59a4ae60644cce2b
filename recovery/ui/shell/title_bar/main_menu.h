#pragma once

#include <QIcon>
#include <QMenu>

#include <functional>

/// Gives a menu of the main window the menus' common look.
void applyMenuStyle(QWidget *menu);

/// A menu whose entries show a second icon while the mouse is over them: the main menu, its help submenu and the
/// tray menu. It tells when the mouse leaves it.
class MainMenu : public QMenu
{
    Q_OBJECT

public:
    explicit MainMenu(QWidget *parent = nullptr);

    /// Adds an entry named `objectName` that runs `effect`, if given, when chosen. Icons are resource paths.
    QAction *addEntry(const QString &objectName, const QString &text, const QString &normalIcon,
                      const QString &hoverIcon, std::function<void()> effect = {});
    /// Adds `submenu` as an entry.
    QAction *addSubmenuEntry(MainMenu *submenu, const QString &text, const QString &normalIcon,
                             const QString &hoverIcon);

    /// Gives every entry its normal icon.
    void showNormalIcons();
    /// Gives the hovered entry its hover icon and every other one its normal icon.
    void showHoverIcon(QAction *hovered);

signals:
    void leave();

protected:
    void leaveEvent(QEvent *event) override;

private:
    QAction *addIcons(QAction *action, const QString &normalIcon, const QString &hoverIcon);
};
