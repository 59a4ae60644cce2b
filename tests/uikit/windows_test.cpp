#include "common/language_manager.h"
#include "common/translate.h"
#include "tests/support/files.h"
#include "tests/support/widgets.h"
#include "uikit/commn_msg_box.h"
#include "uikit/hint_wait_modal_win.h"
#include "uikit/q_progress_indicator.h"
#include "uikit/shadow_window.h"
#include "uikit/splash.h"
#include "uikit/window_sight.h"
#include "uikit/windows.h"

#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>

namespace {

QStringList visibleButtons(QWidget *box)
{
    QStringList captions;
    for (const char *name : {"btn3", "btn1", "btn2"}) {
        if (auto *button = child<QPushButton>(box, name); button->isVisible())
            captions << name + (':' + button->text());
    }
    return captions;
}

} // namespace

TEST(MessageBox, ReturnsTheButtonAndTwoWhenClosed)
{
    const std::pair<const char *, int> cases[] = {{"btn1", 1}, {"btn2", 2}, {"btn3", 3}, {"btnClose", 2}};
    for (const auto &[button, result] : cases) {
        const MessageBoxResponder responder(button);
        EXPECT_EQ(CommnMsgBox::showMsg("a", "b", "one", "two", "three"), result) << button;
    }
    const ModalResponder escape("CommnMsgBox", [](QWidget *box) { QTest::keyClick(box, Qt::Key_Escape); });
    EXPECT_EQ(CommnMsgBox::showMsg("a", ""), 2);
}

TEST(MessageBox, EachVariantKeepsOneButton)
{
    QStringList buttons;
    const ModalResponder responder("CommnMsgBox", [&](QWidget *box) {
        buttons << visibleButtons(box);
        box->close();
    });
    CommnMsgBox::showMsg("a", "");
    CommnMsgBox::setVariant({.permanentButton = 2});
    CommnMsgBox::showMsg("a", "");
    CommnMsgBox::setVariant({});
    EXPECT_EQ(buttons, QStringList({"btn1:OK", "btn2:OK"}));
}

TEST(MessageBox, ABoxWithoutItsTranslationsKeepsItsButtonAndShowsItsSource)
{
    const TempFolder folder;
    folder.write("TXLang.ini", "[Configuration]\nVersion = 2.0.0\n");
    ASSERT_TRUE(LanguageManager::instance().load(folder.qpath("TXLang.ini")));
    QStringList shown;
    const ModalResponder responder("CommnMsgBox", [&](QWidget *box) {
        shown << child<QLabel>(box, "lblTitle")->text() << visibleButtons(box);
        box->close();
    });
    CommnMsgBox::showMsg("a", "");
    loadLanguageFile("TXLang.ini");
    EXPECT_EQ(shown, QStringList({"提示", "btn1:确定"}));
}

TEST(MessageBox, GrowsToShowALongTextLiterally)
{
    const ModalResponder responder("CommnMsgBox", [](QWidget *box) {
        const auto *line = child<QLabel>(box, "lblTxt2");
        EXPECT_EQ(line->textFormat(), Qt::PlainText);
        EXPECT_GE(line->height(), line->heightForWidth(line->width()));
        saveScreenshot(box, "message_box_long");
        box->close();
    });
    CommnMsgBox::showLinkMsg("<b>小明的 iPhone</b>", QString("A long error text. ").repeated(40), "", "Help");
}

