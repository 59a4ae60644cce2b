#include "recovery/ui/search/records/wx_msg_record.h"

#include "common/translate.h"
#include "recovery/ui/chat/messages/chat_bubble_style.h"
#include "recovery/ui/chat/text/chat_message_text.h"
#include "recovery/ui/search/highlight/highlight_painting.h"
#include "recovery/ui/search/results/q_search_list_view.h"
#include "recovery/wechat/records/wx_chat_msg.h"
#include "recovery/wechat/records/wx_session.h"

#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QPainter>

#include <atomic>

namespace {

constexpr int headerHeight = 40;
constexpr int avatarSide = 40;
constexpr int avatarMargin = 8;
constexpr int avatarTopWithBand = 52;
constexpr int avatarTopWithoutBand = 12;
constexpr int senderGap = 10;
constexpr int senderTop = 5;
constexpr int senderHeight = 14;
constexpr int bubbleGap = 12;
constexpr int sentBubbleGap = 11;
constexpr int lineGap = 2;
constexpr int centredTop = 12;
constexpr QSize locateSize(96, 24);
constexpr int locateGap = 12;
constexpr int sentLocateOffset = 107;

const char *const locateLinkHtml =
    "<html><head/><body><p><a href=\"#locate?point=%1\">\n<span style=\"text-decoration : none; color:#ff30d156; "
    "\">定位到聊天位置</span></a></p></body></html>";

std::uint64_t nextLinkId()
{
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

} // namespace

WxMsgRecord::WxMsgRecord(const WxChatMsg &message, ChatBubbleStyle *style, WxSession *session, int indexInTalk)
    : style(style),
      session(session),
      msgType(static_cast<std::int16_t>(message.Type)),
      deleted(message.deleted),
      incoming(message.Des != 0),
      createTime(message.CreateTime),
      localId(message.MesLocalID),
      indexInTalk(indexInTalk),
      senderName(resolveSender(message, *session)),
      m_linkId(nextLinkId())
{
}

QString WxMsgRecord::resolveSender(const WxChatMsg &message, WxSession &session)
{
    if (!isRoomMessage(message, session))
        return {};
    const std::string senderId = message.senderUserName(chatSenderSeparator(message));
    const QString id = QString::fromStdString(senderId);
    if (message.Type == WxMsgFromIndex)
        return id;
    if (senderId.empty())
        return T("未找到ID");
    const WxContact *contact = session.senderContact(senderId);
    return contact ? shownName(*contact) : id;
}

QString WxMsgRecord::dateText(std::int64_t createTime)
{
    const auto seconds = static_cast<std::uint32_t>(createTime);
    // The digits the keyword is typed with, whatever digits the system's locale writes.
    return QLocale::c().toString(QDateTime::fromSecsSinceEpoch(seconds), minuteTimeFormat());
}

std::string WxMsgRecord::buildLine(const WxChatMsg &message)
{
    return message.contentWithoutSender(message.findSenderSeparator());
}

const QPixmap &WxMsgRecord::avatarPixmap()
{
    static const QPixmap avatar(QStringLiteral(":/Brovik/Resources/user_avatar_big.png"));
    return avatar;
}

const QRegularExpression *WxMsgRecord::hostKeyword() const
{
    const auto *list = qobject_cast<const QSearchListView *>(host);
    return list ? list->keywordRegex : nullptr;
}

int WxMsgRecord::dateBandHeight() const
{
    return showDateBand ? headerHeight : 0;
}

QRect WxMsgRecord::headerRect() const
{
    return QRect(m_rect.left(), m_rect.top(), m_rect.width(), headerHeight);
}

QRect WxMsgRecord::avatarRect() const
{
    const int x = incoming ? m_rect.left() + avatarMargin : m_rect.right() - avatarMargin - avatarSide;
    const int y = m_rect.top() + (showDateBand ? avatarTopWithBand : avatarTopWithoutBand);
    return QRect(x, y, avatarSide, avatarSide);
}

QRect WxMsgRecord::senderRect() const
{
    return QRect(avatarRect().right() + senderGap, m_rect.top() + dateBandHeight() + senderTop, m_rect.width() / 2,
                 senderHeight);
}

QRect WxMsgRecord::bubbleRect(const QString &text) const
{
    const QRect measured =
        style->textMetrics.boundingRect(QRect(0, 0, style->maximumContentWidth, 0), Qt::TextWrapAnywhere, text);
    return bubbleOfSize(QSize(measured.width() + 2 * ChatBubbleStyle::horizontalInset,
                              measured.height() + 2 * ChatBubbleStyle::verticalInset));
}

QRect WxMsgRecord::bubbleOfSize(QSize size) const
{
    const QRect avatar = avatarRect();
    const int x = incoming ? avatar.right() + bubbleGap : avatar.left() - size.width() - sentBubbleGap;
    const int y = showSenderLine ? senderRect().bottom() + lineGap : avatar.top() - lineGap;
    return QRect(QPoint(x, y), size);
}

QRect WxMsgRecord::locateRect(const QRect &beside) const
{
    const int x = incoming ? beside.right() + locateGap : beside.left() - sentLocateOffset;
    return QRect(QPoint(x, beside.center().y() - locateSize.height() / 2), locateSize);
}

QRect WxMsgRecord::centredRect(int top) const
{
    QRect band = headerRect().translated(0, top);
    band.setLeft((band.width() - style->centredRowWidth) / 2);
    band.setWidth(style->centredRowWidth);
    band.setTop(band.top() + centredTop);
    return band;
}

bool WxMsgRecord::moveIfMeasured(int top)
{
    if (host && m_rect.width() == host->width()) {
        m_rect.moveTo(0, top);
        return true;
    }
    return false;
}

void WxMsgRecord::paintDate(QPainter *painter) const
{
    const QRect band = centredRect(0);
    const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWrapAnywhere;
    painter->setPen(style->centredTextColour);
    painter->setFont(style->centredFont);
    drawLineWithMatches(*painter, dateRanges, dateText(), band, flags);
}

void WxMsgRecord::paintHeader(QPainter *painter) const
{
    painter->drawPixmap(avatarRect(), avatarPixmap());
    painter->setPen(style->senderNameColour);
    painter->setFont(style->smallFont);
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
    drawLineWithMatches(*painter, senderRanges, senderName, senderRect(), flags);
}

QLabel *WxMsgRecord::setupLocateLabel() const
{
    auto *label = new QLabel(host);
    label->setTextFormat(Qt::RichText);
    label->setAlignment(Qt::AlignCenter);
    label->setText(QString::fromUtf8(locateLinkHtml).arg(m_linkId));
    if (auto *list = qobject_cast<QSearchListView *>(host))
        QObject::connect(label, &QLabel::linkActivated, list, &QSearchListView::on_locationClicked);
    return label;
}

QColor WxMsgRecord::textColour() const
{
    if (isDeletedRecord())
        return style->deletedTextColour;
    return incoming ? style->receivedTextColour : style->sentTextColour;
}

QColor WxMsgRecord::bubbleColour() const
{
    return incoming ? style->receivedBubbleColour : style->sentBubbleColour;
}
