#include "recovery/ui/search/highlight/q_text_browse_highlight.h"

#include "recovery/ui/chat/messages/chat_bubble_style.h"
#include "recovery/ui/search/highlight/q_highlighter.h"
#include "recovery/ui/search/records/wx_msg_record.h"

#include <QTextDocument>

#include <cmath>

namespace {

// A message may hold a long word or a link without spaces: it breaks anywhere rather than run out of the bubble.
constexpr auto wrapMode = QTextOption::WrapAnywhere;

} // namespace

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
    // From its first line: the bubble is as tall as the text, so nothing would scroll it back there.
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::Start);
    setTextCursor(cursor);
    setStyleSheet(QStringLiteral("background-color: %1;").arg(background.name()));
    setFont(record->style->textFont);
    setWordWrapMode(wrapMode);
    auto *highlighter = new QHighlighter(this, record);
    highlighter->setDocument(document());
    highlighter->rehighlight();
}

int QTextBrowseHighlight::heightFor(const QString &text, const QFont &font, int width)
{
    QTextDocument document;
    document.setDefaultFont(font);
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(wrapMode);
    document.setDefaultTextOption(option);
    document.setPlainText(text);
    document.setTextWidth(width);
    return static_cast<int>(std::ceil(document.size().height()));
}
