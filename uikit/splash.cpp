#include "uikit/splash.h"

#include "common/translate.h"
#include "uikit/pictures.h"
#include "uikit/styles.h"

#include <QApplication>
#include <QPainter>

Splash::Splash(const QString &gifPath)
    : m_movie(picturePath(gifPath)), m_pictureScale(loadPicture(gifPath).devicePixelRatio())
{
    connect(&m_movie, &QMovie::frameChanged, this, &Splash::slot_updata);
    m_movie.start();
}

void Splash::showMessage()
{
    m_title = T("Lumeno");
    m_subtitle = T("正在载入...");
    show();
    // Start-up goes on loading outside the event loop: the texts are drawn now, not at its next turn.
    repaint();
}

void Splash::showEvent(QShowEvent *event)
{
    QSplashScreen::showEvent(event);
    qApp->installEventFilter(this);
}

void Splash::hideEvent(QHideEvent *event)
{
    qApp->removeEventFilter(this);
    // The screen lives on until the program ends: its animation must not turn for nobody.
    m_movie.stop();
    QSplashScreen::hideEvent(event);
}

bool Splash::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched != this && watched->isWidgetType()) {
        const auto *widget = static_cast<QWidget *>(watched);
        if (widget->isWindow() && widget->windowType() != Qt::ToolTip)
            close();
    }
    return QSplashScreen::eventFilter(watched, event);
}

void Splash::slot_updata()
{
    QPixmap frame = m_movie.currentPixmap();
    frame.setDevicePixelRatio(m_pictureScale);
    setPixmap(frame);
}

void Splash::drawContents(QPainter *painter)
{
    drawCentered(painter, m_title, 20, QColor(41, 41, 41), 197);
    drawCentered(painter, m_subtitle, 12, Palette::muted, 243);
}

void Splash::drawCentered(QPainter *painter, const QString &text, int pixelSize, const QColor &color,
                          int baseline) const
{
    QFont textFont = font();
    textFont.setPixelSize(pixelSize);
    painter->setFont(textFont);
    painter->setPen(color);
    painter->drawText(width() / 2 - painter->fontMetrics().horizontalAdvance(text) / 2, baseline, text);
}
