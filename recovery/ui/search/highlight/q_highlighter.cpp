#include "recovery/ui/search/highlight/q_highlighter.h"

#include "recovery/ui/search/highlight/highlight_painting.h"
#include "recovery/ui/search/highlight/keyword_match.h"
#include "recovery/ui/search/records/wx_msg_record.h"

#include <QTextDocument>

QHighlighter::QHighlighter(QObject *parent, const WxMsgRecord *record) : QSyntaxHighlighter(parent), m_record(record)
{
    m_format.setBackground(QBrush(highlightColour, Qt::SolidPattern));
}

void QHighlighter::highlightBlock(const QString &text)
{
    constexpr int severalParagraphs = 2;
    if (document()->blockCount() < severalParagraphs) {
        for (const MatchRange &range : m_record->textRanges)
            setFormat(range.start, range.end - range.start, m_format);
        return;
    }
    const QRegularExpression *keyword = m_record->hostKeyword();
    if (!keyword)
        return;
    MatchRanges ranges;
    collectMatches(text, *keyword, ranges);
    for (const MatchRange &range : ranges)
        setFormat(range.start, range.end - range.start, m_format);
}
