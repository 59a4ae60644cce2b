#include "uikit/elided_label.h"

#include <QHelpEvent>
#include <QStylePainter>
#include <QToolTip>

#include <algorithm>

ElidedLabel::ElidedLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setIndent(0);
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {0, QLabel::minimumSizeHint().height()};
}

bool ElidedLabel::event(QEvent *event)
{
    if (event->type() != QEvent::ToolTip || !toolTip().isEmpty() || shownText() == text())
        return QLabel::event(event);
    QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), plainToolTip(text()), this);
    return true;
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    drawFrame(&painter);
    painter.drawItemText(contentsRect(), static_cast<int>(alignment()) | Qt::TextSingleLine, palette(), isEnabled(),
                         shownText(), foregroundRole());
}

QString ElidedLabel::shownText() const
{
    const int room = contentsRect().width();
    const bool fits = fontMetrics().size(Qt::TextSingleLine, text()).width() <= room;
    return fits ? text() : fontMetrics().elidedText(text(), Qt::ElideRight, room);
}

QString plainToolTip(const QString &text)
{
    if (text.isEmpty())
        return text;
    const QString shown = text.size() > longestToolTip ? text.left(longestToolTip) + QChar(0x2026) : text;
    return "<p style='white-space:pre-wrap'>" + shown.toHtmlEscaped() + "</p>";
}

QString elidedText(const QFontMetrics &metrics, const QString &text, Qt::TextElideMode mode, int width)
{
    return metrics.elidedText(mode == Qt::ElideNone ? text : showablePart(text, mode, width), mode, width);
}

QString showablePart(const QString &text, Qt::TextElideMode mode, int width)
{
    // No character that shows is narrower than a pixel: past this many, a text is cut whatever follows.
    const int room = std::max(width, 0) + 1;
    if (text.size() <= 2 * room)
        return text;
    switch (mode) {
    case Qt::ElideLeft: return text.right(room);
    case Qt::ElideMiddle: return text.left(room) + text.right(room);
    // A text that is not elided is clipped at its end.
    default: return text.left(room);
    }
}
