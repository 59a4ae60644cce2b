#include "common/translate.h"
#include "recovery/ui/shell/analysis/analysis.h"
#include "tests/support/widgets.h"
#include "uikit/window_sight.h"

#include <QLabel>
#include <QMovie>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTextDocument>

namespace {

/// The page as the scan page shows it.
struct AnalysisPage {
    AnalysisPage()
    {
        page.resize(800, 668);
        page.show();
    }

    [[nodiscard]] QString statusLine() const
    {
        QTextDocument document;
        document.setHtml(child<QLabel>(&page, "lblTxt1")->text());
        return document.toPlainText();
    }

    [[nodiscard]] int bar() const { return child<QProgressBar>(&page, "progBarScan")->value(); }
    [[nodiscard]] int stackPage() const { return child<QStackedWidget>(&page, "stackedWidget")->currentIndex(); }
    [[nodiscard]] QString text(const char *name) const { return child<QLabel>(&page, name)->text(); }
    [[nodiscard]] bool failed(const char *name) const
    {
        return child<QWidget>(&page, name)->property("failed").toBool();
    }

    Analysis page;
};

} // namespace

TEST(AnalysisPage, TimeTexts)
{
    const std::pair<int, const char *> cases[] = {{0, "00:00"},        {9, "00:09"},       {59, "00:59"},
                                                  {60, "01:00"},       {3599, "59:59"},    {3600, "01:00:00"},
                                                  {36000, "10:00:00"}, {45296, "12:34:56"}};
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(Analysis::timeText(seconds), text) << seconds;
}

TEST(AnalysisPage, ProgressNeverGoesBackAndStopsAtAHundred)
{
    AnalysisPage scan;
    scan.page.startTips();
    scan.page.setMode(Analysis::Scanning, false);
    EXPECT_EQ(scan.stackPage(), 0);
    // Before any progress the estimate is no division by zero.
    scan.page.onProgress(0);
    EXPECT_EQ(scan.statusLine(), "Deep scanning the device 0.00%, time left 00:00");
    saveScreenshot(&scan.page, "analysis_backup");

    const std::tuple<float, const char *, int> reports[] = {
        {10, "10.00%", 1000}, {5, "10.00%", 1000}, {20, "20.00%", 2000}, {150, "100.00%", 10000}};
    for (const auto &[percent, shown, bar] : reports) {
        scan.page.onProgress(percent);
        EXPECT_TRUE(scan.statusLine().contains(shown)) << scan.statusLine().toStdString();
        EXPECT_EQ(scan.bar(), bar);
    }
    EXPECT_TRUE(scan.statusLine().endsWith("00:00"));
}

TEST(AnalysisPage, TheCountdownStopsAtZeroAndAtAnError)
{
    AnalysisPage scan;
    scan.page.setMode(Analysis::Scanning, false);
    auto *countdown = scan.page.findChild<QTimer *>("countdownTimer");
    ASSERT_TRUE(countdown);
    EXPECT_TRUE(countdown->isActive());
    scan.page.onProgress(50);
    for (int tick = 0; tick < 3; ++tick)
        scan.page.on_remainingTimer();
    EXPECT_EQ(scan.page.remainingSeconds(), 0);
    EXPECT_TRUE(scan.statusLine().endsWith("00:00"));

    scan.page.showError(Analysis::BackupFailed);
    EXPECT_EQ(scan.statusLine(), "The scan failed");
    EXPECT_TRUE(scan.failed("lblTxt1"));
    EXPECT_TRUE(scan.failed("progBarScan"));
    saveScreenshot(&scan.page, "analysis_backup_failed");
    // The countdown is stopped, so the red line stays.
    EXPECT_FALSE(countdown->isActive());

    scan.page.reset();
    EXPECT_FALSE(scan.failed("lblTxt1"));
    EXPECT_EQ(scan.bar(), 0);
    scan.page.startTips();
    EXPECT_FALSE(scan.failed("progBarScan"));
}

