#include "common/language_manager.h"
#include "recovery/ui/shell/navigation/main_func.h"
#include "tests/support/widgets.h"

#include <QListWidget>
#include <QPushButton>

namespace {

QPushButton *entry(const MainFunc &pane, const char *key)
{
    return child<QPushButton>(&pane, QStringLiteral("btnTab_") + key);
}

bool chosen(const MainFunc &pane, const char *key)
{
    return entry(pane, key)->property("chosen").toBool();
}

} // namespace

TEST(NavigationPane, ChoosingAnEntrySwapsTheLooksAndRunsItsCallbackEachTime)
{
    MainFunc pane;
    pane.resize(199, 700);
    pane.show();
    EXPECT_TRUE(scanningTabSelected);
    EXPECT_TRUE(chosen(pane, "scanning"));
    EXPECT_FALSE(chosen(pane, "history"));
    saveScreenshot(&pane, "navigation_pane");

    int scanning = 0;
    int history = 0;
    pane.setCallbacks([&] { ++scanning; }, [&] { ++history; });
    click(entry(pane, "history"));
    EXPECT_FALSE(scanningTabSelected);
    EXPECT_TRUE(chosen(pane, "history"));
    EXPECT_FALSE(chosen(pane, "scanning"));
    EXPECT_TRUE(child<QListWidget>(&pane, "lstFunc")->item(1)->isSelected());
    click(entry(pane, "history"));
    EXPECT_EQ(history, 2);
    EXPECT_EQ(scanning, 0);

    click(entry(pane, "scanning"));
    EXPECT_TRUE(scanningTabSelected);
    EXPECT_EQ(scanning, 1);
}

TEST(NavigationPane, TextsFollowTheLanguage)
{
    MainFunc pane;
    EXPECT_EQ(entry(pane, "scanning")->text(), "Scan");
    useLanguage(LanguageType::ChineseSimplified);
    EXPECT_EQ(entry(pane, "scanning")->text(), "扫描");
    EXPECT_EQ(entry(pane, "history")->text(), "历史");
}
