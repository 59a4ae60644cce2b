#include "recovery/history/scan_history_store.h"
#include "recovery/ui/shell/history_pages/history.h"
#include "recovery/ui/shell/title_bar/main_menu.h"
#include "recovery/ui/shell/title_bar/title_bar.h"
#include "tests/support/widgets.h"
#include "uikit/windows.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSystemTrayIcon>

namespace {

/// A main window with the title bar at its top, and what the bar asked of it.
struct TitledWindow {
    TitledWindow()
    {
        EXPECT_TRUE(ScanHistoryStore::instance().load());
        window.resize(1000, 700);
        registerMainWindow(&window);
        auto *layout = new QHBoxLayout(&window);
        layout->addStretch();
        layout->addWidget(bar, 0, Qt::AlignTop);
        bar->buildMainMenu();
        bar->createTrayIcon();
        window.show();
    }

    QAction *action(MainMenu *menu, const char *name) const
    {
        for (QMenu *each : {static_cast<QMenu *>(menu), menu->findChild<QMenu *>("helpMenu")}) {
            for (QAction *action : each->actions()) {
                if (action->objectName() == name)
                    return action;
            }
        }
        throw std::runtime_error(std::string("There is no action ") + name);
    }

    QWidget window;
    History *history = new History(&window);
    int scanState = 3;
    QStringList asked;
    TitleBar *bar = new TitleBar({.historyPage = history,
                                  .scanState = [this] { return scanState; },
                                  .checkForUpdate = [this] { asked << "update"; },
                                  .quit = [this] { asked << "quit"; },
                                  .bringToFront = [this] { asked << "front"; }},
                                 &window);
};

bool showsIcon(const QAction *action, const char *key)
{
    return action->icon().cacheKey() == action->property(key).value<QIcon>().cacheKey();
}

} // namespace

TEST(TitleBar, EachEntryRunsItsOwnEffect)
{
    TitledWindow main;
    constexpr const char *dialogs[] = {"ConfigDlg", "AboutDlg", "GuideDlg"};
    QStringList opened;
    std::vector<std::unique_ptr<ModalResponder>> responders;
    for (const char *name : dialogs) {
        responders.push_back(std::make_unique<ModalResponder>(name, [&, name](QWidget *dialog) {
            opened << name;
            saveScreenshot(dialog, name);
            click(child<QPushButton>(dialog, "btnClose"));
        }));
    }
    MainMenu *menu = main.bar->mainMenu();
    main.action(menu, "actSettings")->trigger();
    main.action(menu, "actAbout")->trigger();
    main.action(menu, "actGuide")->trigger();
    main.action(menu, "actUpdate")->trigger();
    main.action(main.bar->trayMenu(), "actOpenWindow")->trigger();
    main.action(main.bar->trayMenu(), "actQuit")->trigger();
    EXPECT_EQ(opened, QStringList({"ConfigDlg", "AboutDlg", "GuideDlg"}));
    EXPECT_EQ(main.asked, QStringList({"update", "front", "quit"}));
}

TEST(TitleBar, TheSettingsKnowTheScanState)
{
    TitledWindow main;
    MessageBoxResponder boxes;
    const ModalResponder responder("ConfigDlg", [&](QWidget *dialog) {
        click(child<QPushButton>(dialog, "btnClean"));
        click(child<QPushButton>(dialog, "btnClose"));
    });
    main.action(main.bar->mainMenu(), "actSettings")->trigger();
    ASSERT_EQ(boxes.messages.size(), 1);
    EXPECT_TRUE(boxes.messages[0].startsWith("The history cannot be cleared")) << boxes.messages[0].toStdString();
}

TEST(TitleBar, WithoutATrayClosingQuitsAndNeverHides)
{
    TitledWindow main;
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    EXPECT_FALSE(TitleBar::closeHidesWindow());
    click(child<QPushButton>(main.bar, "btnClose"));
    EXPECT_EQ(main.asked, QStringList({"quit"}));
    EXPECT_TRUE(main.window.isVisible());
}

TEST(TitleBar, HoverIconsFollowTheMouse)
{
    TitledWindow main;
    MainMenu *menu = main.bar->mainMenu();
    QAction *settings = main.action(menu, "actSettings");
    QAction *feedback = main.action(menu, "actFeedback");
    menu->popup(main.bar->menuPosition());
    emit menu->hovered(settings);
    EXPECT_TRUE(showsIcon(settings, "hoverIcon"));
    EXPECT_TRUE(showsIcon(feedback, "normalIcon"));
    emit menu->hovered(feedback);
    EXPECT_TRUE(showsIcon(settings, "normalIcon"));
    EXPECT_TRUE(showsIcon(feedback, "hoverIcon"));
    saveScreenshot(menu, "main_menu");

    // Leaving the help submenu resets the main menu too.
    auto *help = menu->findChild<MainMenu *>("helpMenu");
    emit help->leave();
    EXPECT_TRUE(showsIcon(feedback, "normalIcon"));
    menu->hide();
}

TEST(TitleBar, TheMaximiseButtonTellsWhatItWillDo)
{
    TitledWindow main;
    auto *button = child<QPushButton>(main.bar, "btnMax");
    EXPECT_EQ(button->toolTip(), "Maximize");
    click(button);
    EXPECT_EQ(button->toolTip(), "Restore");
    ASSERT_TRUE(waitUntil([&] { return main.window.isMaximized(); }));
    click(button);
    EXPECT_EQ(button->toolTip(), "Maximize");
    saveScreenshot(main.bar, "title_bar");

    // The window manager maximises and restores the window too: by its keys, or by a drag on the border.
    main.window.showMaximized();
    EXPECT_EQ(button->toolTip(), "Restore");
    main.window.showNormal();
    EXPECT_EQ(button->toolTip(), "Maximize");
}
