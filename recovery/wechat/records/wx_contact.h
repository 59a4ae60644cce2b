#pragma once

#include "recovery/wechat/records/wx_contact_flag.h"

#include <QByteArray>
#include <QImage>
#include <QPixmap>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class BackupIndex;
class ImageFetchBatch;
struct AsyncDataCtx;

/// Tells a callback whether the object that handed it out still exists. A copy is another object: it gets a token
/// of its own.
class LivenessToken
{
public:
    LivenessToken() = default;
    LivenessToken(const LivenessToken &) {}
    // NOLINTNEXTLINE(bugprone-unhandled-self-assignment): assigning keeps this object's token, whatever the source.
    LivenessToken &operator=(const LivenessToken &) { return *this; }

    [[nodiscard]] std::weak_ptr<char> watch() const { return m_token; }

private:
    std::shared_ptr<char> m_token = std::make_shared<char>();
};

/// One chat contact: an account's own contact, or the peer of a conversation.
class WxContact
{
public:
    [[nodiscard]] bool has(WxContactFlag flag) const { return (flags & mask(flag)) != 0; }
    void set(WxContactFlag flag) { flags |= mask(flag); }
    void clear(WxContactFlag flag) { flags &= ~mask(flag); }

    /// The remark, else the nickname, else the chat room's placeholder, the alias or the user name. Remembered.
    [[nodiscard]] QString displayName();
    /// Forgets the remembered shown name, as after a change of language.
    void clearDisplayNameCache() { shownName.clear(); }

    /// The tooltip: remark, group or nickname, and public ID.
    [[nodiscard]] QString infoText() const;

    /// Sets or clears `ChatRoom` by the user name.
    void setChatRoomFlag();

    // Head pictures, in this order of preference: the file in the backup, the download of `headImgUrl`, a
    // built-in picture of the contact's kind. Once the file has been read it is not read again.

    /// Tries the file in the backup.
    bool loadLocalHeadImage();
    /// On the GUI thread; may wait for a download.
    [[nodiscard]] QPixmap headImage();
    /// On the GUI thread; never waits. With a context, a download may fill the picture later.
    [[nodiscard]] QPixmap headImageAsync(AsyncDataCtx *context);
    /// On the scan thread: fetches and waits for this one picture.
    void loadHeadImage(const std::atomic<bool> &cancel);
    /// On the scan thread: asks the batch for the picture when the backup has none and none is held, and returns at
    /// once; `takeHeadImage` puts it in place once the batch has waited.
    void requestHeadImage(ImageFetchBatch &batch);
    /// What the batch brought for an earlier request, else the built-in picture. Nothing without a request.
    void takeHeadImage(const ImageFetchBatch &batch);
    void setDefaultHeadImage();
    void setBuiltinHeadImage();
    /// Forgets the picture, so that the next call loads it again.
    void resetHeadImage()
    {
        headPixmap = {};
        m_localHeadLoaded = false;
        m_localHeadUnreadable = false;
    }

    /// -1 for the account's own contact, 0 for made-up contacts, else the contact table's type.
    std::int32_t type = 0;
    std::uint32_t flags = 0;
    std::string userName;
    /// Lower-case MD5 of the user name; for a conversation made from an unclaimed table, that table's suffix.
    std::string md5;
    /// The owning account's MD5, which names the folder of its head images.
    std::string accountMd5;
    QString alias;
    QString nickname;
    QString remark;
    std::string headImgUrl;
    QString shownName;
    /// The 40x40 rounded head image; null until loaded. An image, so that the scan thread may hold it.
    QImage headPixmap;
    /// Resolves the head-image file; set when the contact enters an account.
    std::shared_ptr<const BackupIndex> backupIndex;

private:
    enum class LocalHead { Held, None, Reading };

    /// The backup's head-picture file, when there is one that may be a picture.
    [[nodiscard]] std::optional<QByteArray> localHeadFile() const;
    /// Keeps a picture read from the backup's file; false when it is none.
    bool takeLocalHeadImage(const QImage &image);
    /// Tries the file in the backup without keeping the window's thread: a picture that takes long to read is read
    /// elsewhere, and the context, when there is one, is told once it is held or once its address has been tried.
    LocalHead localHeadImageSoon(AsyncDataCtx *context);
    /// Has a download on the context fill the picture, unless this contact is gone by then.
    void addHeadDownloadCallback(AsyncDataCtx *context);
    [[nodiscard]] QImage defaultPictureOf() const;

    bool m_localHeadLoaded = false;
    /// The file was read and is no picture: it is not read again.
    bool m_localHeadUnreadable = false;
    bool m_localHeadReading = false;
    bool m_headImageRequested = false;
    LivenessToken m_alive;

    static constexpr std::uint32_t mask(WxContactFlag flag) { return 1u << static_cast<int>(flag); }
};

/// The rounded default head picture.
[[nodiscard]] QPixmap defaultHeadImage();

/// A picture scaled to 40x40 with corners of radius 4, as every head picture is shown.
[[nodiscard]] QImage roundedHeadImage(const QImage &source);

/// Whether a user name is that of a chat room.
[[nodiscard]] bool isChatRoomName(const std::string &userName);
