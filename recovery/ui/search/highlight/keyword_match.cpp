#include "recovery/ui/search/highlight/keyword_match.h"

#include <string_view>

namespace {

// The backslash comes first, so that the backslashes put in front of the others are not doubled.
constexpr char16_t operatorCharacters[] = u"\\$()*+.[?^{|";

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
    QRegularExpressionMatchIterator matches = expression.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        if (match.capturedLength() > 0)
            output.push_back({match.capturedStart(), match.capturedEnd()});
    }
    return static_cast<int>(output.size());
}
