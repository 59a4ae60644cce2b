#pragma once

// What a chat message shows, as text: its kind of row, its text, its sender. The chat view draws it and the chat
// search lists it; neither repeats these rules.

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

class WxContact;
class WxSession;
struct WxChatMsg;

/// The kinds of rows of a chat, by their stored codes.
enum class BubbleKind : int {
    None = 0,
    Text = 2,
    Time = 3,
    /// Centred grey text.
    System = 4,
    Picture = 5,
    Video = 6,
    Emoji = 7,
    Voice = 8,
    RedPacket = 9,
    Transfer = 10,
};

/// The message types that the rules tell apart.
enum WxMsgType : std::int32_t {
    WxMsgFromIndex = -1,
    WxMsgText = 1,
    WxMsgPicture = 3,
    WxMsgVoice = 34,
    WxMsgMail = 35,
    WxMsgCard = 42,
    WxMsgVideo = 43,
    WxMsgEmoji = 47,
    WxMsgLocation = 48,
    WxMsgApp = 49,
    WxMsgCall = 50,
    WxMsgShortVideo = 62,
    WxMsgJsonSystem = 64,
    WxMsgSystem = 10000,
    WxMsgRevoke = 10002,
    WxMsgMassSend = 20000,
};

/// Which rule of the message's type made its row: the chat view finishes each kind of content with a builder of its
/// own.
enum class ChatContent : int {
    /// The text as typed, or the raw text shown with its type.
    Text,
    /// A fixed bracketed text in place of the content.
    Placeholder,
    /// A fixed text that names a type not understood.
    Unknown,
    /// A system message without its markup tags.
    System,
    /// A system message of JSON.
    JsonSystem,
    /// A revoke notice or a filled template.
    RevokeOrTemplate,
    MassSend,
    MailReminder,
    /// A link, a file, a pat, a red packet, a transfer or a bill.
    AppMessage,
    /// A picture, a voice, a video or an emoji.
    Media,
};

/// One message as a row shows it, pictures aside.
struct ChatMessageText {
    BubbleKind kind = BubbleKind::Text;
    ChatContent content = ChatContent::Text;
    /// Received, not sent by the account's owner.
    bool incoming = false;
    /// A row of the full-text index: its direction and sender are not known.
    bool typeUnknown = false;
    bool shownDeleted = false;
    /// The text of text and system rows.
    QString text;
    /// Above received bubbles of chat rooms only.
    QString senderName;
    /// Whose head picture the bubble shows; null for the built-in one.
    const WxContact *headContact = nullptr;
    // Red packets and transfers.
    QString title;
    QString senderTitle;
    QString receiverTitle;
    /// A transfer's amount, without its currency sign.
    QString amount;
};

/// Decodes a message of the conversation. With `showOriginal`, every message is a text of its type code and raw text.
[[nodiscard]] ChatMessageText describeChatMessage(const WxChatMsg &message, WxSession &session,
                                                  bool showOriginal = false);

/// The position of the ":\n" that ends a chat-room message's sender, or -1. A user name holds no "<", so in a message
/// of XML a ":\n" after the first "<" belongs to the XML.
[[nodiscard]] int chatSenderSeparator(const WxChatMsg &message);

/// A member's name in a conversation: the member's, or the owner's, shown name; else the user name itself.
[[nodiscard]] QString memberDisplayName(WxSession &session, const std::string &userName);

/// A contact's shown name, which the contact remembers.
[[nodiscard]] QString shownName(const WxContact &contact);

/// Whether a message was received in a chat room, so that its content may begin with the sender's prefix.
[[nodiscard]] bool isRoomMessage(const WxChatMsg &message, const WxSession &session);
/// A text message as typed: a received chat-room message loses its sender prefix, every other keeps all its text.
[[nodiscard]] QString messageBodyText(const WxChatMsg &message, const WxSession &session);
/// A system message's text with its markup tags removed.
[[nodiscard]] QString withoutTags(const QString &text);
/// A revoke notice as "【text】 revoked content", or a template with its placeholders filled; nothing when the message
/// holds no readable XML.
[[nodiscard]] std::optional<QString> revokeOrTemplateText(const WxChatMsg &message);
/// The title of an app message (a link, a file, ...); empty when it has none or its XML cannot be read.
[[nodiscard]] QString appMessageTitle(const WxChatMsg &message);
/// The format of message times to the minute: the translated long format without its seconds.
[[nodiscard]] QString minuteTimeFormat();

/// An emoji's download address, with its XML entities decoded; empty when it has none.
[[nodiscard]] std::string emojiAddress(const WxChatMsg &message);
/// The size an animated emoji asks for; 0 for a side that is not a positive number.
[[nodiscard]] int emojiSide(const WxChatMsg &message, const char *attribute);
/// A voice message's length in whole seconds, rounded up, in decimal however many digits it takes; "0" when it is
/// missing, not a number or below zero.
[[nodiscard]] QString voiceSeconds(const WxChatMsg &message);
