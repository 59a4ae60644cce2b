#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <QString>
#include <QTextLayout>
#include <QTextOption>

class QPainter;

/// A text wrapped to a width, laid out once and drawn from that layout at every paint: a message of any length costs
/// its layout when it is bound or the width changes, and a paint only the lines it shows.
class WrappedText
{
public:
    /// The size of the text wrapped to `width` as `wrap` says, its lines placed as `alignment` says. Lays it out
    /// again only when the text, the font, the width, the alignment or the wrap differ from the last call.
    QSize layOut(const QString &text, const QFont &font, int width, Qt::Alignment alignment,
                 QTextOption::WrapMode wrap = QTextOption::WrapAnywhere);
    /// Draws the lines that meet `clip`, the layout's top left corner at `topLeft`, in the painter's pen, with the
    /// formats of `selections` over their ranges. Centred lines are centred within the whole width.
    void draw(QPainter &painter, const QPoint &topLeft, const QRect &clip,
              const QVector<QTextLayout::FormatRange> &selections = {}) const;
    [[nodiscard]] QSize size() const { return m_size; }
    /// The lines as they are drawn.
    [[nodiscard]] const QTextLayout &lines() const { return m_layout; }

private:
    QTextLayout m_layout;
    int m_width = -1;
    Qt::Alignment m_alignment;
    QTextOption::WrapMode m_wrap = QTextOption::WrapAnywhere;
    QSize m_size;
};

/// The start of the text that holds as much as a line of that width shows in the font of `metrics`, for a text drawn
/// clipped on one line: about as many characters as the width has pixels, more where some take no width.
[[nodiscard]] QString visiblePrefix(const QString &text, int width, const QFontMetrics &metrics);