TEST(Windows, AFramelessWindowFollowsTheMouse)
{
    QWidget window;
    makeFrameless(&window);
    window.setGeometry(100, 100, 200, 200);
    window.show();
    QTest::mousePress(&window, Qt::LeftButton, {}, {10, 10});
    QMouseEvent move(QEvent::MouseMove, {40, 60}, window.mapToGlobal({40, 60}), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(&window, &move);
    QTest::mouseRelease(&window, Qt::LeftButton);
    EXPECT_EQ(window.pos(), QPoint(130, 150));
}

TEST(Windows, AResizableFramelessWindowIsDraggedOnlyInsideItsBorder)
{
    // A press on the border, on the window or on a child that lies there, is the window manager's resize.
    const std::pair<QPoint, QPoint> cases[] = {
        {{100, 100}, {130, 150}}, // inside: the window follows the mouse
        {{3, 100}, {100, 100}},   // left edge
        {{196, 196}, {100, 100}}, // bottom-right corner
        {{100, 1}, {100, 100}},   // top edge, over the child
    };
    for (const auto &[press, moved] : cases) {
        QWidget window;
        makeFrameless(&window);
        setResizeBorder(&window, 8);
        auto *child = new QWidget(&window);
        child->setGeometry(0, 0, 200, 20);
        window.setGeometry(100, 100, 200, 200);
        window.show();
        QWidget *target = child->geometry().contains(press) ? child : &window;
        const QPoint at = target->mapFrom(&window, press);
        QTest::mousePress(target, Qt::LeftButton, {}, at);
        QMouseEvent move(QEvent::MouseMove, at + QPoint(30, 50), target->mapToGlobal(at + QPoint(30, 50)), Qt::NoButton,
                         Qt::LeftButton, {});
        QApplication::sendEvent(target, &move);
        QTest::mouseRelease(target, Qt::LeftButton, {}, at + QPoint(30, 50));
        EXPECT_EQ(window.pos(), moved) << press.x() << "," << press.y();
    }
}

TEST(Windows, TheResizeBorderNamesItsEdgeOrCorner)
{
    const QSize size(1000, 730);
    const std::pair<QPoint, Qt::Edges> cases[] = {
        {{3, 3}, Qt::TopEdge | Qt::LeftEdge},
        {{996, 3}, Qt::TopEdge | Qt::RightEdge},
        {{3, 726}, Qt::BottomEdge | Qt::LeftEdge},
        {{999, 729}, Qt::BottomEdge | Qt::RightEdge},
        {{500, 3}, Qt::TopEdge},
        {{500, 722}, Qt::BottomEdge},
        {{7, 300}, Qt::LeftEdge},
        {{992, 300}, Qt::RightEdge},
        {{8, 8}, {}},
        {{991, 721}, {}},
    };
    for (const auto &[point, edges] : cases)
        EXPECT_EQ(resizeEdgesAt(point, size, 8), edges) << point.x() << "," << point.y();
}

TEST(Windows, OnlyAWatchedDialogDimsTheMainWindow)
{
    QWidget window;
    ShadowWindow *overlay = ShadowWindow::instance();
    overlay->setParentWindow(&window);
    overlay->addWatched({"Watched"});
    window.show();
    for (const QString name : {"Watched", "Other"}) {
        QDialog dialog;
        dialog.setObjectName(name);
        dialog.installEventFilter(overlay);
        dialog.show();
        EXPECT_EQ(overlay->isVisible() && overlay->size() == window.size(), name == "Watched");
        dialog.hide();
        EXPECT_FALSE(overlay->isVisible());
    }
}

TEST(Windows, TheUserCanCloseNeitherWaitWindowNorSplash)
{
    QWidget window;
    window.setGeometry(100, 100, 500, 300);
    registerMainWindow(&window);
    HintWaitModalWin wait;
    EXPECT_EQ(wait.pos(), QPoint(300, 200));
    EXPECT_FALSE(wait.close());
    saveScreenshot(&wait, "wait_window");

    Splash splash(":/Res/UI/Image/bg_splash.gif");
    splash.showMessage();
    click(&splash);
    EXPECT_TRUE(splash.isVisible());
    EXPECT_FALSE(splash.pixmap().isNull());
    saveScreenshot(&splash, "splash");
}

TEST(Windows, TheSplashShowsItsTextsWithoutWaitingForTheEventLoop)
{
    // Start-up goes on loading without an event loop once the splash is up: the texts must reach the screen at once.
    Splash splash(":/Res/UI/Image/bg_splash.gif");
    splash.show();
    ASSERT_TRUE(waitUntil([&] { return splash.windowHandle() && splash.windowHandle()->isExposed(); }));
    QCoreApplication::processEvents();
    splash.showMessage();
    const QImage onScreen = splash.screen()->grabWindow(splash.winId()).toImage();
    const QImage drawn = splash.grab().toImage();
    EXPECT_EQ(onScreen.convertToFormat(QImage::Format_RGB32), drawn.convertToFormat(QImage::Format_RGB32));
}

TEST(Windows, TheSplashAnimatesOnlyWhileItShows)
{
    // The program keeps its splash until it ends.
    Splash splash(":/Res/UI/Image/bg_splash.gif");
    splash.showMessage();
    EXPECT_TRUE(splash.animating());
    QWidget window;
    window.show();
    splash.finish(&window);
    EXPECT_TRUE(waitUntil([&] { return !splash.isVisible(); }));
    EXPECT_FALSE(splash.animating());
}

TEST(Windows, TheSplashIsGoneBeforeAnyOtherWindowShows)
{
    // As the trust prompt of a phone plugged in at start-up, which would wait a minute behind the splash.
    Splash splash(":/Res/UI/Image/bg_splash.gif");
    splash.showMessage();
    ASSERT_TRUE(splash.isVisible());
    bool splashOverThePrompt = true;
    const ModalResponder responder("QDialog", [&](QWidget *prompt) {
        splashOverThePrompt = splash.isVisible();
        prompt->close();
    });
    QDialog prompt;
    prompt.exec();
    EXPECT_FALSE(splashOverThePrompt);
}

TEST(Spinner, DrawsWhileTurningAndWhenStoppedOnlyIfAskedTo)
{
    QProgressIndicator spinner;
    spinner.resize(spinner.sizeHint());
    const auto picture = [&] {
        QImage image(spinner.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        spinner.render(&image, {}, {}, QWidget::DrawChildren);
        return image;
    };
    const QImage blank = picture();

    spinner.setAnimationDelay(10);
    EXPECT_EQ(picture(), blank) << "a new delay does not start a stopped spinner";
    spinner.show();
    spinner.startAnimation();
    const QImage first = picture();
    EXPECT_NE(first, blank);
    EXPECT_TRUE(waitUntil([&] { return picture() != first; })) << "the capsules turn";

    // Out of sight it rests where it is, and turns on once it can be seen again.
    WindowSight::instance().setCovered(&spinner, true);
    EXPECT_TRUE(waitUntil([&] {
        const QImage resting = picture();
        QTest::qWait(50);
        return picture() == resting;
    })) << "a covered spinner still turns";
    EXPECT_NE(picture(), blank);
    WindowSight::instance().setCovered(&spinner, false);
    const QImage uncovered = picture();
    EXPECT_TRUE(waitUntil([&] { return picture() != uncovered; }));

    spinner.stopAnimation();
    EXPECT_EQ(picture(), blank);
    spinner.setDisplayedWhenStopped(true);
    EXPECT_NE(picture(), blank);
}
