#include "uikit/wait_box.h"

#include "common/language_manager.h"
#include "common/translate.h"
#include "uikit/window_sight.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QProgressBar>
#include <QProgressDialog>
#include <QTimer>

#include <limits>
#include <optional>

namespace {

constexpr std::chrono::milliseconds lookInterval(50);

/// Lets the style move a busy bar ten times a second, where it would draw it at every frame of its animation: the
/// bar still moves, and a wait costs the window little.
class BusyBarPace : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::StyleAnimationUpdate)
            return QObject::eventFilter(watched, event);
        // Taken as handled, or the animation would stop.
        if (m_drawn.isValid() && m_drawn.elapsed() < step.count()) {
            event->accept();
            return true;
        }
        m_drawn.start();
        return false;
    }

private:
    static constexpr std::chrono::milliseconds step{100};
    QElapsedTimer m_drawn;
};

} // namespace

WaitEnd waitInBox(const char *text, std::chrono::milliseconds limit, std::chrono::milliseconds boxDelay,
                  const std::function<bool()> &answered, const std::function<bool()> &ended)
{
    if (answered())
        return WaitEnd::Answered;
    QProgressDialog box;
    box.setRange(0, 0);
    const auto speak = [&box, text] {
        box.setLabelText(T(text));
        box.setCancelButtonText(T("取消"));
        box.setWindowTitle(T("提示"));
    };
    speak();
    LanguageManager::instance().addListener(&box, speak);
    // Nobody sees the busy bar of a box covered by other windows: hidden, it is not drawn until the box shows again.
    if (auto *bar = box.findChild<QProgressBar *>())
        bar->installEventFilter(new BusyBarPace(bar));
    WindowSight::instance().watch(&box);
    QObject::connect(&WindowSight::instance(), &WindowSight::changed, &box, [&box] {
        if (auto *bar = box.findChild<QProgressBar *>())
            bar->setVisible(!box.isVisible() || WindowSight::instance().seen(&box));
    });
    box.setWindowModality(Qt::ApplicationModal);
    box.setMinimumDuration(std::numeric_limits<int>::max());
    QEventLoop waiting;
    std::optional<WaitEnd> end;
    const auto finish = [&](WaitEnd how) {
        if (!end)
            end = how;
        waiting.quit();
    };
    QObject::connect(&box, &QProgressDialog::canceled, &waiting, [&] { finish(WaitEnd::GaveUp); });
    QObject::connect(&box, &QDialog::finished, &waiting, [&] { finish(WaitEnd::GaveUp); });
    QElapsedTimer waited;
    waited.start();
    QTimer looking;
    QObject::connect(&looking, &QTimer::timeout, &waiting, [&] {
        if (answered())
            finish(WaitEnd::Answered);
        else if (ended())
            finish(WaitEnd::Ended);
        else if (waited.elapsed() > limit.count())
            finish(WaitEnd::Overdue);
        else if (!box.isVisible() && waited.elapsed() >= boxDelay.count())
            box.show();
    });
    looking.start(lookInterval);
    waiting.exec();
    return *end;
}
