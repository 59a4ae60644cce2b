#include "recovery/ui/chat/messages/chat_pictures.h"

#include "recovery/ui/widgets/background_work.h"
#include "recovery/wechat/images/wx_img_loader.h"
#include "recovery/wechat/records/wx_account.h"
#include "recovery/wechat/records/wx_chat_msg.h"
#include "recovery/wechat/records/wx_session.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>

#include <atomic>
#include <memory>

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

bool quickToReadNow(const QString &path, int largestSide)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return quickToReadNow(reader, largestSide);
}

QSize chatPictureSize(const QString &path, int largestSide)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return scaledDownSize(reader, largestSide).value_or(QSize());
}

std::optional<QPixmap> loadChatPictureSoon(QObject *receiver, const QString &path,
                                           std::function<void(const QPixmap &)> done, int largestSide)
{
    // A read whose receiver has gone by its turn is not made: a list scrolled past many pictures reads only those that
    // are still wanted.
    const auto wanted = std::make_shared<std::atomic_bool>(true);
    QObject::connect(receiver, &QObject::destroyed, [wanted] { *wanted = false; });
    QPointer<QObject> alive(receiver);
    return loadChatPictureSoon(
        wanted, path,
        [alive, done = std::move(done)](const QPixmap &picture) {
            if (alive)
                done(picture);
        },
        largestSide);
}

std::optional<QPixmap> loadChatPictureSoon(std::shared_ptr<const std::atomic_bool> wanted, const QString &path,
                                           std::function<void(const QPixmap &)> done, int largestSide)
{
    if (quickToReadNow(path, largestSide))
        return loadChatPicture(path, largestSide);
    runInBackground<QImage>(
        qApp, [path, wanted, largestSide] { return *wanted ? readChatPicture(path, largestSide) : QImage(); },
        [done = std::move(done)](const QImage &picture) { done(QPixmap::fromImage(picture)); }, &largePictureReader());
    return std::nullopt;
}

void finishChatPictureReads()
{
    largePictureReader().waitForDone();
    // Each read hands its picture over on this thread.
    QCoreApplication::sendPostedEvents();
}

QPixmap missingPicture()
{
    return QPixmap(QStringLiteral(":/image/nonepic.png"));
}
