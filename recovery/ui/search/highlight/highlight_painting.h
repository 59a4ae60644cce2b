#pragma once

// Painting texts with the keyword's matches on the highlight colour: a single line, or a text wrapped anywhere.

#include "recovery/ui/search/records/match_range.h"

#include <QColor>
#include <QRect>
#include <QString>
#include <QTextLayout>
#include <QVector>

#include <vector>

class QPainter;

/// The background of every highlighted match.
inline const QColor highlightColour(253, 207, 24);

/// A piece of a text, drawn plainly or on the highlight colour.
struct HighlightSegment {
    int start = 0;
    int end = 0;
    bool highlighted = false;

    bool operator==(const HighlightSegment &) const = default;
};

/// One display line of a wrapped text.
struct TextLine {
    int start = 0;
    /// Exclusive.
    int end = 0;
    int height = 0;
    std::vector<HighlightSegment> segments;
};

/// Splits a text of that length into plain pieces and the ranges, which are sorted and do not overlap.
void buildSegments(const MatchRanges &ranges, int length, std::vector<HighlightSegment> &segments);

/// Breaks a text into the lines it takes in the rectangle, measuring each character with the painter. A line holds at
/// least one character, even one wider than the rectangle, and a surrogate pair is never split.
void breakLines(QPainter &painter, const QRect &rectangle, const QString &text, std::vector<TextLine> &lines);

/// The pieces of one line [lineStart, lineEnd): the ranges that start or end in it, clipped to it.
void lineSegments(const MatchRanges &ranges, int lineStart, int lineEnd, std::vector<HighlightSegment> &segments);

/// Draws a one-line text with its matches highlighted.
void drawHighlightedLine(QPainter &painter, const MatchRanges &ranges, const QString &text, const QRect &rectangle,
                         int flags);

/// Draws a one-line text plainly without matches, else with them highlighted; of a text longer than the line can show,
/// only what it can show is measured and drawn.
void drawLineWithMatches(QPainter &painter, const MatchRanges &ranges, const QString &text, const QRect &rectangle,
                         int flags);

/// The matches as formats of a laid out text, on the highlight colour.
[[nodiscard]] QVector<QTextLayout::FormatRange> highlightFormats(const MatchRanges &ranges);

/// Draws a wrapped text over highlight rectangles of its matches.
void drawHighlightedText(QPainter &painter, const MatchRanges &ranges, const QString &text, const QRect &rectangle,
                         int flags);
