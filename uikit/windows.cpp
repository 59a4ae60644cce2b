#include "uikit/windows.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QPointer>
#include <QScreen>
#include <QVariant>

namespace {

QPointer<QWidget> mainWindow;

} // namespace

void registerMainWindow(QWidget *window)
{
    mainWindow = window;
}

QWidget *findMainWindow()
{
    return mainWindow ? mainWindow.data() : QApplication::desktop();
}

void centerOnWidget(const QWidget *base, QWidget *widget)
{
    // The desktop widget spans all screens, so its middle may lie on the seam between two.
    const QRect area = base->windowType() == Qt::Desktop ? QGuiApplication::primaryScreen()->geometry()
                                                         : QRect(base->pos(), base->size());
    widget->move(area.x() + (area.width() - widget->width()) / 2, area.y() + (area.height() - widget->height()) / 2);
}

void makeFrameless(QWidget *window)
{
    window->setWindowFlag(Qt::FramelessWindowHint);
    window->setProperty("canMove", true);
}
