#include "uikit/scripted_presses.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace {

constexpr const char *pressesVariable = "LUMENO_TEST_PRESSES";
constexpr int lookInterval = 50;

QAbstractButton *shownButton(const QString &name)
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
            if ((button->objectName() == name || button->property("action").toString() == name) &&
                button->isVisible() && button->isEnabled())
                return button;
        }
    }
    return nullptr;
}

} // namespace

namespace ScriptedPresses {

void startFromEnvironment()
{
    const QStringList names = qEnvironmentVariable(pressesVariable).split(',', Qt::SkipEmptyParts);
    if (names.isEmpty())
        return;
    // The timer also fires inside the nested event loop of a modal box, so a script can answer one.
    auto *timer = new QTimer(qApp);
    auto next = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, names, next] {
        QAbstractButton *button = shownButton(names[*next]);
        if (!button)
            return;
        if (++*next == names.size())
            timer->stop();
        // Queued, so that a box opened by the press does not run its loop inside this look.
        QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
    });
    timer->start(lookInterval);
}

} // namespace ScriptedPresses