TEST(AnalysisPage, CategoryPlaceholders)
{
    AnalysisPage scan;
    scan.page.setMode(Analysis::Analysing, false);
    EXPECT_EQ(scan.statusLine(), "Analysing the data. The whole analysis takes about 3-10 minutes...");
    saveScreenshot(&scan.page, "analysis_analysing");

    scan.page.setMode(Analysis::CategoryPlaceholder, false, "Photos", ":/Res/UI/Scan/Analysis_equipment_iPhone.gif");
    EXPECT_EQ(scan.stackPage(), 1);
    EXPECT_EQ(scan.text("lblTxt2_1"), "Analysing Photos. Please wait.");
    scan.page.setMode(Analysis::CategoryPlaceholder, false, T("微信"), ":/Res/UI/Scan/Analysis_equipment_iPhone.gif");
    EXPECT_EQ(scan.text("lblTxt2_1"), "Analysing the WeChat data. This takes about 3-10 minutes...");

    scan.page.setMode(Analysis::CategoryPlaceholder, true, "No calls found", {}, true);
    EXPECT_EQ(scan.text("lblTxt2_1"), "No calls found");
    EXPECT_TRUE(child<QLabel>(&scan.page, "lblTxt2_2")->isVisible());
    EXPECT_FALSE(child<QLabel>(&scan.page, "lblImg2_1")->pixmap(Qt::ReturnByValue).isNull());
    saveScreenshot(&scan.page, "analysis_empty_category");

    // Without a text only the mode changes, and the note hides.
    scan.page.setMode(Analysis::Analysing, false);
    scan.page.setMode(Analysis::CategoryPlaceholder, true, {});
    EXPECT_EQ(scan.page.mode(), Analysis::CategoryPlaceholder);
    EXPECT_EQ(scan.stackPage(), 0);
    EXPECT_FALSE(child<QLabel>(&scan.page, "lblTxt2_2")->isVisible());
}

TEST(AnalysisPage, TheUnpluggedPictureFollowsTheScannedDevice)
{
    AnalysisPage scan;
    scan.page.setMode(Analysis::Scanning, true);
    scan.page.setMode(Analysis::Analysing, false);
    scan.page.setMode(Analysis::DeviceUnplugged, false);
    EXPECT_EQ(scan.stackPage(), 2);
    EXPECT_TRUE(child<QLabel>(&scan.page, "lblImg3_1")->property("iPad").toBool());
    EXPECT_EQ(scan.text("lblTxt3_1"), "The device was unplugged. The scan results can no longer be viewed.");
    saveScreenshot(&scan.page, "analysis_unplugged");
}

TEST(AnalysisPage, TipsTurnOnlyWhileShown)
{
    AnalysisPage scan;
    const QString first = scan.text("lblTxt2");
    scan.page.hide();
    scan.page.retranslate();
    EXPECT_EQ(scan.text("lblTxt2"), first);
    scan.page.show();
    scan.page.retranslate();
    EXPECT_NE(scan.text("lblTxt2"), first);
}

TEST(AnalysisPage, ItsAnimationTurnsOnlyWhileItCanBeSeen)
{
    // A scan of hours shows its page all the while: in a window minimised or covered by others, nobody sees it turn.
    AnalysisPage scan;
    for (const Analysis::Mode mode : {Analysis::Scanning, Analysis::Analysing}) {
        scan.page.setMode(mode, false);
        QMovie *movie = child<QLabel>(&scan.page, "lblImg1")->movie();
        ASSERT_NE(movie, nullptr);
        EXPECT_EQ(movie->state(), QMovie::Running) << mode;
        scan.page.hide();
        EXPECT_NE(movie->state(), QMovie::Running) << "a hidden page's animation rests: " << mode;
        scan.page.show();
        EXPECT_EQ(movie->state(), QMovie::Running) << mode;
        WindowSight::instance().setCovered(&scan.page, true);
        EXPECT_TRUE(waitUntil([&] { return movie->state() != QMovie::Running; }))
            << "a covered page's animation rests: " << mode;
        WindowSight::instance().setCovered(&scan.page, false);
        EXPECT_TRUE(waitUntil([&] { return movie->state() == QMovie::Running; })) << mode;
        scan.page.showMinimized();
        EXPECT_TRUE(waitUntil([&] { return movie->state() != QMovie::Running; }))
            << "a minimised page's animation rests: " << mode;
        scan.page.showNormal();
        EXPECT_TRUE(waitUntil([&] { return movie->state() == QMovie::Running; })) << mode;
    }
}
