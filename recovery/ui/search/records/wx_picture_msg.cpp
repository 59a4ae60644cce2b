#include "recovery/ui/search/records/wx_picture_msg.h"

#include "recovery/ui/chat/messages/chat_bubble_style.h"
#include "recovery/ui/chat/messages/chat_pictures.h"
#include "recovery/wechat/records/wx_chat_msg.h"

#include <QLabel>
#include <QPainter>
#include <QWidget>

namespace {

// Above and below a picture: the gap to the date band, the sender line and the gap to the next record.
constexpr int pictureRecordExtra = 11 + 14 + 12;
constexpr int pictureGap = 12;
constexpr int lineGap = 2;

} // namespace

WxPictureMsg::WxPictureMsg(const WxChatMsg &message, ChatBubbleStyle *style, WxSession *session, int indexInTalk)
    : WxMsgRecord(message, style, session, indexInTalk)
{
    const QSize size = loadPicture().size();
    pictureWidth = size.width();
    pictureHeight = size.height();
}

WxPictureMsg::~WxPictureMsg()
{
    destroyWidgets();
}

QPixmap WxPictureMsg::loadPicture() const
{
    WxChatMsg message;
    message.MesLocalID = localId;
    const ChatPictureFiles files = chatPictureFiles(message, *session);
    QPixmap loaded = files.shown.isEmpty() ? QPixmap() : loadChatPicture(files.shown);
    return loaded.isNull() ? missingPicture() : loaded;
}

QSize WxPictureMsg::fitSize(QSize size) const
{
    return style->fitPicture(size, host ? host->height() : 0);
}

QRect WxPictureMsg::pictureRect(QSize fitted) const
{
    const QRect avatar = avatarRect();
    const int x = incoming ? avatar.right() + pictureGap : avatar.left() - fitted.width() - pictureGap;
    return QRect(QPoint(x, senderRect().bottom() + lineGap), fitted);
}

void WxPictureMsg::layout(int top)
{
    if (moveIfMeasured(top))
        return;
    m_rect = QRect(0, top, host ? host->width() : 0, 0);
    m_rect.setHeight(dateBandHeight() + pictureRecordExtra + fitSize(pictureSize()).height());
}

void WxPictureMsg::paint(QPainter *painter)
{
    paintDate(painter);
    paintHeader(painter);
    const QSize shown = picture ? picture->size() : pictureSize();
    const QRect target = pictureRect(fitSize(shown));
    if (picture)
        painter->drawPixmap(target, *picture);
    if (locateLabel) {
        locateLabel->setGeometry(locateRect(target));
        locateLabel->show();
    }
}

void WxPictureMsg::createWidgets()
{
    if (!host)
        return;
    locateLabel = setupLocateLabel();
    picture = new QPixmap(loadPicture());
}

void WxPictureMsg::destroyWidgets()
{
    delete locateLabel;
    locateLabel = nullptr;
    delete picture;
    picture = nullptr;
}
