#include "recovery/backup/category_reader_factory.h"
#include "recovery/ui/shell/analysis/category_list.h"
#include "tests/support/widgets.h"

#include <QCoreApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

namespace {

QLabel *rowLabel(const CategoryList &list, Recovery category, const char *part)
{
    return child<QLabel>(&list, QString::number(static_cast<int>(category)) + part);
}

QString look(const CategoryList &list, Recovery category)
{
    return rowLabel(list, category, "txt")->property("look").toString();
}

} // namespace

TEST(CategoryList, CountsAndLooksFollowTheAnalysis)
{
    CategoryList list;
    list.resize(199, 420);
    list.show();
    EXPECT_EQ(rowLabel(list, Recovery::Photos, "txt")->text(), "Photos");
    EXPECT_EQ(rowLabel(list, Recovery::WeChat, "txt")->text(), "Chats");
    EXPECT_EQ(look(list, Recovery::Notes), "waiting");
    EXPECT_TRUE(rowLabel(list, Recovery::Notes, "img")->styleSheet().contains("icon_app_scanning_Notes"));
    saveScreenshot(&list, "category_list_waiting");

    list.showReady();
    list.highlight(Recovery::Photos);
    EXPECT_TRUE(rowLabel(list, Recovery::Notes, "img")->styleSheet().contains("icon_app_normal_Notes"));
    const std::pair<int, const char *> counts[] = {{12, "12"}, {0, "0"}, {-1, "0"}};
    for (const auto &[count, text] : counts) {
        list.setCount(Recovery::Calls, count);
        EXPECT_EQ(rowLabel(list, Recovery::Calls, "num")->text(), text);
    }
    list.highlight(Recovery::Contacts);
    EXPECT_EQ(look(list, Recovery::Photos), "normal");
    EXPECT_EQ(look(list, Recovery::Contacts), "highlighted");
    EXPECT_EQ(list.currentCategory(), Recovery::Contacts);
    list.setCount(Recovery::Photos, 3400);
    QCoreApplication::sendPostedEvents(); // the rows' layouts
    saveScreenshot(&list, "category_list_ready");

    list.showWaiting();
    EXPECT_FALSE(list.currentCategory());
    EXPECT_EQ(look(list, Recovery::Contacts), "waiting");
    EXPECT_TRUE(rowLabel(list, Recovery::Calls, "num")->text().isEmpty());
}

TEST(CategoryList, APressNamesTheCategoryOfTheRow)
{
    CategoryList list;
    list.resize(199, 420);
    list.show();
    QSignalSpy pressed(&list, &CategoryList::categoryPressed);
    QTest::mousePress(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(list.item(8)).center());
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(list.item(8)).center());
    ASSERT_EQ(pressed.count(), 1);
    EXPECT_EQ(pressed[0][0].value<Recovery>(), Recovery::Safari);
}

TEST(CategoryList, ItsTableHoldsTheFirstCategoriesInTheLanguageOfTheMoment)
{
    const CategoryTable all = categoryTable(11);
    ASSERT_EQ(all.listNames.size(), CategoryList::rowCount);
    EXPECT_EQ(all.listNames[8], "Safari Bookmarks");

    useLanguage(LanguageType::ChineseSimplified);
    const QStringList chinese = categoryTable(1).listNames;
    useLanguage(LanguageType::English);
    EXPECT_EQ(chinese, QStringList{"照片"});
}
