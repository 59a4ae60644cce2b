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

QPixmap loadChatPicture(const QString &path, int largestSide)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return QPixmap::fromImage(readScaledDown(reader, largestSide));
}

QPixmap missingPicture()
{
    return QPixmap(QStringLiteral(":/image/nonepic.png"));
}
