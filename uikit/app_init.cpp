#include "uikit/app_init.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWindow>

namespace {

/// Under Wayland only the compositor can move a window.
bool startCompositorMove(const QWidget *window)
{
    return QGuiApplication::platformName().startsWith("wayland") && window->windowHandle() &&
           window->windowHandle()->startSystemMove();
}

} // namespace

void AppInit::start()
{
    static QPointer<AppInit> filter;
    if (filter)
        return;
    filter = new AppInit(qApp);
    qApp->installEventFilter(filter);
}

bool AppInit::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    const bool isDragEvent =
        type == QEvent::MouseButtonPress || type == QEvent::MouseMove || type == QEvent::MouseButtonRelease;
    if (!isDragEvent || !watched->isWidgetType() || !watched->property("canMove").toBool())
        return false;

    auto *window = static_cast<QWidget *>(watched);
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (type == QEvent::MouseButtonPress) {
        if (mouse->button() != Qt::LeftButton)
            return false;
        m_dragged = startCompositorMove(window) ? nullptr : window;
        m_grabOffset = mouse->globalPos() - window->pos();
        return true;
    }
    if (window != m_dragged)
        return false;
    if (type == QEvent::MouseMove && mouse->buttons().testFlag(Qt::LeftButton))
        window->move(mouse->globalPos() - m_grabOffset);
    else
        m_dragged = nullptr;
    return true;
}
