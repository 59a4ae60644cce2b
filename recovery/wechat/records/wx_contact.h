#pragma once

#include "recovery/wechat/records/wx_contact_flag.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <string>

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

private:
    static constexpr std::uint32_t mask(WxContactFlag flag) { return 1u << static_cast<int>(flag); }
};

/// Whether a user name is that of a chat room.
[[nodiscard]] bool isChatRoomName(const std::string &userName);
