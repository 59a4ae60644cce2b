// The XML and the sender prefixes that chat messages carry, decoded as a chat row shows them. The first byte picks the
// message type, the second the conversation and direction; the rest is the message's text.

#include "recovery/ui/chat/text/chat_message_text.h"
#include "recovery/ui/chat/text/chat_xml.h"
#include "recovery/wechat/records/wx_account.h"
#include "recovery/wechat/records/wx_chat_msg.h"

#include <array>
#include <string>
#include <utility>

namespace {

constexpr std::array messageTypes = {
    WxMsgFromIndex, WxMsgText, WxMsgPicture, WxMsgVoice,      WxMsgMail,       WxMsgCard,   WxMsgVideo,  WxMsgEmoji,
    WxMsgLocation,  WxMsgApp,  WxMsgCall,    WxMsgShortVideo, WxMsgJsonSystem, WxMsgSystem, WxMsgRevoke, WxMsgMassSend,
};

constexpr const char *roomName = "1@chatroom";
constexpr const char *peerName = "wxid_alice";

// An owner with a chat room that has a member, and a one-to-one chat with that member.
struct Conversations {
    WxAccount account{"wxid_owner", nullptr};
    WxSession *room = nullptr;
    WxSession *peer = nullptr;

    Conversations()
    {
        account.self.nickname = QStringLiteral("Me");
        for (const auto &[userName, nickname] : {std::pair{roomName, "Hiking"}, std::pair{peerName, "Alice"}}) {
            WxSession &session = account.sessions[userName];
            session.owner = &account;
            session.contact.userName = userName;
            session.contact.nickname = QString::fromUtf8(nickname);
        }
        room = &account.sessions[roomName];
        room->contact.set(WxContactFlag::ChatRoom);
        peer = &account.sessions[peerName];
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static Conversations conversations;
    if (size < 2)
        return 0;
    WxChatMsg message;
    message.Type = messageTypes[data[0] % messageTypes.size()];
    message.Des = data[1] & 1;
    message.Message.assign(reinterpret_cast<const char *>(data) + 2, size - 2);
    WxSession &session = (data[1] & 2) ? *conversations.room : *conversations.peer;

    (void)describeChatMessage(message, session);
    (void)emojiAddress(message);
    (void)emojiSide(message, "width");
    (void)voiceSeconds(message);
    QDomDocument document;
    if (parseChatXml(QString::fromStdString(message.Message), document))
        (void)chatXmlText(document, "title");
    (void)decodeXmlEntities(message.Message);
    return 0;
}
