#include "recovery/ui/views/export/export_dlg.h"
#include "tests/support/widgets.h"
#include "uikit/shadow_window.h"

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
