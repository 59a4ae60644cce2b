#include "recovery/ui/search/highlight/keyword_match.h"

#include <string_view>

namespace {

// The backslash comes first, so that the backslashes put in front of the others are not doubled.
constexpr char16_t operatorCharacters[] = u"\\$()*+.[?^{|";

/// The keyword of an expression made by `keywordExpression`: every backslash that escaping put in front of a
/// character taken away.
QString unescapedKeyword(const QString &pattern)
{
    QString keyword;
    keyword.reserve(pattern.size());
    for (int position = 0; position < pattern.size(); ++position) {
        if (pattern.at(position) == u'\\' && position + 1 < pattern.size())
            ++position;
        keyword += pattern.at(position);
    }
    return keyword;
}

/// Appends the occurrences of a keyword too long for an expression, as the expression would have found them.
void collectLiteralMatches(const QString &text, const QString &keyword, MatchRanges &output)
{
    if (keyword.isEmpty())
        return;
    for (int found = text.indexOf(keyword); found >= 0; found = text.indexOf(keyword, found + keyword.size()))
        output.push_back({found, found + static_cast<int>(keyword.size())});
}

} // namespace

QString escapeRegexKeyword(const QString &keyword)
{
    QString escaped = keyword;
    for (const char16_t character : std::u16string_view(operatorCharacters)) {
        const QChar operatorCharacter(character);
        escaped.replace(operatorCharacter, QString(u'\\') + operatorCharacter);
    }
    return escaped;
}

QRegularExpression keywordExpression(const QString &keyword)
{
    QRegularExpression expression(escapeRegexKeyword(keyword));
    expression.optimize();
    return expression;
}

int collectMatches(const QString &text, const QRegularExpression &expression, MatchRanges &output)
{
    // The expression matches nothing in a text that holds half of a pair alone. Each such half stands as U+FFFD, one
    // unit too, so that the positions hold for the text itself.
    QString wellFormed = text;
    if (!text.isValidUtf16()) {
        for (int position = 0; position < wellFormed.size(); ++position) {
            const QChar unit = wellFormed.at(position);
            const bool pairs = unit.isHighSurrogate() && position + 1 < wellFormed.size() &&
                               wellFormed.at(position + 1).isLowSurrogate();
            if (pairs)
                ++position;
            else if (unit.isSurrogate())
                wellFormed[position] = QChar(QChar::ReplacementCharacter);
        }
    }
    // An expression that the engine cannot hold, as a very long keyword gives, is searched for as the text it stands
    // for.
    if (!expression.isValid()) {
        collectLiteralMatches(wellFormed, unescapedKeyword(expression.pattern()), output);
        return static_cast<int>(output.size());
    }
    QRegularExpressionMatchIterator matches = expression.globalMatch(wellFormed);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        if (match.capturedLength() > 0)
            output.push_back({match.capturedStart(), match.capturedEnd()});
    }
    return static_cast<int>(output.size());
}
