#include "common/language_manager.h"
#include "common/translate.h"
#include "tests/support/widgets.h"
#include "uikit/wait_box.h"
#include "uikit/window_sight.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

/// Counts the paints of the widgets it watches.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(int &paints) : m_paints(paints) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++m_paints;
        return QObject::eventFilter(watched, event);
    }

private:
    int &m_paints;
};

} // namespace

// The box may stay up for long while the phone or the disk is waited for: a language chosen meanwhile is what it
// speaks, its text, its button and its title alike.
TEST(WaitBox, SpeaksTheLanguageChosenWhileItShows)
{
    const char *source = T_NOOP("正在准备扫描，请稍候...");
    useLanguage(LanguageType::English);
    const QStringList english{T(source), T("取消"), T("提示")};
    ASSERT_NE(english.front(), QString::fromUtf8(source));
    QStringList before;
    QStringList after;
    const auto texts = [](QWidget *box) {
        return QStringList{box->findChild<QLabel *>()->text(), box->findChild<QPushButton *>()->text(),
                           box->windowTitle()};
    };
    const ModalResponder answer("QProgressDialog", [&](QWidget *box) {
        before = texts(box);
        useLanguage(LanguageType::ChineseSimplified);
        after = texts(box);
        box->findChild<QPushButton *>()->click();
    });
    EXPECT_EQ(waitInBox(
                  T_NOOP(source), std::chrono::seconds(60), std::chrono::milliseconds(0), [] { return false; },
                  [] { return false; }),
              WaitEnd::GaveUp);
    useLanguage(LanguageType::English);
    EXPECT_EQ(before, english);
    EXPECT_EQ(after, (QStringList{QString::fromUtf8(source), QStringLiteral("取消"), QStringLiteral("提示")}));
}

// A box nobody can see draws no busy bar: covered whole by other windows, its bar rests until it shows again.
TEST(WaitBox, ItsBusyBarRestsWhileTheBoxIsCovered)
{
    int paints = 0;
    bool rested = false;
    bool movesAgain = false;
    PaintCounter counter(paints);
    const ModalResponder answer("QProgressDialog", [&](QWidget *box) {
        auto *bar = box->findChild<QProgressBar *>();
        bar->installEventFilter(&counter);
        EXPECT_TRUE(waitUntil([&] { return paints > 2; })) << "a busy bar in sight moves";
        WindowSight::instance().setCovered(box, true);
        rested = waitUntil([&] {
            const int before = paints;
            QTest::qWait(200);
            return paints == before;
        });
        WindowSight::instance().setCovered(box, false);
        const int uncovered = paints;
        movesAgain = waitUntil([&] { return paints > uncovered + 2; });
        box->findChild<QPushButton *>()->click();
    });
    EXPECT_EQ(waitInBox(
                  T_NOOP("正在准备扫描，请稍候..."), std::chrono::seconds(60), std::chrono::milliseconds(0),
                  [] { return false; }, [] { return false; }),
              WaitEnd::GaveUp);
    EXPECT_TRUE(rested) << "the bar of a covered box is still drawn";
    EXPECT_TRUE(movesAgain) << "the bar stays still once the box shows again";
}

// The style would draw a busy bar at every frame of its animation, some sixty a second: the box lets it move ten
// times a second, so that a long wait costs the window little.
TEST(WaitBox, ItsBusyBarMovesTenTimesASecondAtMost)
{
    int paints = 0;
    int moved = 0;
    qint64 watchedMs = 0;
    PaintCounter counter(paints);
    const ModalResponder answer("QProgressDialog", [&](QWidget *box) {
        auto *bar = box->findChild<QProgressBar *>();
        bar->installEventFilter(&counter);
        EXPECT_TRUE(waitUntil([&] { return paints > 2; })) << "a busy bar in sight moves";
        const int before = paints;
        QElapsedTimer watched;
        watched.start();
        QTest::qWait(1500);
        moved = paints - before;
        watchedMs = watched.elapsed();
        box->findChild<QPushButton *>()->click();
    });
    EXPECT_EQ(waitInBox(
                  T_NOOP("正在准备扫描，请稍候..."), std::chrono::seconds(60), std::chrono::milliseconds(0),
                  [] { return false; }, [] { return false; }),
              WaitEnd::GaveUp);
    EXPECT_LE(moved, watchedMs / 100 + 2) << "the bar was drawn " << moved << " times in " << watchedMs << " ms";
}
