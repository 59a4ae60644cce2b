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
constexpr int textViewInset = 10;
constexpr int textViewRaise = 4;
constexpr int textViewWiden = 5;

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
    return text;
}

void WxTextMsg::layout(int top)
{
    if (moveIfMeasured(top))
        return;
    m_rect = QRect(0, top, host ? host->width() : 0, 0);
    m_rect.setHeight(dateBandHeight() + bubbleRecordExtra + bubbleRect(content).height());
}

void WxTextMsg::paint(QPainter *painter)
{
    paintDate(painter);
    paintHeader(painter);
    const QRect bubble = bubbleRect(content);
    painter->setPen(Qt::NoPen);
    painter->setBrush(bubbleColour());
    painter->drawRoundedRect(bubble, ChatBubbleStyle::cornerRadius, ChatBubbleStyle::cornerRadius);
    painter->setBrush(Qt::NoBrush);
    painter->setFont(style->textFont);
    if (textView) {
        const QRect inner = bubble.adjusted(textViewInset, textViewInset, -textViewInset, -textViewInset)
                                .adjusted(-textViewWiden, -textViewRaise, textViewWiden, 0);
        textView->setGeometry(inner);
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
