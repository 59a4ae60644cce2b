#pragma once

// The keyword of a chat search as an expression that matches it literally, and the places where it occurs.

#include "recovery/ui/search/records/match_range.h"

#include <QRegularExpression>
#include <QString>

/// The keyword with every character that an expression would read as an operator escaped by a backslash.
[[nodiscard]] QString escapeRegexKeyword(const QString &keyword);

/// The expression that finds the keyword: literal and case-sensitive.
[[nodiscard]] QRegularExpression keywordExpression(const QString &keyword);

/// Appends every occurrence in the text, left to right and without overlaps, in UTF-16 positions; returns the number of
/// ranges the output then holds.
int collectMatches(const QString &text, const QRegularExpression &expression, MatchRanges &output);
