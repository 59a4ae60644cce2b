#include "common/language_type.h"
#include "common/translate.h"
#include "recovery/ui/views/export/export_dlg.h"
#include "tests/support/widgets.h"
#include "uikit/shadow_window.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

TEST(ExportDialog, TheMainWindowTakesNoClicksWhileTheProgressShows)
{
    QWidget window;
    window.resize(600, 400);
    ShadowWindow *overlay = ShadowWindow::instance();
    overlay->setParentWindow(&window);
    overlay->addWatched({"ExportDlg"});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    ExportDlg dialog(&window);
    dialog.showProgress();
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(window.childAt(window.rect().center()), overlay) << "a click on the window lands on the overlay";
    saveScreenshot(&window, "export_progress_dims_the_window");

    // The window manager's close, or a key that asks for it, leaves the progress where it is: the export goes on.
    EXPECT_FALSE(dialog.close());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(overlay->isVisible());

    dialog.showResult("/tmp/out", 1, 0, {});
    dialog.show();
    EXPECT_TRUE(dialog.close()) << "the result page closes";
    EXPECT_FALSE(overlay->isVisible());
}

TEST(ExportDialog, AStoppedExportCountsWhatItLeftUntriedWithEveryLineWhole)
{
    for (const LanguageType language :
         {LanguageType::English, LanguageType::ChineseSimplified, LanguageType::Russian, LanguageType::German}) {
        useLanguage(language);
        ExportDlg dialog;
        dialog.showResult("/tmp/out", 0, 1, T("微信"), 41);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        const auto *failures = child<QLabel>(&dialog, "lblTxt1");
        EXPECT_EQ(failures->text(),
                  T("%1 项数据恢复失败!").arg(1) + '\n' + T("已取消，另有 %1 项数据未恢复。").arg(41));
        EXPECT_GE(failures->width(), failures->sizeHint().width()) << failures->text().toStdString();
        EXPECT_GE(failures->height(), failures->sizeHint().height()) << failures->text().toStdString();
        saveScreenshot(&dialog, QStringLiteral("export_stopped_%1").arg(static_cast<int>(language)));
    }
    useLanguage(LanguageType::English);
}
