#include "recovery/ui/search/highlight/q_text_browse_highlight.h"

#include "recovery/ui/chat/messages/chat_bubble_style.h"
#include "recovery/ui/search/highlight/q_highlighter.h"
#include "recovery/ui/search/records/wx_msg_record.h"

QTextBrowseHighlight::QTextBrowseHighlight(QWidget *parent, WxMsgRecord *record) : QTextBrowser(parent)
{
    hide();
    // A sender's markup is text: it is shown as typed, and the matches keep their positions.
    setPlainText(record->text());
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    const QColor background = record->incoming ? record->style->receivedBubbleColour : record->style->sentBubbleColour;
    QColor textColour = record->incoming ? record->style->receivedTextColour : record->style->sentTextColour;
    if (record->isDeletedRecord())
        textColour = record->style->deletedTextColour;
    selectAll();
    setTextColor(textColour);
    QTextCursor cursor = textCursor();
    cursor.clearSelection();
    setTextCursor(cursor);
    setStyleSheet(QStringLiteral("background-color: %1;").arg(background.name()));
    setFont(record->style->textFont);
    setWordWrapMode(QTextOption::WrapAnywhere);
    auto *highlighter = new QHighlighter(this, record);
    highlighter->setDocument(document());
    highlighter->rehighlight();
}
