#include "recovery/ui/chat/text/chat_message_text.h"

#include "common/translate.h"
#include "recovery/ui/chat/text/chat_xml.h"
#include "recovery/ui/chat/text/sys_template.h"
#include "recovery/wechat/records/wx_account.h"
#include "recovery/wechat/records/wx_chat_msg.h"
#include "recovery/wechat/records/wx_contact.h"
#include "recovery/wechat/records/wx_session.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>
#include <utility>

namespace {

/// Types shown as a fixed text.
constexpr std::array<std::pair<std::int32_t, const char *>, 4> fixedTexts{{
    {WxMsgCard, T_NOOP("【个人名片】")},
    {WxMsgLocation, T_NOOP("【位置】")},
    {WxMsgCall, T_NOOP("【视频/语音通话】")},
    {WxMsgShortVideo, T_NOOP("【小视频】")},
}};

constexpr std::array<std::pair<std::int32_t, BubbleKind>, 4> mediaKinds{{
    {WxMsgPicture, BubbleKind::Picture},
    {WxMsgVoice, BubbleKind::Voice},
    {WxMsgVideo, BubbleKind::Video},
    {WxMsgEmoji, BubbleKind::Emoji},
}};

/// The seconds that the long time format ends with: " :ss".
constexpr int secondsPartLength = 3;

constexpr const char *redPacketPicture = "hongbao/1800/hb.png";
constexpr const char *transferAppType = "2000";
constexpr const char *billAppType = "2001";

bool isChatRoom(const WxSession &session)
{
    return session.contact.has(WxContactFlag::ChatRoom);
}

QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

/// The raw text after the sender prefix, decoded.
QString contentOf(const WxChatMsg &message)
{
    return fromUtf8(message.contentWithoutSender(chatSenderSeparator(message)));
}

/// The sender of a received message that has no prefix, read from its XML; empty when there is none.
std::string senderIdFromXml(const WxChatMsg &message)
{
    QDomDocument document;
    if (!parseChatXml(contentOf(message), document))
        return {};
    const QDomElement root = document.documentElement();
    if (message.Type == WxMsgVideo)
        return findDomElement(root, QStringLiteral("videomsg")).attribute(QStringLiteral("fromusername")).toStdString();
    if (message.Type == WxMsgApp)
        return findDomElement(root, QStringLiteral("fromusername")).text().toStdString();
    return {};
}

/// Fills direction, sender name and head picture of a bubble; returns the content without the sender prefix.
QString fillSender(ChatMessageText &row, const WxChatMsg &message, WxSession &session, bool readXml)
{
    const int separator = chatSenderSeparator(message);
    std::string senderId = message.senderUserName(separator);
    if (row.incoming && !hasSenderPrefix(separator) && readXml)
        senderId = senderIdFromXml(message);

    const WxContact *contact = nullptr;
    if (!row.typeUnknown)
        contact = row.incoming ? session.senderContact(senderId) : (session.owner ? &session.owner->self : nullptr);
    row.headContact = contact;

    const bool roomMessage = row.incoming && isChatRoom(session);
    if (roomMessage && !row.typeUnknown)
        row.senderName = contact ? shownName(*contact) : senderId.empty() ? T("未找到ID") : fromUtf8(senderId);
    return roomMessage && hasSenderPrefix(separator) ? fromUtf8(message.contentWithoutSender(separator))
                                                     : fromUtf8(message.Message);
}

void describeText(ChatMessageText &row, const WxChatMsg &message, WxSession &session)
{
    row.kind = BubbleKind::Text;
    row.text = fillSender(row, message, session, false);
}

/// A fixed text in place of the message's content, under the message's sender.
void describeFixed(ChatMessageText &row, const WxChatMsg &message, WxSession &session, QString text,
                   bool senderFromXml = false)
{
    row.kind = BubbleKind::Text;
    fillSender(row, message, session, senderFromXml);
    row.text = std::move(text);
}

void describeTagged(ChatMessageText &row, const QString &text)
{
    row.kind = BubbleKind::System;
    row.text = withoutTags(text);
}

void describeJsonSystem(ChatMessageText &row, const WxChatMsg &message)
{
    row.kind = BubbleKind::System;
    const size_t brace = message.Message.find('{');
    if (brace == std::string::npos)
        return;
    const QJsonDocument json = QJsonDocument::fromJson(QByteArray::fromStdString(message.Message.substr(brace)));
    row.text = json.object().value(QStringLiteral("msgContent")).toString();
}

void describeRevokeOrTemplate(ChatMessageText &row, const WxChatMsg &message)
{
    std::optional<QString> text = revokeOrTemplateText(message);
    if (!text) {
        describeTagged(row, fromUtf8(message.Message));
        return;
    }
    row.kind = BubbleKind::System;
    row.text = std::move(*text);
}

/// Mail reminders and mass-send messages: their subject when they have one.
void describeTitled(ChatMessageText &row, const WxChatMsg &message, WxSession &session, const char *fallback,
                    const char *tag)
{
    QString text = T(fallback);
    QDomDocument document;
    if (parseChatXml(fromUtf8(message.Message), document)) {
        if (const QString subject = chatXmlText(document, tag); !subject.isEmpty())
            text = QStringLiteral("【") + subject + QStringLiteral("】");
    }
    describeFixed(row, message, session, text);
}

void describeAppMessage(ChatMessageText &row, const WxChatMsg &message, WxSession &session)
{
    QDomDocument document;
    if (!parseChatXml(contentOf(message), document)) {
        describeFixed(row, message, session, T("【链接】"));
        return;
    }
    const QDomElement root = document.documentElement();
    if (!findDomElement(root, QStringLiteral("patMsg")).isNull()) {
        const QDomElement pat = findDomElement(root, QStringLiteral("templete"));
        if (!pat.isNull()) {
            row.kind = BubbleKind::System;
            row.text = substituteBracePlaceholders(
                pat.text(), [&](const QString &name) { return memberDisplayName(session, name.toStdString()); });
            return;
        }
    }
    const QString appType = chatXmlText(document, "type");
    const auto titles = [&] {
        row.title = chatXmlText(document, "title");
        row.senderTitle = chatXmlText(document, "sendertitle");
        row.receiverTitle = chatXmlText(document, "receivertitle");
    };
    if (appType == QLatin1String(transferAppType)) {
        titles();
        row.amount = chatXmlText(document, "feedesc").mid(1);
        row.kind = BubbleKind::Transfer;
        fillSender(row, message, session, true);
        return;
    }
    QString text = T("【链接】");
    if (appType == QLatin1String(billAppType)) {
        if (chatXmlText(document, "thumburl").contains(QLatin1String(redPacketPicture))) {
            titles();
            row.kind = BubbleKind::RedPacket;
            fillSender(row, message, session, true);
            return;
        }
        text = T("【活动账单】");
    } else if (const QString title = chatXmlText(document, "title"); !title.isEmpty()) {
        text = QStringLiteral("【") + title + QStringLiteral("】");
    }
    describeFixed(row, message, session, text, true);
}

void describeUnknown(ChatMessageText &row, const WxChatMsg &message, WxSession &session)
{
    row.content = ChatContent::Unknown;
    describeFixed(row, message, session,
                  T("【未识别的消息格式%1，后继版本将提供支持】").arg(QStringLiteral("(%1)").arg(message.Type)));
}

void describeOriginal(ChatMessageText &row, const WxChatMsg &message, WxSession &session)
{
    WxChatMsg copy = message;
    const int separator = chatSenderSeparator(message);
    copy.Message = message.senderPrefix(separator) + "[TYPE=" + std::to_string(message.Type) + "]\n" +
                   message.contentWithoutSender(separator);
    describeText(row, copy, session);
}

} // namespace

