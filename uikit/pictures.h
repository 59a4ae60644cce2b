#pragma once

// Pictures in code. Style sheets and QIcon choose the "@2x" form of a resource by themselves; QPixmap and QMovie do
// not.

#include <QPixmap>
#include <QString>

/// The path of the form of a resource picture that suits the screens. A label that plays it should scale its contents.
[[nodiscard]] QString picturePath(const QString &resourcePath);

/// A resource picture, sharp on dense screens; null when there is none.
[[nodiscard]] QPixmap loadPicture(const QString &resourcePath);

/// The size that a picture takes in a layout.
[[nodiscard]] QSize logicalSize(const QPixmap &picture);

/// The source stretched to width x height, with rounded corners.
[[nodiscard]] QPixmap roundedPixmap(const QPixmap &source, int width, int height, int radius);
