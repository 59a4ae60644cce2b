#include "recovery/ui/chat/messages/chat_pictures.h"

#include "recovery/wechat/records/wx_account.h"
#include "recovery/wechat/records/wx_chat_msg.h"
#include "recovery/wechat/records/wx_session.h"

#include <QFileInfo>
#include <QImageReader>

#include <algorithm>

namespace {

/// Kept in memory at most this large; the file is read again for a copy.
constexpr int largestKeptPicture = 1024;

} // namespace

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

QPixmap loadChatPicture(const QString &path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    QSize size = reader.size();
    if (size.isValid() && std::max(size.width(), size.height()) > largestKeptPicture)
        reader.setScaledSize(size.scaled(largestKeptPicture, largestKeptPicture, Qt::KeepAspectRatio));
    return QPixmap::fromImage(reader.read());
}

QPixmap missingPicture()
{
    return QPixmap(QStringLiteral(":/image/nonepic.png"));
}
