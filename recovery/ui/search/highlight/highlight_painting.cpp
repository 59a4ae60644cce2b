#include "recovery/ui/search/highlight/highlight_painting.h"

#include "recovery/ui/chat/messages/wrapped_text.h"

#include <QPainter>

#include <algorithm>

namespace {

/// The number of UTF-16 units of the character at a position: 2 for a surrogate pair.
int characterLength(const QString &text, int position)
{
    return text.at(position).isHighSurrogate() && position + 1 < text.size() && text.at(position + 1).isLowSurrogate()
               ? 2
               : 1;
}

QRect singleLineBounds(QPainter &painter, const QRect &rectangle, int flags, const QString &text)
{
    return painter.boundingRect(rectangle, flags | Qt::TextSingleLine, text);
}

} // namespace

void buildSegments(const MatchRanges &ranges, int length, std::vector<HighlightSegment> &segments)
{
    int cursor = 0;
    for (const MatchRange &range : ranges) {
        if (range.start != 0)
            segments.push_back({cursor, range.start, false});
        segments.push_back({range.start, range.end, true});
        cursor = range.end;
    }
    if (cursor != length)
        segments.push_back({cursor, length, false});
}

void breakLines(QPainter &painter, const QRect &rectangle, const QString &text, std::vector<TextLine> &lines)
{
    const int rightLimit = rectangle.right() + 1;
    TextLine line;
    int x = rectangle.left();
    int position = 0;
    while (position < text.size()) {
        if (text.at(position) == u'\n') {
            const QRect measured = painter.boundingRect(rectangle, 0, QStringLiteral("\n"));
            line.end = position;
            line.height = measured.height() / 2;
            lines.push_back(line);
            line = TextLine{position + 1, position + 1, 0, {}};
            x = rectangle.left();
            ++position;
            continue;
        }
        const int length = characterLength(text, position);
        const QRect measured = painter.boundingRect(rectangle, 0, text.mid(position, length));
        // A character that does not fit starts the next line, unless it is the line's first: one that is wider than
        // the rectangle has a line of its own.
        if (x + measured.width() > rightLimit && position > line.start) {
            line.end = position;
            lines.push_back(line);
            line = TextLine{position, position, 0, {}};
            x = rectangle.left();
        }
        x += measured.width();
        line.height = measured.height();
        position += length;
    }
    if (position > line.start) {
        line.end = position;
        lines.push_back(line);
    }
}

void lineSegments(const MatchRanges &ranges, int lineStart, int lineEnd, std::vector<HighlightSegment> &segments)
{
    int cursor = lineStart;
    for (const MatchRange &range : ranges) {
        const bool startsInLine = range.start >= lineStart && range.start < lineEnd;
        const bool endsInLine = range.end > lineStart && range.end <= lineEnd;
        if (!startsInLine && !endsInLine)
            continue;
        const int start = std::max(range.start, lineStart);
        const int end = std::min(range.end, lineEnd);
        if (start != lineStart)
            segments.push_back({cursor, start, false});
        segments.push_back({start, end, true});
        cursor = end;
    }
    if (cursor != lineEnd)
        segments.push_back({cursor, lineEnd, false});
}

void drawHighlightedLine(QPainter &painter, const MatchRanges &ranges, const QString &text, const QRect &rectangle,
                         int flags)
{
    std::vector<HighlightSegment> segments;
    buildSegments(ranges, static_cast<int>(text.size()), segments);
    const QPoint origin = painter.boundingRect(rectangle, flags, text).topLeft();
    int x = origin.x();
    for (const HighlightSegment &segment : segments) {
        const QString piece = text.mid(segment.start, segment.end - segment.start);
        const QRect size = singleLineBounds(painter, rectangle, flags, piece);
        QRect target(x, origin.y(), size.width(), size.height());
        target.setRight(std::min(target.right(), rectangle.right()));
        painter.setBackgroundMode(segment.highlighted ? Qt::OpaqueMode : Qt::TransparentMode);
        painter.setBackground(highlightColour);
        painter.drawText(target, flags | Qt::TextSingleLine, piece);
        x += size.width();
    }
    painter.setBackgroundMode(Qt::TransparentMode);
}

void drawLineWithMatches(QPainter &painter, const MatchRanges &ranges, const QString &text, const QRect &rectangle,
                         int flags)
{
    const QString shown = visiblePrefix(text, rectangle.width(), painter.fontMetrics());
    MatchRanges shownRanges;
    for (const MatchRange &range : ranges)
        if (range.start < shown.size())
            shownRanges.push_back({range.start, std::min(range.end, static_cast<int>(shown.size()))});
    if (shownRanges.empty())
        painter.drawText(rectangle, flags, shown);
    else
        drawHighlightedLine(painter, shownRanges, shown, rectangle, flags);
}

QVector<QTextLayout::FormatRange> highlightFormats(const MatchRanges &ranges)
{
    QVector<QTextLayout::FormatRange> formats;
    for (const MatchRange &range : ranges) {
        QTextLayout::FormatRange format;
        format.start = range.start;
        format.length = range.end - range.start;
        format.format.setBackground(highlightColour);
        formats.push_back(format);
    }
    return formats;
}

void drawHighlightedText(QPainter &painter, const MatchRanges &ranges, const QString &text, const QRect &rectangle,
                         int flags)
{
    std::vector<TextLine> lines;
    breakLines(painter, rectangle, text, lines);
    int y = rectangle.top();
    for (TextLine &line : lines) {
        lineSegments(ranges, line.start, line.end, line.segments);
        int x = singleLineBounds(painter, rectangle, flags, text.mid(line.start, line.end - line.start)).left();
        for (const HighlightSegment &segment : line.segments) {
            const QRect size =
                singleLineBounds(painter, rectangle, flags, text.mid(segment.start, segment.end - segment.start));
            if (segment.highlighted)
                painter.fillRect(QRect(x, y, size.width(), size.height()), highlightColour);
            x += size.width();
        }
        y += line.height;
    }
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.drawText(rectangle, flags | Qt::TextWrapAnywhere, text);
}
