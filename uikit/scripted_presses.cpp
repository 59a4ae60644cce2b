#include "uikit/scripted_presses.h"

#include "uikit/file_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace {

constexpr const char *pressesVariable = "LUMENO_TEST_PRESSES";
constexpr const char *folderVariable = "LUMENO_TEST_FOLDER";
constexpr int lookInterval = 50;

QWidget *shownWidget(const QString &name)
{
    // A window that a modal box or spinner blocks takes no click from a person, so none from the script either.
    const QWidget *modal = QApplication::activeModalWidget();
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || (modal && window != modal))
            continue;
        for (QWidget *widget : window->findChildren<QWidget *>()) {
            const auto *label = qobject_cast<QLabel *>(widget);
            if ((widget->objectName() == name || widget->property("action").toString() == name) &&
                widget->isVisible() && widget->isEnabled() && (!label || !label->text().isEmpty()))
                return widget;
        }
    }
    return nullptr;
}

/// A press and release at the widget's centre, which reach its parents when it takes no mouse input itself.
void press(const QPointer<QWidget> &widget)
{
    const QPoint centre = widget->rect().center();
    const QPoint global = widget->mapToGlobal(centre);
    QMouseEvent down(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &down);
    // The press may have closed what it pressed.
    if (!widget)
        return;
    QMouseEvent up(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &up);
}

} // namespace

namespace ScriptedPresses {

void startFromEnvironment()
{
    if (const QString folder = qEnvironmentVariable(folderVariable); !folder.isEmpty())
        FileDialog::setNextAnswer(folder);
    const QStringList names = qEnvironmentVariable(pressesVariable).split(',', Qt::SkipEmptyParts);
    if (names.isEmpty())
        return;
    // The timer also fires inside the nested event loop of a modal box, so a script can answer one.
    auto *timer = new QTimer(qApp);
    auto next = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, names, next] {
        QWidget *widget = shownWidget(names[*next]);
        if (!widget)
            return;
        if (++*next == names.size())
            timer->stop();
        // Later, so that a box opened by the press does not run its loop inside this look.
        QTimer::singleShot(0, widget, [widget = QPointer<QWidget>(widget)] {
            if (widget)
                press(widget);
        });
    });
    timer->start(lookInterval);
}

} // namespace ScriptedPresses
