#pragma once

#include "recovery/ui/chat/messages/chat_bubble_style.h"
#include "recovery/ui/widgets/infinite_list/infinite_list_base.h"

#include <QPixmap>

#include <map>

class InfiniteListModelBase;
class WxChatModel;
class WxContact;
class WxSession;
struct AsyncDataCtx;

/// A chat list model's rows: for the message list, the pages of its conversation under its state filter. 0 without a
/// model.
[[nodiscard]] int chatListRowCount(const InfiniteListModelBase *model);

/// The messages of one conversation as chat bubbles, loaded 48 at a time as the user scrolls.
class WxChatInfiniteList : public InfiniteListBase
{
    Q_OBJECT

public:
    explicit WxChatInfiniteList(QWidget *parent = nullptr);
    ~WxChatInfiniteList() override;

    /// Shows a conversation under the state filter, at the page last shown of it, or at its end the first time.
    void loadSession(WxSession *session, int filter);
    /// Shows nothing and forgets the conversation and every head picture, before the account data goes. Downloads
    /// still under way then change nothing when they end.
    void releaseSession();

    /// Loads that page (from 1, clamped to the pages there are) unless it is the one shown.
    void gotoPage(int page);
    void reloadCurrentPage();
    /// Opens the page of a message and scrolls it near the top.
    void scrollToMessage(int messageIndex);
    /// Pages of 48 messages; 0 without a conversation.
    [[nodiscard]] int pageCount() const;

    /// A contact's picture in the list's cache; a context lets a download fill it in later.
    [[nodiscard]] const QPixmap *headImage(const WxContact *contact, AsyncDataCtx *context);
    [[nodiscard]] WxSession *session() const { return m_session; }
    /// Changes whenever the shown data may be freed; callbacks of older downloads then do nothing.
    [[nodiscard]] int generation() const { return m_generation; }

    void applyBackground();
    /// Keeps that many pixels at the bottom free of messages, for what floats over the list there.
    void keepBottomClear(int pixels);
    void setShowOriginal(bool show) { m_style.showOriginal = show; }
    [[nodiscard]] const ChatBubbleStyle &bubbleStyle() const { return m_style; }

public slots:
    void On_customContextMenuRequested(const QPoint &point);

protected:
    void resizeEvent(QResizeEvent *event) override;
    InfiniteListItemWidget *createItemWidget() override;

private:
    void loadPage(int page);
    [[nodiscard]] WxChatModel *chatModel() const;

    ChatBubbleStyle m_style;
    std::map<const WxContact *, QPixmap> m_heads;
    WxSession *m_session = nullptr;
    int m_generation = 0;
};
