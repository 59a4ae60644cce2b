#include "recovery/ui/search/records/wx_text_msg.h"

#include "recovery/ui/chat/messages/chat_bubble_style.h"
#include "recovery/ui/chat/text/chat_message_text.h"
#include "recovery/ui/search/highlight/q_text_browse_highlight.h"

#include <QLabel>
#include <QPainter>
#include <QWidget>

namespace {

// Above and below a bubble: the gap to the date band, the sender line and the gap to the next record.
constexpr int bubbleRecordExtra = 11 + 14 + 12;
// The view reaches past the bubble's inner edges by its document's margins, so that its text keeps to them.
constexpr int textViewInset = 10;
constexpr int textViewRaise = 4;
constexpr int textViewWiden = 5;

QRect textViewRect(const QRect &bubble)
{
    return bubble.adjusted(textViewInset, textViewInset, -textViewInset, -textViewInset)
        .adjusted(-textViewWiden, -textViewRaise, textViewWiden, textViewRaise);
}

} // namespace

WxTextMsg::WxTextMsg(const WxChatMsg &message, ChatBubbleStyle *style, WxSession *session, int indexInTalk)
    : WxTextMsg(message, style, session, indexInTalk, messageText(message, *session))
{
}

WxTextMsg::WxTextMsg(const WxChatMsg &message, ChatBubbleStyle *style, WxSession *session, int indexInTalk,
                     QString shown)
    : WxMsgRecord(message, style, session, indexInTalk), content(withPlainLineBreaks(std::move(shown)))
{
}

WxTextMsg::~WxTextMsg()
{
    destroyWidgets();
}

QString WxTextMsg::messageText(const WxChatMsg &message, const WxSession &session)
{
    return withPlainLineBreaks(messageBodyText(message, session).replace(QChar(u'\0'), QChar(u' ')));
}

QString WxTextMsg::withPlainLineBreaks(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (const QChar lineBreak : {QChar(u'\r'), QChar(QChar::LineSeparator), QChar(QChar::ParagraphSeparator)})
        text.replace(lineBreak, QChar(u'\n'));
    // A text view takes these two for the edges of a frame, and breaks the text there; each stays one character, so
    // the matches keep their places.
    for (const QChar frameEdge : {QChar(0xFDD0), QChar(0xFDD1)})
        text.replace(frameEdge, QChar(QChar::ReplacementCharacter));
    return text;
}

void WxTextMsg::layout(int top)
{
    if (moveIfMeasured(top))
        return;
    m_rect = QRect(0, top, host ? host->width() : 0, 0);
    const QRect measured = bubbleRect(content);
    const int viewHeight = QTextBrowseHighlight::heightFor(content, style->textFont, textViewRect(measured).width());
    bubbleSize = QSize(measured.width(), viewHeight + measured.height() - textViewRect(measured).height());
    m_rect.setHeight(dateBandHeight() + bubbleRecordExtra + bubbleSize.height());
}

QRect WxTextMsg::bubble() const
{
    return bubbleOfSize(bubbleSize);
}

void WxTextMsg::paint(QPainter *painter)
{
    paintDate(painter);
    paintHeader(painter);
    const QRect bubble = this->bubble();
    painter->setPen(Qt::NoPen);
    painter->setBrush(bubbleColour());
    painter->drawRoundedRect(bubble, ChatBubbleStyle::cornerRadius, ChatBubbleStyle::cornerRadius);
    painter->setBrush(Qt::NoBrush);
    painter->setFont(style->textFont);
    if (textView) {
        textView->setGeometry(textViewRect(bubble));
        textView->show();
    }
    if (locateLabel) {
        locateLabel->setGeometry(locateRect(bubble));
        locateLabel->show();
    }
}

void WxTextMsg::createWidgets()
{
    if (!host)
        return;
    textView = new QTextBrowseHighlight(host, this);
    locateLabel = setupLocateLabel();
}

void WxTextMsg::destroyWidgets()
{
    delete textView;
    textView = nullptr;
    delete locateLabel;
    locateLabel = nullptr;
}
