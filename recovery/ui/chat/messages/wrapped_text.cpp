#include "recovery/ui/chat/messages/wrapped_text.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextOption>

#include <algorithm>
#include <cmath>

QSize WrappedText::layOut(const QString &text, const QFont &font, int width, Qt::Alignment alignment,
                          QTextOption::WrapMode wrap)
{
    if (m_width == width && m_alignment == alignment && m_wrap == wrap && m_layout.font() == font &&
        m_layout.text() == text)
        return m_size;
    m_width = width;
    m_alignment = alignment;
    m_wrap = wrap;
    m_layout.clearLayout();
    m_layout.setText(text);
    m_layout.setFont(font);
    QTextOption option(alignment);
    option.setWrapMode(wrap);
    m_layout.setTextOption(option);
    m_layout.setCacheEnabled(true);
    qreal height = 0;
    qreal widest = 0;
    m_layout.beginLayout();
    for (QTextLine line = m_layout.createLine(); line.isValid(); line = m_layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    m_layout.endLayout();
    m_size = QSize(static_cast<int>(std::ceil(std::min<qreal>(widest, width))), static_cast<int>(std::ceil(height)));
    return m_size;
}

void WrappedText::draw(QPainter &painter, const QPoint &topLeft, const QRect &clip,
                       const QVector<QTextLayout::FormatRange> &selections) const
{
    m_layout.draw(&painter, topLeft, selections, clip);
}

namespace {

// The first place from `at` on where a character ends, so that no character is cut in two: a face of two code units or
// a letter with its accents. Only as much of the text is read as it takes to find it.
int characterEnd(const QString &text, int at)
{
    for (int window = std::min(at + 1, text.size());
         at<text.size(); window = window> text.size() / 2 ? text.size() : window * 2) {
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text.constData(), window);
        characters.setPosition(at);
        const int end = characters.isAtBoundary() ? at : characters.toNextBoundary();
        // The window's own end is an end only where the text's is.
        if (end < window || window == text.size())
            return end;
    }
    return text.size();
}

} // namespace

QString visiblePrefix(const QString &text, int width, const QFontMetrics &metrics)
{
    // Most characters take a pixel or more, so the first guess is as many as the width has pixels; marks that take
    // none make it too short to fill the line, and it doubles until it does, at a cost of what the line shows.
    int length = std::max(width, 0) + 1;
    while (length < text.size() && metrics.horizontalAdvance(text.left(length)) <= width)
        length *= 2;
    return text.left(characterEnd(text, length));
}
