#pragma once

#include "recovery/ui/search/records/i_wx_msg_record.h"
#include "recovery/ui/search/records/match_range.h"

#include <QPixmap>
#include <QRect>

#include <cstdint>
#include <string>

class ChatBubbleStyle;
class QLabel;
class QRegularExpression;
class WxSession;
struct WxChatMsg;

/// What every kind of matched message keeps: where the keyword matched, the message's facts, its sender, and the
/// geometry that the kinds share (date band, head picture, sender line, bubble, locate link).
class WxMsgRecord : public IWxMsgRecord
{
public:
    WxMsgRecord(const WxChatMsg &message, ChatBubbleStyle *style, WxSession *session, int indexInTalk);
    ~WxMsgRecord() override = default;
    WxMsgRecord(const WxMsgRecord &) = delete;
    WxMsgRecord &operator=(const WxMsgRecord &) = delete;

    QRect *rect() override { return &m_rect; }
    bool *widgetState() override { return &widgetsCreated; }
    int type() const override { return msgType; }
    QWidget **hostWidgetSlot() override { return &host; }

    /// The shown sender: only a message received in a chat room has one. Its user name comes from the ":\n" prefix.
    [[nodiscard]] static QString resolveSender(const WxChatMsg &message, WxSession &session);
    /// The message time as the records show it and the search matches it: the long format to the minute.
    [[nodiscard]] static QString dateText(std::int64_t createTime);
    [[nodiscard]] QString dateText() const { return dateText(createTime); }
    /// The raw content after the first ":\n", or all of it.
    [[nodiscard]] static std::string buildLine(const WxChatMsg &message);
    /// The head picture every record shows.
    [[nodiscard]] static const QPixmap &avatarPixmap();

    /// A message from the full-text index, or one marked deleted.
    [[nodiscard]] bool isDeletedRecord() const { return msgType == -1 || deleted; }
    /// The number that this record's locate link carries.
    [[nodiscard]] std::uint64_t linkId() const { return m_linkId; }
    /// The keyword expression of the list that shows the record; null outside one.
    [[nodiscard]] const QRegularExpression *hostKeyword() const;

    MatchRanges textRanges;
    MatchRanges dateRanges;
    MatchRanges senderRanges;
    ChatBubbleStyle *style;
    WxSession *session;
    QWidget *host = nullptr;
    bool showDateBand = true;
    bool showSenderLine = true;
    bool widgetsCreated = false;
    std::int16_t msgType;
    bool deleted;
    /// Received, not sent by the account's owner.
    bool incoming;
    std::int64_t createTime;
    int localId;
    /// The position of the message in the whole conversation.
    int indexInTalk;
    QString senderName;

protected:
    /// The height of the date band, when there is one.
    [[nodiscard]] int dateBandHeight() const;
    [[nodiscard]] QRect headerRect() const;
    [[nodiscard]] QRect avatarRect() const;
    [[nodiscard]] QRect senderRect() const;
    /// The bubble around a text, measured in the bubble font.
    [[nodiscard]] QRect bubbleRect(const QString &text) const;
    /// A bubble of that size, in its place beside the head picture.
    [[nodiscard]] QRect bubbleOfSize(QSize size) const;
    /// The locate link beside a bubble or picture.
    [[nodiscard]] QRect locateRect(const QRect &beside) const;
    /// The header band narrowed to the width of centred lines and lowered by `top`.
    [[nodiscard]] QRect centredRect(int top) const;
    /// Sets the record's rectangle, unless its width is already the host's: then it only moves.
    [[nodiscard]] bool moveIfMeasured(int top);

    void paintDate(QPainter *painter) const;
    void paintHeader(QPainter *painter) const;
    /// A new locate link on the host, connected to the host's slot.
    [[nodiscard]] QLabel *setupLocateLabel() const;
    [[nodiscard]] QColor textColour() const;
    [[nodiscard]] QColor bubbleColour() const;

    QRect m_rect;

private:
    std::uint64_t m_linkId;
};
