#include "recovery/wechat/records/wx_session.h"

#include "common/texts.h"
#include "common/translate.h"
#include "recovery/backup/digests.h"
#include "recovery/wechat/records/wx_account.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr std::uint8_t nicknameTag = 0x0A;
constexpr std::uint8_t aliasTag = 0x12;
constexpr std::uint8_t remarkTag = 0x1A;
constexpr std::uint8_t addressLengthTag = 0x12;
constexpr size_t leastHeadImageBlob = 9;
constexpr std::int32_t friendTypeBit = 0x1;

} // namespace

const WxContact *WxSession::senderContact(const std::string &senderUserName) const
{
    if (!contact.has(WxContactFlag::ChatRoom))
        return &contact;
    const auto found = owner->sessions.find(senderUserName);
    return found == owner->sessions.end() ? nullptr : &found->second.contact;
}

const std::vector<WxChatMsg> *WxSession::queryPage(int filter, int pageSize, int pageIndex)
{
    return msgIndex.queryPage(filter, pageSize, pageIndex) ? &msgIndex.page : nullptr;
}

void WxSession::computeMd5()
{
    contact.md5 = Md5(contact.userName).hexDigest();
}

void WxSession::setOfficialFlag(std::int32_t certification)
{
    const std::string &name = contact.userName;
    if (certification != 0 || name == "newsapp" || name.starts_with("gh_"))
        contact.set(WxContactFlag::Official);
    else
        contact.clear(WxContactFlag::Official);
}

void WxSession::classify()
{
    const bool group = contact.has(WxContactFlag::ChatRoom) || contact.has(WxContactFlag::Official);
    if ((contact.type & friendTypeBit) && !group) {
        contact.set(WxContactFlag::Friend);
        return;
    }
    if (contact.userName == "filehelper" || contact.userName == "masssendapp") {
        contact.set(WxContactFlag::Friend);
    } else if (group) {
        return;
    } else if (msgIndex.count(WxMsgAll) != 0) {
        contact.set(WxContactFlag::Friend);
        contact.set(WxContactFlag::Deleted);
    } else {
        contact.set(WxContactFlag::SilentStranger);
    }
}

void WxSession::markHasRecord(bool deleted)
{
    const bool wasDeleted = contact.has(WxContactFlag::Deleted);
    if (deleted)
        contact.set(WxContactFlag::Deleted);
    contact.set(WxContactFlag::FromRecord);
    classify();
    if (!contact.has(WxContactFlag::ChatRoom) && !contact.has(WxContactFlag::Official))
        contact.set(WxContactFlag::Friend);
    contact.clear(WxContactFlag::SilentStranger);
    // Messages already listed as live now count as deleted, as they would have had the flag been known.
    if (!wasDeleted && contact.has(WxContactFlag::Deleted))
        msgIndex.markContactDeleted();
}

void WxSession::parseRemarkBlob(const std::string &quotedBlob)
{
    std::string_view hex = quotedBlob;
    if (hex.starts_with("x'") && hex.size() >= 3)
        hex = hex.substr(2, hex.size() - 3);
    // Decoding stops at the first character that is no hex digit.
    const size_t digits = static_cast<size_t>(
        std::ranges::find_if_not(hex, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }) -
        hex.begin());
    if (hex.size() % 2 != 0)
        return;
    const std::string bytes = hexToBytes(hex.substr(0, digits - digits % 2)).value_or(std::string());

    size_t position = 0;
    while (position < bytes.size()) {
        const auto tag = static_cast<std::uint8_t>(bytes[position]);
        const size_t length = position + 1 < bytes.size() ? static_cast<std::uint8_t>(bytes[position + 1]) : 0;
        position += 2;
        if (position > bytes.size())
            break;
        const QString value = QString::fromStdString(bytes.substr(position, length));
        if (tag == nicknameTag)
            contact.nickname = value;
        else if (tag == aliasTag)
            contact.alias = value;
        else if (tag == remarkTag)
            contact.remark = value;
        position += length;
    }
}

bool WxSession::initFromContactRow(WxAccount &account, const WxFriendRow &row)
{
    owner = &account;
    contact.userName = row.userName;
    contact.type = row.type;
    computeMd5();
    contact.setChatRoomFlag();
    setOfficialFlag(row.certificationFlag);
    if (contact.userName == "brandsessionholder")
        return false;
    classify();
    parseRemarkBlob(row.remarkHex);

    const std::string &blob = row.headImageBlob;
    if (blob.size() >= leastHeadImageBlob) {
        size_t start = blob.find("http:");
        if (start == std::string::npos)
            start = blob.find("https:");
        if (start != std::string::npos && start > 0) {
            // The address's length is the byte after the first 0x12 before it.
            const size_t searchEnd = start >= 2 ? start - 1 : 1;
            const size_t tag = blob.find(static_cast<char>(addressLengthTag));
            if (tag != std::string::npos && tag < searchEnd) {
                const size_t length = static_cast<std::uint8_t>(blob[tag + 1]);
                if (length != 0 && start + length <= blob.size())
                    contact.headImgUrl = blob.substr(start, length);
            }
        }
    }
    return true;
}

void WxSession::initDeletedContact(WxAccount &account, const std::string &userName, std::int32_t &counter)
{
    owner = &account;
    contact.type = 0;
    contact.userName = userName;
    contact.alias = QString::fromStdString(userName);
    // Stored in the language of the data, not translated.
    contact.nickname = QStringLiteral("已删除联系人") + QString::number(counter++);
    computeMd5();
    contact.set(WxContactFlag::Deleted);
    contact.set(WxContactFlag::DeletedContact);
}

void WxSession::initUnknownContact(WxAccount &account, std::int32_t &counter)
{
    owner = &account;
    contact.type = 0;
    // A made-up name is never one that a conversation of the account already has.
    std::int32_t number = counter++;
    while (account.sessions.contains("wxid_unknown" + std::to_string(number)))
        number = counter++;
    contact.userName = "wxid_unknown" + std::to_string(number);
    contact.alias = QString::fromStdString(contact.userName);
    contact.nickname = T("未知联系人") + QString::number(number);
    computeMd5();
    contact.set(WxContactFlag::Unknown);
    contact.set(WxContactFlag::Deleted);
}
