#include "uikit/app_init.h"

#include "uikit/windows.h"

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

/// A press on a window's resize border, wherever a child lies there, belongs to the window manager's resize. True
/// when the press lay there, whether or not the platform could start the resize.
bool resizeByBorder(const QWidget *pressed, QPoint globalPosition)
{
    const QWidget *window = pressed->window();
    const int border = resizeBorderOf(window);
    if (border <= 0)
        return false;
    const QPoint position = window->mapFromGlobal(globalPosition);
    if (!window->rect().contains(position))
        return false;
    const Qt::Edges edges = resizeEdgesAt(position, window->size(), border);
    if (!edges)
        return false;
    if (window->windowHandle())
        window->windowHandle()->startSystemResize(edges);
    return true;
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
    if (!isDragEvent || !watched->isWidgetType())
        return false;
    auto *window = static_cast<QWidget *>(watched);
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton &&
        resizeByBorder(window, mouse->globalPos()))
        return true;
    if (!watched->property("canMove").toBool())
        return false;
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
