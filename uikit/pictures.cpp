#include "uikit/pictures.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

namespace {

int pictureScale()
{
    return qGuiApp->devicePixelRatio() > 1 ? 2 : 1;
}

} // namespace

QString picturePath(const QString &resourcePath)
{
    return pictureScale() == 1 ? resourcePath : QString(resourcePath).insert(resourcePath.lastIndexOf('.'), "@2x");
}

QPixmap loadPicture(const QString &resourcePath)
{
    QPixmap picture(picturePath(resourcePath));
    picture.setDevicePixelRatio(pictureScale());
    return picture;
}

QSize logicalSize(const QPixmap &picture)
{
    return picture.size() / picture.devicePixelRatio();
}

QPixmap roundedPixmap(const QPixmap &source, int width, int height, int radius)
{
    const QRect area(0, 0, width, height);
    QPixmap result(area.size() * pictureScale());
    result.setDevicePixelRatio(pictureScale());
    result.fill(Qt::transparent);
    if (source.isNull())
        return result;

    QPainterPath outline;
    outline.addRoundedRect(area, radius, radius);
    QPainter painter(&result);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setClipPath(outline);
    painter.drawPixmap(area, source.scaled(result.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    return result;
}
