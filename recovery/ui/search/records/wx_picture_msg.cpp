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
    // The size from the file's header: the picture is read only when it shows.
    const QString file = pictureFile();
    const QSize read = file.isEmpty() ? QSize() : chatPictureSize(file);
    const QSize size = read.isValid() ? read : missingPicture().size();
    pictureWidth = size.width();
    pictureHeight = size.height();
}

WxPictureMsg::~WxPictureMsg()
{
    destroyWidgets();
}

QString WxPictureMsg::pictureFile() const
{
    WxChatMsg message;
    message.MesLocalID = localId;
    return chatPictureFiles(message, *session).shown;
}

QPixmap WxPictureMsg::loadPicture() const
{
    const QString file = pictureFile();
    QPixmap loaded = file.isEmpty() ? QPixmap() : loadChatPicture(file);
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
    // The picture takes the place its header gave, as the layout does.
    const QRect target = pictureRect(fitSize(pictureSize()));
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
    const QString file = pictureFile();
    if (file.isEmpty()) {
        picture = new QPixmap(missingPicture());
        return;
    }
    // A large picture is read away from the window's thread; the locate link goes with the widgets, and with it the
    // read's answer.
    const std::optional<QPixmap> read = loadChatPictureSoon(locateLabel, file, [this](const QPixmap &loaded) {
        picture = new QPixmap(loaded.isNull() ? missingPicture() : loaded);
        host->update();
    });
    if (read)
        picture = new QPixmap(read->isNull() ? missingPicture() : *read);
}

void WxPictureMsg::destroyWidgets()
{
    delete locateLabel;
    locateLabel = nullptr;
    delete picture;
    picture = nullptr;
}
