#include "recovery/ui/search/records/wx_sys_msg.h"

#include "recovery/ui/chat/messages/chat_bubble_style.h"
#include "recovery/ui/search/highlight/highlight_painting.h"

#include <QPainter>
#include <QWidget>

namespace {

constexpr int headerHeight = 40;

} // namespace

WxSysMsg::WxSysMsg(const WxChatMsg &message, ChatBubbleStyle *style, WxSession *session, int indexInTalk, QString shown)
    : WxMsgRecord(message, style, session, indexInTalk), content(std::move(shown))
{
}

void WxSysMsg::layout(int top)
{
    if (moveIfMeasured(top))
        return;
    const QRect measured =
        style->textMetrics.boundingRect(QRect(0, 0, style->maximumContentWidth, 0), Qt::TextWrapAnywhere, text());
    m_rect = QRect(0, top, host ? host->width() : 0,
                   dateBandHeight() + measured.height() + 2 * ChatBubbleStyle::verticalInset);
}

void WxSysMsg::paint(QPainter *painter)
{
    paintDate(painter);
    const QRect target = centredRect(headerHeight);
    painter->setPen(style->centredTextColour);
    painter->setFont(style->centredFont);
    (void)shownText.layOut(text(), style->centredFont, target.width(), Qt::AlignHCenter);
    const QRect device(0, 0, painter->device()->width(), painter->device()->height());
    shownText.draw(*painter, target.topLeft(), device, highlightFormats(textRanges));
}
