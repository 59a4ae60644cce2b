#pragma once

#include <QIcon>
#include <QMenu>

#include <functional>

/// A menu whose entries show a second icon while the mouse is over them: the main menu, its help submenu and the
/// tray menu. It tells when the mouse leaves it.
class MainMenu : public QMenu
{
    Q_OBJECT

public:
    explicit MainMenu(QWidget *parent = nullptr);

    /// Adds an entry named `objectName` that runs `effect` when chosen. Icons are resource paths.
    QAction *addEntry(const QString &objectName, const QString &text, const QString &normalIcon,
                      const QString &hoverIcon, std::function<void()> effect);
    /// Adds `submenu` as an entry. Leaving or closing it gives this menu's entries their normal icons too.
    QAction *addSubmenuEntry(MainMenu *submenu, const QString &text, const QString &normalIcon,
                             const QString &hoverIcon);

    /// Gives every entry its normal icon.
    void showNormalIcons();

signals:
    void leave();

protected:
    void leaveEvent(QEvent *event) override;

private:
    void showHoverIcon(QAction *hovered);
    QAction *addIcons(QAction *action, const QString &normalIcon, const QString &hoverIcon);
};
