#include "survey/prompt.h"
#include "survey/skin_manager.h"
#include "survey/uninstall.h"
#include "survey/upload_wait.h"
#include "tests/support/widgets.h"

#include <QLabel>

#include <gtest/gtest.h>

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