int chatSenderSeparator(const WxChatMsg &message)
{
    const int separator = message.findSenderSeparator();
    if (!hasSenderPrefix(separator))
        return -1;
    const size_t tag = message.Message.find('<');
    return tag != std::string::npos && tag < static_cast<size_t>(separator) ? -1 : separator;
}

bool isRoomMessage(const WxChatMsg &message, const WxSession &session)
{
    return message.Des != 0 && isChatRoom(session);
}

QString messageBodyText(const WxChatMsg &message, const WxSession &session)
{
    const int separator = chatSenderSeparator(message);
    return isRoomMessage(message, session) && hasSenderPrefix(separator) ? contentOf(message)
                                                                         : fromUtf8(message.Message);
}

QString withoutTags(const QString &text)
{
    static const QRegularExpression tag(QStringLiteral("<[^<>]*>"));
    return QString(text).remove(tag);
}

std::optional<QString> revokeOrTemplateText(const WxChatMsg &message)
{
    const QString whole = fromUtf8(message.Message);
    const int open = whole.indexOf(u'<');
    QDomDocument document;
    if (!parseChatXml(open < 0 ? whole : whole.mid(open), document))
        return std::nullopt;
    const QDomElement root = document.documentElement();
    const QDomElement revoke = findDomElement(root, QStringLiteral("editrevokecontent"));
    if (revoke.isNull())
        return substituteSysTemplate(root);
    return QStringLiteral("【") + findDomElement(revoke, QStringLiteral("text")).text() + QStringLiteral("】 ") +
           findDomElement(revoke, QStringLiteral("revokecontent")).text();
}

QString appMessageTitle(const WxChatMsg &message)
{
    QDomDocument document;
    return parseChatXml(contentOf(message), document) ? chatXmlText(document, "title") : QString();
}

QString minuteTimeFormat()
{
    return T("yyyy年MM月dd日 hh:mm:ss").chopped(secondsPartLength);
}

QString shownName(const WxContact &contact)
{
    // The shown name is computed once and remembered in the contact, which is the only change made here.
    return const_cast<WxContact &>(contact).displayName();
}

