#include "uikit/elided_label.h"

#include <QHelpEvent>
#include <QStylePainter>
#include <QTextBoundaryFinder>
#include <QToolTip>

#include <algorithm>

namespace {

/// Each character that takes room may carry this many units that take none: beyond them, the cut is made whatever
/// the text holds, so that its cost stays bounded.
constexpr qint64 unitsPerCharacter = 32;

/// Whether a character takes room of its own: marks set on the character before it, joiners, direction marks and
/// other format or control characters are drawn in none.
bool takesRoom(char32_t character)
{
    switch (QChar::category(character)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
    case QChar::Other_Control: return false;
    default: return true;
    }
}

/// How many units at the start of `text`, or at its end, hold `room` characters that take room.
int unitsTakingRoom(const QString &text, int room, bool fromStart)
{
    const int limit = int(std::min<qint64>(text.size(), unitsPerCharacter * room));
    int units = 0;
    for (int counted = 0; units < limit && counted < room;) {
        // A pair of surrogates is one character, met high first from the start and low first from the end.
        const int at = fromStart ? units : text.size() - 1 - units;
        const int partner = fromStart ? at + 1 : at - 1;
        const bool paired = partner >= 0 && partner < text.size() && text[std::min(at, partner)].isHighSurrogate() &&
                            text[std::max(at, partner)].isLowSurrogate();
        const char32_t character =
            paired ? QChar::surrogateToUcs4(text[std::min(at, partner)], text[std::max(at, partner)])
                   : text[at].unicode();
        counted += takesRoom(character) ? 1 : 0;
        units += paired ? 2 : 1;
    }
    return units;
}

} // namespace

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
    return "<p style='white-space:pre-wrap'>" + breakableWords(shown).toHtmlEscaped() + "</p>";
}

QString breakableWords(const QString &text)
{
    QString result;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    int wordStart = 0;
    for (int start = 0, end = characters.toNextBoundary(); end > 0; start = end, end = characters.toNextBoundary()) {
        if (text[start].isSpace())
            wordStart = end;
        else if (end - wordStart > longestUnbrokenWord && start > wordStart)
            result += zeroWidthSpace;
        result += text.midRef(start, end - start);
    }
    return result;
}

QString elidedText(const QFontMetrics &metrics, const QString &text, Qt::TextElideMode mode, int width)
{
    return metrics.elidedText(mode == Qt::ElideNone ? text : showablePart(text, mode, width), mode, width);
}

QString showablePart(const QString &text, Qt::TextElideMode mode, int width)
{
    // No character that takes room is narrower than a pixel: past this many of them, a text is cut whatever follows.
    const int room = std::max(width, 0) + 1;
    const int head = unitsTakingRoom(text, room, true);
    const int tail = unitsTakingRoom(text, room, false);
    if (head + tail >= text.size())
        return text;
    switch (mode) {
    case Qt::ElideLeft: return text.right(tail);
    case Qt::ElideMiddle: return text.left(head) + text.right(tail);
    // A text that is not elided is clipped at its end.
    default: return text.left(head);
    }
}
