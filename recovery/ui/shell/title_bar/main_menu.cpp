#include "recovery/ui/shell/title_bar/main_menu.h"

#include "uikit/styles.h"

namespace {

constexpr const char *normalIconKey = "normalIcon";
constexpr const char *hoverIconKey = "hoverIcon";

QIcon iconOf(const QAction *action, const char *key)
{
    return action->property(key).value<QIcon>();
}

} // namespace

void applyMenuStyle(QWidget *menu)
{
    setMenuStyle(menu);
    appendStyleSheet(menu, loadStyleSheet("main_menu"));
}

MainMenu::MainMenu(QWidget *parent) : QMenu(parent)
{
    applyMenuStyle(this);
}

QAction *MainMenu::addIcons(QAction *action, const QString &normalIcon, const QString &hoverIcon)
{
    action->setProperty(normalIconKey, QIcon(normalIcon));
    action->setProperty(hoverIconKey, QIcon(hoverIcon));
    action->setIcon(iconOf(action, normalIconKey));
    return action;
}

QAction *MainMenu::addEntry(const QString &objectName, const QString &text, const QString &normalIcon,
                            const QString &hoverIcon, std::function<void()> effect)
{
    QAction *action = addAction(text);
    action->setObjectName(objectName);
    if (effect)
        connect(action, &QAction::triggered, this, [effect = std::move(effect)] { effect(); });
    return addIcons(action, normalIcon, hoverIcon);
}

QAction *MainMenu::addSubmenuEntry(MainMenu *submenu, const QString &text, const QString &normalIcon,
                                   const QString &hoverIcon)
{
    submenu->setTitle(text);
    return addIcons(addMenu(submenu), normalIcon, hoverIcon);
}

void MainMenu::showNormalIcons()
{
    for (QAction *action : actions())
        action->setIcon(iconOf(action, normalIconKey));
}

void MainMenu::showHoverIcon(QAction *hovered)
{
    for (QAction *action : actions())
        action->setIcon(iconOf(action, action == hovered ? hoverIconKey : normalIconKey));
}

void MainMenu::leaveEvent(QEvent *event)
{
    emit leave();
    QMenu::leaveEvent(event);
}
