#include "uikit/hint_wait_modal_win.h"

#include "uikit/windows.h"

#include <QCloseEvent>
#include <QPainter>

HintWaitModalWin::HintWaitModalWin(int size, const QColor &color)
{
    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool);
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(size, size);
    // Without a compositor the clear corners of a window are black; the mask cuts them off.
    setMask(QRegion(rect(), QRegion::Ellipse));
    centerOnWidget(findMainWindow(), this);
    setColor(color);
    show();
    startAnimation();
}

void HintWaitModalWin::closeEvent(QCloseEvent *event)
{
    event->ignore();
}

void HintWaitModalWin::paintEvent(QPaintEvent *event)
{
    QPainter(this).fillRect(rect(), Qt::white);
    QProgressIndicator::paintEvent(event);
}
