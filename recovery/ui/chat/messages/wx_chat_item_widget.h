#pragma once

#include "recovery/ui/chat/text/chat_message_text.h"
#include "recovery/ui/widgets/infinite_list/infinite_list_item_widget.h"

#include <QSize>

class ChatBubbleRecord;
class ChatBubbleStyle;
class WxChatInfiniteList;
class WxSession;
struct AsyncDataCtx;
struct WxChatMsg;

/// One row of the chat message list, drawn by hand: a bubble beside a head picture, or a centred time or system row.
class WxChatItemWidget : public InfiniteListItemWidget
{
    Q_OBJECT

public:
    WxChatItemWidget(WxChatInfiniteList *list, const ChatBubbleStyle *style);
    ~WxChatItemWidget() override;

    /// `record` is a WxChatMsg: a message, or a time separator.
    void bindData(QListWidgetItem *item, const void *record) override;
    void resetData() override;

    /// Lays the row out for the style's current width.
    void relayout();
    void showContextMenu(const QPoint &globalPoint);

    [[nodiscard]] bool listIndex(int index) const { return m_listIndex == index; }
    [[nodiscard]] bool hasContent() const { return m_kind != BubbleKind::None; }
    [[nodiscard]] BubbleKind kind() const { return m_kind; }
    [[nodiscard]] const ChatBubbleRecord *record() const { return m_record; }

    /// The size a picture is shown at: no wider than a bubble's content, no higher than half the list.
    [[nodiscard]] QSize fitSize(QSize size) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void buildTime(const QString &text);
    void decodeMessage(const WxChatMsg &message, WxSession &session);
    void fillHead();
    void buildPicture(const WxChatMsg &message, WxSession &session);
    void buildVideo(const WxChatMsg &message, WxSession &session);
    void buildEmoji(const WxChatMsg &message);
    void buildVoice(const WxChatMsg &message, WxSession &session);
    void buildMoney(bool redPacket);
    void setEmojiData(ChatBubbleRecord *record, const WxChatMsg &message);
    [[nodiscard]] QRect placeRect(QSize size, int top, int &height) const;
    [[nodiscard]] int bubbleTop() const;

    void copyText();
    void copyPicture();
    void savePicture(const QString &source);
    void saveVideo();

    WxChatInfiniteList *m_list;
    const ChatBubbleStyle *m_style;
    BubbleKind m_kind = BubbleKind::None;
    ChatBubbleRecord *m_record = nullptr;
    int m_listIndex = -1;
    QListWidgetItem *m_item = nullptr;
};
