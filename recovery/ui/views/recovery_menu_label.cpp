#include "recovery/ui/views/recovery_menu_label.h"

#include <QMouseEvent>
#include <QPushButton>

namespace {

QString arrowImage(const char *state)
{
    return QStringLiteral("border-image: url(:/Res/UI/Dialog/icon_arrow_dropdown8_%1.png);").arg(state);
}

} // namespace

RecoveryMenuLabel::RecoveryMenuLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

QString RecoveryMenuLabel::arrowStyleSheet()
{
    return QStringLiteral("#btnVMenu{%1}#btnVMenu:hover{%2}#btnVMenu:pressed{%3}")
        .arg(arrowImage("normal"), arrowImage("hover"), arrowImage("click"));
}

void RecoveryMenuLabel::mousePressEvent(QMouseEvent *event)
{
    if (menuButton && event->button() == Qt::LeftButton)
        emit clicked();
}

void RecoveryMenuLabel::enterEvent(QEvent *event)
{
    if (menuButton)
        menuButton->setStyleSheet(arrowImage("hover"));
    QLabel::enterEvent(event);
}

void RecoveryMenuLabel::leaveEvent(QEvent *event)
{
    if (menuButton)
        menuButton->setStyleSheet(menuOpen ? arrowImage("click") : arrowStyleSheet());
    QLabel::leaveEvent(event);
}
