#include "uikit/shadow_window.h"

#include <QEvent>
#include <QPainter>

ShadowWindow *ShadowWindow::instance()
{
    // The overlay dies with the window that it covers.
    static QPointer<ShadowWindow> overlay;
    if (!overlay)
        overlay = new ShadowWindow;
    return overlay;
}

void ShadowWindow::setParentWindow(QWidget *window)
{
    if (window == parentWidget())
        return;
    setParent(window);
    hide();
    window->installEventFilter(this);
}

bool ShadowWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (!parentWidget())
        return false;
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    } else if (event->type() == QEvent::Show && m_watchedNames.contains(watched->objectName())) {
        setGeometry(parentWidget()->rect());
        raise();
        show();
    } else if (event->type() == QEvent::Hide && m_watchedNames.contains(watched->objectName())) {
        hide();
    }
    return false;
}

void ShadowWindow::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), QColor(0, 0, 0, 45));
}
