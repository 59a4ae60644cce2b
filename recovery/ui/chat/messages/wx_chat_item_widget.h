#pragma once

#include "recovery/ui/chat/messages/paint_data_base.h"
#include "recovery/ui/chat/text/chat_message_text.h"
#include "recovery/ui/widgets/infinite_list/infinite_list_item_widget.h"

#include <QSize>

class ChatBubbleStyle;
class QByteArray;
struct AnimationFrames;
class QImage;
class QPainter;
class WxContact;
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
    [[nodiscard]] const PaintData_Base *record() const { return m_record; }
    /// The picture of an emoji or picture bubble to the clipboard, as the menu's action does it. A large picture gets
    /// there once it has been read off the window's thread.
    void copyPicture();

    /// The size a picture is shown at: no wider than a bubble's content, no higher than half the list.
    [[nodiscard]] QSize fitSize(QSize size) const;
    /// Waits until every large picture on its way has been read and handed to its row, or let go with its row.
    static void finishPictureReads();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSize layOutCentredText();
    void paintCentredText(QPainter &painter, const QRect &clip) const;
    void paintHeader(QPainter &painter) const;
    void paintText(QPainter &painter, const QRect &clip) const;
    void paintVideo(QPainter &painter) const;

private:
    void buildTime(const QString &text);
    void decodeMessage(const WxChatMsg &message, WxSession &session);
    void buildText();
    /// Text-like content: a bubble of a fixed or decoded text, or a centred system row.
    void buildPlaceholder();
    void buildUnknown();
    void buildMailReminder();
    void buildMassSend();
    void buildAppMessage();
    void buildSystem();
    void buildJsonSystem();
    void buildRevokeOrTemplate();
    /// The head picture and its place; a download that fills the picture later repaints the row.
    void fillBubbleHeader();
    void onHeadImageLoaded(PaintData_Base *record, const WxContact *contact, int generation);
    void buildPicture(const WxChatMsg &message, WxSession &session);
    void buildVideo(const WxChatMsg &message, WxSession &session);
    /// The record's picture from a file, or `fallback` where it cannot be read. A file that takes long to read
    /// shows `fallback` until it has been read on another thread.
    void loadPictureOf(const QString &path, const QPixmap &fallback);
    void buildEmoji(const WxChatMsg &message);
    /// Downloads the emoji of the message into the row's record.
    void fetchEmoji(const WxChatMsg &message);
    /// The emoji could not be had: an animation that let all its frames go gives way to the placeholder.
    void keepEmojiPlaceholder(PaintData_Emoji *record);
    void buildVoice(const WxChatMsg &message, WxSession &session);
    void buildRedPacket();
    void buildTransfer();
    /// The red packet's or transfer's picture, with its titles and amount drawn onto it.
    void drawMoneyPicture(bool redPacket);
    void onEmojiLoaded(PaintData_Emoji *record, const WxChatMsg &message, const AsyncDataCtx &download, int generation);
    /// `picture` is the downloaded picture, read already; an animation is decoded from the bytes.
    void setEmojiData(PaintData_Emoji *record, const WxChatMsg &message, const QByteArray &bytes,
                      const QImage &picture);
    /// Decodes the frames of an animation of `size` off the window's thread, then plays them in the bubble.
    void playAnimation(PaintData_Emoji *record, const WxChatMsg &message, const QByteArray &bytes, QSize size);
    void showAnimation(PaintData_Emoji *record, const WxChatMsg &message, const AnimationFrames &frames, QSize size);
    [[nodiscard]] QRect placeRect(QSize size, int top, int &height) const;
    [[nodiscard]] int bubbleTop() const;

    void copyText();
    void savePicture(const QString &source);
    void saveVideo();

    WxChatInfiniteList *m_list;
    const ChatBubbleStyle *m_style;
    BubbleKind m_kind = BubbleKind::None;
    PaintData_Base *m_record = nullptr;
    int m_listIndex = -1;
    QListWidgetItem *m_item = nullptr;
};
