#include "platform/folders.h"
#include "survey/module_ini_file.h"
#include "survey/prompt.h"
#include "survey/skin_manager.h"
#include "survey/uninstall.h"
#include "survey/upload_wait.h"
#include "tests/support/files.h"
#include "tests/support/widgets.h"

#include <QLabel>

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

TEST(SkinManager, ScalesByTheScreensWidth)
{
    const std::tuple<int, int, double> screens[] = {
        {1920, 1080, 1.0}, {3840, 1080, 1.0}, {2560, 1440, 2560 / 1920.0}, {1366, 768, 1.0}, {5120, 2880, 2.0},
    };
    for (const auto &[width, height, scale] : screens)
        EXPECT_DOUBLE_EQ(SkinManager::scaleFor(width, height), scale) << width << 'x' << height;
}

TEST(SpareDialogs, KeepTheirSizesAndAnimateInACircle)
{
    const double scale = SkinManager::instance().scale();
    const Prompt prompt;
    EXPECT_EQ(prompt.size(), QSize(static_cast<int>(458 * scale), static_cast<int>(260 * scale)));

    UploadWait wait;
    for (int step = 0; step < 27; ++step)
        wait.SltTimeOut();
    EXPECT_EQ(wait.frameIndex(), 0);
    wait.SltTimeOut();
    const QImage again = child<QLabel>(&wait, "IconLabel")->pixmap(Qt::ReturnByValue).toImage();
    EXPECT_FALSE(again.isNull());
    wait.SltTimeOut();
    EXPECT_NE(child<QLabel>(&wait, "IconLabel")->pixmap(Qt::ReturnByValue).toImage(), again);
    wait.setTexts({{23, "sending"}, {24, "done"}});
    wait.showDone();
    EXPECT_EQ(child<QLabel>(&wait, "TextLabel")->text(), "done");
    saveScreenshot(&wait, "upload_wait");
}

TEST(SpareDialogs, TheEmailCheckWantsAPlausibleAddress)
{
    const std::pair<const char *, bool> addresses[] = {
        {"", true},
        {"ab@example.cn", true},
        {"a@example.cn", false},
        {"ab@example.c", false},
        {"ab@example.museum", false},
        {"ab.example.cn", false},
    };
    for (const auto &[address, valid] : addresses)
        EXPECT_EQ(Uninstall::isValidEmail(address), valid) << address;
}

TEST(SpareDialogs, TheProductCodeFollowsTheVersionTable)
{
    // Version code, product version, code: the first matching row of the table decides.
    const std::tuple<int, int, const char *> versions[] = {
        {0, 0, "0"},   {1, 0, "1"},   {6, 99, "6"},  {7, 2, "7"},  {7, 5, "10"},  {7, 9, "22"},
        {7, 14, "16"}, {7, 1, "0"},   {8, 0, "11"},  {9, 0, "12"}, {11, 7, "14"}, {12, 15, "15"},
        {12, 1, "0"},  {13, 0, "19"}, {15, 3, "21"}, {16, 0, "0"}, {-1, 2, "0"},
    };
    for (const auto &[version, product, code] : versions)
        EXPECT_EQ(Uninstall::productCodeFor(version, product), code) << version << ' ' << product;
}

TEST(ModuleIniFile, ReadsWritesAndRemovesBesideTheProgram)
{
    const std::string name = "module-ini-test-" + std::to_string(getpid()) + ".ini";
    ModuleIniFile file;
    file.setFile(name);
    ASSERT_EQ(file.path(), moduleDirectory() + name);
    EXPECT_TRUE(file.deleteKey("VersionInfo", "versionCode")); // nothing there: nothing made
    EXPECT_FALSE(std::filesystem::exists(file.path()));

    ASSERT_TRUE(file.writeString("VersionInfo", "versionCode", "13"));
    ASSERT_TRUE(file.writeString("VersionInfo", "name", "x"));
    ASSERT_TRUE(file.writeString("ProductVersion", "v", "2"));
    ASSERT_TRUE(file.writeString("Other", "a", "b"));
    EXPECT_EQ(file.readInt("VersionInfo", "versionCode", 0), 13);
    EXPECT_EQ(file.readInt("VersionInfo", "name", -1), -1);

    EXPECT_TRUE(file.deleteKey("VersionInfo", "name"));
    EXPECT_TRUE(file.deleteSection("ProductVersion"));
    EXPECT_EQ(file.readString("VersionInfo", "name", "gone"), "gone");
    EXPECT_EQ(file.readInt("ProductVersion", "v", 0), 0);
    EXPECT_EQ(file.readString("VersionInfo", "versionCode", {}), "13");
    QStringList sections;
    int count = 0;
    file.sectionNames(sections, count);
    EXPECT_EQ(sections, QStringList({"VersionInfo", "Other"}));
    EXPECT_EQ(count, 2);
    std::filesystem::remove(file.path());
}
