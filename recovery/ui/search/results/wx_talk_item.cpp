#include "recovery/ui/search/results/wx_talk_item.h"

#include "recovery/ui/chat/browse/chat_sort.h"
#include "recovery/ui/chat/text/chat_message_text.h"
#include "recovery/ui/search/highlight/highlight_painting.h"
#include "recovery/wechat/images/async_data_ctx.h"
#include "recovery/wechat/records/wx_session.h"

#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <memory>

namespace {

constexpr int headMargin = 7;
constexpr int headSide = 40;
constexpr int nameLeft = 57;
constexpr int nameRightGap = 149;
constexpr int dateRightGap = 139;
constexpr int countRightGap = 49;
/// The date reaches up to this gap before the count, so that a whole "yyyy-MM-dd" fits in any of the fonts.
constexpr int dateCountGap = 4;
constexpr int dateWidth = dateRightGap - countRightGap - dateCountGap;
constexpr int countWidth = 39;
constexpr int dateLength = 10;
constexpr int headContextId = 0;

const QColor hoverColour(246, 251, 242);
const QColor selectedColour(230, 251, 232);
const QColor normalColour(255, 255, 255);

bool talkSortsBefore(const WxTalkItem &a, const WxTalkItem &b, ChatSort sort)
{
    return chatSortsBefore(a.session(), static_cast<int>(a.records.size()), b.session(),
                           static_cast<int>(b.records.size()), sort, WxMsgAll);
}

} // namespace

WxTalkItem::WxTalkItem(QWidget *view, WxSession *session, const MatchRanges &nameRanges, const MatchRanges &dateRanges)
    : m_view(view),
      m_session(session),
      m_nameRanges(nameRanges),
      m_dateRanges(dateRanges),
      m_headImage(std::make_shared<QPixmap>())
{
    AsyncDataCtx *context = newAsyncDataCtx(headImageOwner(), headContextId);
    // Registered first, so it runs last: after the contact has taken the downloaded picture. A row that is gone by
    // then takes nothing.
    AsyncDataCtx::addCallback(context, [list = QPointer<QWidget>(view), head = std::weak_ptr<QPixmap>(m_headImage),
                                        contact = &session->contact](AsyncDataCtx *finished) {
        if (const std::shared_ptr<QPixmap> shown = head.lock()) {
            *shown = contact->headImageAsync(nullptr);
            if (list)
                list->update();
        }
        freeAsyncDataCtx(finished);
    });
    *m_headImage = session->contact.headImageAsync(context);
    if (!context->pending)
        freeAsyncDataCtx(context);
}

QString WxTalkItem::name() const
{
    return shownName(m_session->contact);
}

QString WxTalkItem::dateText() const
{
    return m_session->msgIndex.lastTimeText(1).left(dateLength);
}

QRect WxTalkItem::rowRect() const
{
    return QRect(0, m_top, m_view->width(), height);
}

QRect WxTalkItem::headRect() const
{
    return QRect(headMargin, m_top + headMargin, headSide, headSide);
}

QString WxTalkItem::countText() const
{
    return QString::number(records.size());
}

int WxTalkItem::countOverflow() const
{
    return std::max(0, m_view->fontMetrics().horizontalAdvance(countText()) - countWidth);
}

QRect WxTalkItem::nameRect() const
{
    const int right = m_view->width() - 1 - countOverflow();
    return QRect(QPoint(nameLeft, m_top), QPoint(right - nameRightGap, m_top + height - 1));
}

QRect WxTalkItem::dateRect() const
{
    return QRect(m_view->width() - 1 - dateRightGap - countOverflow(), m_top, dateWidth, height);
}

QRect WxTalkItem::countRect() const
{
    // A count wider than its room takes what it needs from the name, moving the date with it.
    const int overflow = countOverflow();
    return QRect(m_view->width() - 1 - countRightGap - overflow, m_top, countWidth + overflow, height);
}

void WxTalkItem::paint(QPainter *painter) const
{
    painter->fillRect(rowRect(), hovered ? hoverColour : selected ? selectedColour : normalColour);
    painter->drawPixmap(headRect(), *m_headImage);

    const int nameFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    drawLineWithMatches(*painter, m_nameRanges, name(), nameRect(), nameFlags);

    const int dateFlags = Qt::AlignLeft | Qt::AlignVCenter;
    drawLineWithMatches(*painter, m_dateRanges, dateText(), dateRect(), dateFlags);

    painter->drawText(countRect(), dateFlags, countText());
}

bool compareTalkNames(const WxTalkItem &a, const WxTalkItem &b)
{
    return talkSortsBefore(a, b, ChatSort::Name);
}

bool compareTalkCounts(const WxTalkItem &a, const WxTalkItem &b)
{
    return talkSortsBefore(a, b, ChatSort::Count);
}
