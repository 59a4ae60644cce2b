#include "recovery/ui/chat/messages/chat_pictures.h"

#include "recovery/wechat/images/wx_img_loader.h"
#include "recovery/wechat/records/wx_account.h"
#include "recovery/wechat/records/wx_chat_msg.h"
#include "recovery/wechat/records/wx_session.h"

#include <QFileInfo>
#include <QImageReader>

ChatPictureFiles chatPictureFiles(const WxChatMsg &message, const WxSession &session)
{
    const WxAccount &account = *session.owner;
    const QString thumbnail =
        QString::fromStdString(account.picturePath(session.contact.md5, message.MesLocalID, false));
    const QString full = QString::fromStdString(account.picturePath(session.contact.md5, message.MesLocalID, true));
    const QString shown = QFileInfo::exists(thumbnail) ? thumbnail : full;
    if (!QFileInfo::exists(shown))
        return {};
    return {shown, shown == full || QFileInfo::exists(full) ? full : shown};
}

QImage readChatPicture(const QString &path, int largestSide)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return readScaledDown(reader, largestSide);
}

QPixmap loadChatPicture(const QString &path, int largestSide)
{
    return QPixmap::fromImage(readChatPicture(path, largestSide));
}

bool quickToRead(const QString &path)
{
    constexpr qint64 quickPixels = 4'000'000;
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    return reader.format() == "jpeg" || !size.isValid() || qint64(size.width()) * size.height() <= quickPixels;
}

QPixmap missingPicture()
{
    return QPixmap(QStringLiteral(":/image/nonepic.png"));
}
