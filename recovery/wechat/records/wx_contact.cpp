#include "recovery/wechat/records/wx_contact.h"

#include "common/translate.h"
#include "platform/whole_file.h"
#include "recovery/backup/backup_index.h"
#include "recovery/wechat/images/async_data_ctx.h"
#include "recovery/wechat/images/image_fetch_batch.h"
#include "recovery/wechat/images/wx_img_loader.h"
#include "recovery/wechat/records/wx_paths.h"

#include <QPainter>
#include <QPainterPath>

#include <filesystem>
#include <optional>
#include <utility>

namespace {

const QString labelGap = QStringLiteral("    ");

/// The number at the end of a made-up name, all of its digits.
QString trailingNumber(const QString &name)
{
    int start = name.size();
    while (start > 0 && name[start - 1].isDigit() && name[start - 1].unicode() < 0x80)
        --start;
    return name.mid(start);
}

} // namespace

bool isChatRoomName(const std::string &userName)
{
    return userName.find("@chatroom") != std::string::npos || userName.find("@im.chatroom") != std::string::npos;
}

void WxContact::setChatRoomFlag()
{
    if (isChatRoomName(userName))
        set(WxContactFlag::ChatRoom);
    else
        clear(WxContactFlag::ChatRoom);
}

QString WxContact::displayName()
{
    if (!shownName.isEmpty())
        return shownName;
    if (!remark.isEmpty()) {
        shownName = remark;
    } else if (!nickname.isEmpty()) {
        // A made-up name is stored in the language of the scan; it is shown in the current one.
        if (has(WxContactFlag::Unknown) && has(WxContactFlag::Deleted) && nickname.size() > 1)
            nickname = T("未知联系人") + trailingNumber(nickname);
        shownName = nickname;
    } else if (has(WxContactFlag::ChatRoom)) {
        shownName = T("群聊（未命名）");
    } else if (!alias.isEmpty()) {
        shownName = alias;
    } else {
        shownName = QString::fromStdString(userName);
    }
    return shownName;
}

QString WxContact::infoText() const
{
    QString text;
    if (!remark.isEmpty())
        text += T("备注名：") + remark + labelGap;
    if (has(WxContactFlag::ChatRoom))
        text += (nickname.isEmpty() ? T("群聊名：（未命名）") : T("群聊名：") + nickname) + labelGap;
    else if (!nickname.isEmpty())
        text += T("昵称：") + nickname + labelGap;
    if (!has(WxContactFlag::Unknown))
        text += T("微信号：") + (alias.isEmpty() ? QString::fromStdString(userName) : alias + labelGap);
    return text.trimmed();
}

namespace {

constexpr int headSize = 40;
constexpr int headRadius = 4;
const char *const defaultPicture = ":/Browse/HeadImg/user_avatar_big.png";
const char *const chatRoomPicture = ":/Browse/HeadImg/chatroom.png";

const char *builtinPictureOf(const std::string &userName)
{
    static const std::pair<std::string_view, const char *> pictures[] = {
        {"fmessage", ":/Browse/HeadImg/xdpy.png"},
        {"newsapp", ":/Browse/HeadImg/txxw.png"},
        {"filehelper", ":/Browse/HeadImg/wjcszs.png"},
        {"masssendapp", ":/Browse/HeadImg/qfzs.png"},
        {"notification_messages", ":/Browse/HeadImg/fwtz.png"},
        {"brandsessionholder_weapp", ":/Browse/HeadImg/xcxkf.png"},
    };
    for (const auto &[name, picture] : pictures) {
        if (name == userName)
            return picture;
    }
    return nullptr;
}

QImage loadedImage(const QByteArray &bytes)
{
    return decodedPicture(bytes);
}

} // namespace

QImage roundedHeadImage(const QImage &source)
{
    QImage rounded(headSize, headSize, QImage::Format_ARGB32_Premultiplied);
    rounded.fill(Qt::transparent);
    QPainter painter(&rounded);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, headSize, headSize), headRadius, headRadius);
    painter.setClipPath(clip);
    painter.drawImage(QRect(0, 0, headSize, headSize), source);
    return rounded;
}

QPixmap defaultHeadImage()
{
    return QPixmap::fromImage(roundedHeadImage(QImage(defaultPicture)));
}

std::optional<QByteArray> WxContact::localHeadFile() const
{
    if (!backupIndex)
        return std::nullopt;
    const std::string path =
        backupIndex->pathOf(std::string(wxGroupDomain), "share/" + accountMd5 + "/session/headImg/" + md5 + ".pic");
    // No head picture is larger than a download may be: a larger file is no picture, and is not read at each call.
    std::error_code error;
    if (path.empty() || std::filesystem::file_size(path, error) > std::uintmax_t(WxImgLoader::largestDownloadBytes) ||
        error)
        return std::nullopt;
    const std::optional<std::string> bytes = readFileBytes(path);
    if (!bytes)
        return std::nullopt;
    return QByteArray::fromStdString(*bytes);
}

