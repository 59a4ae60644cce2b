#include "uikit/styles.h"

#include <QFile>
#include <QPushButton>
#include <QStyle>
#include <QVariant>

QString loadStyleSheet(const QString &name)
{
    QFile file(":/styles/" + name + ".qss");
    if (!file.open(QIODevice::ReadOnly))
        qFatal("There is no style sheet %s", qUtf8Printable(file.fileName()));
    return QString::fromUtf8(file.readAll());
}

void appendStyleSheet(QWidget *widget, const QString &text)
{
    widget->setStyleSheet(widget->styleSheet() + text);
}

void setStyleProperty(QWidget *widget, const char *name, const QVariant &value)
{
    if (widget->property(name) == value)
        return;
    widget->setProperty(name, value);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

void setButtonImageStyle(QPushButton *button, const QString &folder, const QString &name, QSize maximumSize)
{
    button->setStyleSheet(QStringLiteral(R"(QPushButton{border-image: url(":/%1/%2_normal.png");})"
                                         R"(QPushButton:hover{border-image: url(":/%1/%2_hover.png");})"
                                         R"(QPushButton:pressed{border-image: url(":/%1/%2_click.png");})")
                              .arg(folder, name));
    if (maximumSize.height() != 0)
        button->setMaximumSize(maximumSize);
}

QString flatButtonStyle(int padding, int radius, const FlatButtonColours &colours)
{
    return QStringLiteral("QAbstractButton{border-style:none;padding:%1px;border-radius:%2px;color:%3;background:%4;}")
               .arg(QString::number(padding), QString::number(radius), colours.normalText, colours.normalBackground) +
           QStringLiteral("QAbstractButton:hover{color:%1;background:%2;}")
               .arg(colours.hoverText, colours.hoverBackground) +
           QStringLiteral("QAbstractButton:pressed{color:%1;background:%2;}")
               .arg(colours.pressedText, colours.pressedBackground);
}

void setMenuStyle(QWidget *menu)
{
    menu->setStyleSheet(loadStyleSheet("menu"));
}
