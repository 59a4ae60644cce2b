#include "recovery/wechat/records/wx_contact.h"

#include "common/translate.h"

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