bool WxContact::takeLocalHeadImage(const QImage &image)
{
    // A file that is no picture leaves a picture already held as it is.
    if (image.isNull())
        return false;
    headPixmap = roundedHeadImage(image);
    m_localHeadLoaded = true;
    return true;
}

bool WxContact::loadLocalHeadImage()
{
    if (m_localHeadLoaded)
        return true;
    const std::optional<QByteArray> bytes = m_localHeadUnreadable ? std::nullopt : localHeadFile();
    return bytes && takeLocalHeadImage(loadedImage(*bytes));
}

WxContact::LocalHead WxContact::localHeadImageSoon(AsyncDataCtx *context)
{
    if (m_localHeadLoaded)
        return LocalHead::Held;
    // A caller that gives no context is not told, so one read for all of them is enough.
    if (m_localHeadUnreadable || (m_localHeadReading && !context))
        return m_localHeadUnreadable ? LocalHead::None : LocalHead::Reading;
    const std::optional<QByteArray> bytes = localHeadFile();
    if (!bytes)
        return LocalHead::None;
    const auto done = [this, alive = m_alive.watch(), context, address = headImgUrl](const QImage &picture) {
        const bool here = !alive.expired();
        if (here) {
            m_localHeadReading = false;
            m_localHeadUnreadable = !takeLocalHeadImage(picture);
        }
        if (!context)
            return;
        // A file that is no picture gives way to the address, as when it is read at once.
        if (here && picture.isNull() && !address.empty()) {
            addHeadDownloadCallback(context);
            WxImgLoader::instance().getAsync(address, context);
            return;
        }
        context->picture = picture;
        AsyncDataCtx::runCallbacks(context);
    };
    if (const std::optional<QImage> read = decodedPictureSoon(*bytes, done))
        return takeLocalHeadImage(*read) ? LocalHead::Held : LocalHead::None;
    m_localHeadReading = true;
    if (context)
        context->pending = true;
    return LocalHead::Reading;
}

QPixmap WxContact::headImage()
{
    if (!loadLocalHeadImage() && headPixmap.isNull()) {
        if (!headImgUrl.empty()) {
            const QImage downloaded = WxImgLoader::instance().pixmapSync(headImgUrl);
            if (!downloaded.isNull())
                headPixmap = roundedHeadImage(downloaded);
        }
        setDefaultHeadImage();
    }
    return QPixmap::fromImage(headPixmap);
}

void WxContact::addHeadDownloadCallback(AsyncDataCtx *context)
{
    // The download may end after this contact is gone: then it changes nothing.
    AsyncDataCtx::addCallback(context, [this, alive = m_alive.watch()](AsyncDataCtx *finished) {
        if (alive.expired())
            return;
        if (!finished->picture.isNull())
            headPixmap = roundedHeadImage(finished->picture);
        setDefaultHeadImage();
    });
}

QPixmap WxContact::headImageAsync(AsyncDataCtx *context)
{
    // The backup's file may hold a picture that takes long to read: it is read off the window's thread, and what is
    // held, else the default, shows meanwhile.
    const LocalHead local = localHeadImageSoon(context);
    if (local == LocalHead::Reading)
        return QPixmap::fromImage(headPixmap.isNull() ? defaultPictureOf() : headPixmap);
    if (local == LocalHead::None && headPixmap.isNull()) {
        if (!headImgUrl.empty() && context) {
            addHeadDownloadCallback(context);
            WxImgLoader::instance().getAsync(headImgUrl, context);
        }
        setDefaultHeadImage();
    }
    return QPixmap::fromImage(headPixmap);
}

void WxContact::loadHeadImage(const std::atomic<bool> &cancel)
{
    ImageFetchBatch batch(cancel);
    requestHeadImage(batch);
    batch.wait();
    takeHeadImage(batch);
}

void WxContact::requestHeadImage(ImageFetchBatch &batch)
{
    if (loadLocalHeadImage() || !headPixmap.isNull())
        return;
    m_headImageRequested = true;
    if (!headImgUrl.empty())
        batch.request(headImgUrl);
}

void WxContact::takeHeadImage(const ImageFetchBatch &batch)
{
    if (!std::exchange(m_headImageRequested, false) || loadLocalHeadImage() || !headPixmap.isNull())
        return;
    if (!headImgUrl.empty()) {
        const QImage downloaded = batch.picture(headImgUrl);
        if (!downloaded.isNull())
            headPixmap = roundedHeadImage(downloaded);
    }
    if (headPixmap.isNull())
        setBuiltinHeadImage();
}

QImage WxContact::defaultPictureOf() const
{
    return roundedHeadImage(QImage(has(WxContactFlag::ChatRoom) ? chatRoomPicture : defaultPicture));
}

void WxContact::setDefaultHeadImage()
{
    if (headPixmap.isNull())
        headPixmap = defaultPictureOf();
}

void WxContact::setBuiltinHeadImage()
{
    if (loadLocalHeadImage())
        return;
    const char *picture = builtinPictureOf(userName);
    if (!picture)
        picture = has(WxContactFlag::ChatRoom) ? chatRoomPicture : defaultPicture;
    headPixmap = roundedHeadImage(QImage(picture));
}
