#include "uikit/windows.h"

#include "uikit/styles.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVariant>

namespace {

QPointer<QWidget> mainWindow;
constexpr const char *resizeBorderProperty = "resizeBorder";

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

void setResizeBorder(QWidget *window, int border)
{
    window->setProperty(resizeBorderProperty, border);
}

int resizeBorderOf(const QWidget *window)
{
    return window->property(resizeBorderProperty).toInt();
}

Qt::Edges resizeEdgesAt(QPoint position, QSize size, int border)
{
    Qt::Edges edges;
    if (position.x() < border)
        edges |= Qt::LeftEdge;
    else if (position.x() >= size.width() - border)
        edges |= Qt::RightEdge;
    if (position.y() < border)
        edges |= Qt::TopEdge;
    else if (position.y() >= size.height() - border)
        edges |= Qt::BottomEdge;
    return edges;
}

void setUpDialog(QDialog *dialog, std::initializer_list<QString> styleSheets)
{
    QString styles;
    for (const QString &name : styleSheets)
        styles += loadStyleSheet(name);
    dialog->setStyleSheet(styles);
    dialog->setWindowTitle(QStringLiteral(" "));
    makeFrameless(dialog);
    dialog->setWindowFlag(Qt::Dialog);
    dialog->setModal(true);
    if (auto *close = dialog->findChild<QPushButton *>(QStringLiteral("btnClose")))
        QObject::connect(close, &QPushButton::clicked, dialog, &QWidget::close);
}
