#pragma once

#include <QSyntaxHighlighter>
#include <QTextCharFormat>

class WxMsgRecord;

/// Marks the keyword in a record's text view. A text of one paragraph takes the search's own ranges; in a text of
/// several the keyword is looked for again in each paragraph.
class QHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT

public:
    QHighlighter(QObject *parent, const WxMsgRecord *record);

protected:
    void highlightBlock(const QString &text) override;

private:
    QTextCharFormat m_format;
    const WxMsgRecord *m_record;
};
