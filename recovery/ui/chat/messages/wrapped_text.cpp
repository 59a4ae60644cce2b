#include "recovery/ui/chat/messages/wrapped_text.h"

#include <QPainter>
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

QString visiblePrefix(const QString &text, int width)
{
    return text.left(std::max(width, 0) + 1);
}