QString memberDisplayName(WxSession &session, const std::string &userName)
{
    const WxContact *contact = session.senderContact(userName);
    if (!contact && session.owner && userName == session.owner->self.userName)
        contact = &session.owner->self;
    return contact ? shownName(*contact) : fromUtf8(userName);
}

ChatMessageText describeChatMessage(const WxChatMsg &message, WxSession &session, bool showOriginal)
{
    ChatMessageText row;
    row.typeUnknown = message.Type == WxMsgFromIndex;
    row.shownDeleted = row.typeUnknown || message.deleted;
    row.incoming = message.Des != 0;
    if (showOriginal) {
        describeOriginal(row, message, session);
        return row;
    }
    for (const auto &[type, kind] : mediaKinds) {
        if (message.Type == type) {
            row.kind = kind;
            row.content = ChatContent::Media;
            fillSender(row, message, session, true);
            return row;
        }
    }
    for (const auto &[type, text] : fixedTexts) {
        if (message.Type == type) {
            row.content = ChatContent::Placeholder;
            describeFixed(row, message, session, T(text));
            return row;
        }
    }
    switch (message.Type) {
    case WxMsgText:
    case WxMsgFromIndex: describeText(row, message, session); break;
    case WxMsgMail:
        row.content = ChatContent::MailReminder;
        describeTitled(row, message, session, T_NOOP("【QQ邮箱提醒消息】"), "subject");
        break;
    case WxMsgMassSend:
        row.content = ChatContent::MassSend;
        describeTitled(row, message, session, T_NOOP("【群发助手消息】"), "masssendmsg");
        break;
    case WxMsgApp:
        row.content = ChatContent::AppMessage;
        describeAppMessage(row, message, session);
        break;
    case WxMsgJsonSystem:
        row.content = ChatContent::JsonSystem;
        describeJsonSystem(row, message);
        break;
    case WxMsgSystem:
        row.content = ChatContent::System;
        describeTagged(row, fromUtf8(message.Message));
        break;
    case WxMsgRevoke:
        row.content = ChatContent::RevokeOrTemplate;
        describeRevokeOrTemplate(row, message);
        break;
    default: describeUnknown(row, message, session); break;
    }
    return row;
}

std::string emojiAddress(const WxChatMsg &message)
{
    std::string address = xmlAttributeValue(message.Message, "cdnurl");
    if (address.empty())
        address = xmlAttributeValue(message.Message, "thumburl");
    return decodeXmlEntities(address);
}

int emojiSide(const WxChatMsg &message, const char *attribute)
{
    const std::string value = xmlAttributeValue(message.Message, attribute);
    int side = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), side);
    return error == std::errc() && end == value.data() + value.size() && side > 0 ? side : 0;
}

QString voiceSeconds(const WxChatMsg &message)
{
    static constexpr std::string_view attribute = "voicelength=\"";
    const size_t start = message.Message.find(attribute);
    if (start == std::string::npos)
        return QStringLiteral("0");
    const size_t end = message.Message.find('"', start + attribute.size());
    const QString value =
        fromUtf8(message.Message.substr(start + attribute.size(),
                                        end == std::string::npos ? std::string::npos : end - start - attribute.size()))
            .trimmed();
    bool parsed = false;
    const double milliseconds = value.toDouble(&parsed);
    if (!parsed || !std::isfinite(milliseconds) || milliseconds <= 0)
        return QStringLiteral("0");
    // A length past what a number of the machine holds is counted from its digits, exactly.
    static const QRegularExpression decimal(QStringLiteral(R"(^\+?(\d*)(?:\.(\d*))?(?:[eE]([+-]?\d{1,6}))?$)"));
    const QRegularExpressionMatch parts = decimal.match(value);
    if (!parts.hasMatch())
        return QString::number(std::ceil(milliseconds / 1000), 'f', 0);
    QString digits = parts.captured(1) + parts.captured(2);
    // The digits stand for 0.digits x 10^point; a finite positive value has a digit other than 0 and a point of
    // at most a few hundred.
    int point = parts.captured(1).size() + parts.captured(3).toInt();
    const int leadingZeros = digits.indexOf(QRegularExpression(QStringLiteral("[1-9]")));
    digits.remove(0, leadingZeros);
    point -= leadingZeros;
    const int whole = point - 3;
    if (whole <= 0)
        return QStringLiteral("1");
    QString seconds = digits.left(whole).leftJustified(whole, u'0');
    if (digits.mid(whole).contains(QRegularExpression(QStringLiteral("[1-9]")))) {
        int at = seconds.size() - 1;
        while (at >= 0 && seconds.at(at) == u'9')
            seconds[at--] = u'0';
        if (at < 0)
            seconds.prepend(u'1');
        else
            seconds[at] = QChar(seconds.at(at).unicode() + 1);
    }
    return seconds;
}
