#include "recovery/ui/widgets/my_label.h"

#include "recovery/ui/widgets/check_box_style.h"

#include <QPainter>

myLabel::myLabel(QWidget *parent) : QLabel(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setStyleSheet(QStringLiteral(
        "color:rgb(43, 43, 43);font: 12px \"Microsoft YaHei\";padding-left:10px;background-color:white;"));
}

void myLabel::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);
    QPainter painter(this);
    painter.setPen(headerLineColor);
    const int h = height();
    if (m_drawLeftLine)
        painter.drawLine(0, h / 4, 0, h - h / 4);
    painter.drawLine(0, 0, width(), 0);
    painter.drawLine(0, h - 1, width(), h - 1);
}
