#include "recovery/ui/chat/messages/wx_chat_infinite_list.h"

#include "recovery/ui/chat/messages/wx_chat_item_widget.h"
#include "recovery/ui/chat/messages/wx_chat_model.h"
#include "recovery/wechat/images/async_data_ctx.h"
#include "recovery/wechat/records/wx_contact.h"
#include "recovery/wechat/records/wx_session.h"
#include "uikit/styles.h"

#include <QPointer>
#include <QResizeEvent>

#include <algorithm>
#include <climits>

namespace {

constexpr int initialWidth = 200;

} // namespace

WxChatInfiniteList::WxChatInfiniteList(QWidget *parent) : InfiniteListBase(parent)
{
    m_style.init();
    m_style.setWidth(initialWidth);
}

WxChatInfiniteList::~WxChatInfiniteList()
{
    clear();
}

WxChatModel *WxChatInfiniteList::chatModel() const
{
    return static_cast<WxChatModel *>(model());
}

void WxChatInfiniteList::loadSession(WxSession *session, int filter)
{
    waitForLoaders();
    const int remembered = session->msgIndex.cachedPageIndex;
    const int pagesPerBlock = InfiniteListModelBase::defaultRowsPerBlock / InfiniteListModelBase::defaultRowsPerPage;
    auto model = std::make_unique<WxChatModel>();
    model->setSession(&session->msgIndex, filter);
    const int pages = model->rowCount();
    const int page = remembered == INT_MAX ? pages : remembered / pagesPerBlock + 1;
    installModel(std::move(model));
    m_session = session;
    if (const int shown = std::min(page, pages); shown > 0)
        showFromBlock(shown);
    if (remembered == INT_MAX)
        scrollToBottom();
}

void WxChatInfiniteList::releaseSession()
{
    waitForLoaders();
    reset();
    ++m_generation;
    m_heads.clear();
    m_session = nullptr;
    if (WxChatModel *current = chatModel())
        current->setSession(nullptr, 1);
}

int chatListRowCount(const InfiniteListModelBase *model)
{
    return model ? model->rowCount() : 0;
}

int WxChatInfiniteList::pageCount() const
{
    return m_session ? chatListRowCount(chatModel()) : 0;
}

void WxChatInfiniteList::loadPage(int page)
{
    WxChatModel *current = chatModel();
    if (!current || !m_session)
        return;
    waitForLoaders();
    reset();
    current->resetPaging();
    const int pages = current->rowCount();
    if (pages > 0)
        showFromBlock(std::clamp(page, 1, pages));
}

void WxChatInfiniteList::gotoPage(int page)
{
    waitForLoaders();
    if (page != currentPage())
        loadPage(page);
}

void WxChatInfiniteList::reloadCurrentPage()
{
    waitForLoaders();
    loadPage(std::max(currentPage(), 1));
}

void WxChatInfiniteList::scrollToMessage(int messageIndex)
{
    gotoPage(messageIndex / InfiniteListModelBase::defaultRowsPerBlock + 1);
    waitForLoaders();
    for (int row = 0; row < count(); ++row) {
        auto *widget = dynamic_cast<WxChatItemWidget *>(itemWidget(item(row)));
        if (widget && widget->listIndex(messageIndex)) {
            scrollToItem(true, item(row));
            return;
        }
    }
}

const QPixmap *WxChatInfiniteList::headImage(const WxContact *contact, AsyncDataCtx *context)
{
    const auto found = m_heads.find(contact);
    if (found != m_heads.end())
        return &found->second;
    QPixmap &entry = m_heads[contact];
    if (!contact) {
        entry = m_style.defaultHeadPicture;
        return &entry;
    }
    if (context) {
        AsyncDataCtx::addCallback(
            context, [list = QPointer<WxChatInfiniteList>(this), contact, generation = m_generation](AsyncDataCtx *) {
                if (list && list->m_generation == generation)
                    list->m_heads[contact] = const_cast<WxContact *>(contact)->headImageAsync(nullptr);
            });
    }
    // Asking for the picture is what starts its download; the contact keeps the result.
    entry = const_cast<WxContact *>(contact)->headImageAsync(context);
    return &entry;
}

void WxChatInfiniteList::applyBackground()
{
    appendStyleSheet(this, QStringLiteral(" #listWxMsg{background-color:%1} ").arg(m_style.backgroundColour.name()));
}

void WxChatInfiniteList::keepBottomClear(int pixels)
{
    setViewportMargins(0, 0, 0, std::max(pixels, 0));
}

void WxChatInfiniteList::On_customContextMenuRequested(const QPoint &point)
{
    QListWidgetItem *row = itemAt(point);
    if (auto *widget = row ? dynamic_cast<WxChatItemWidget *>(itemWidget(row)) : nullptr)
        widget->showContextMenu(viewport()->mapToGlobal(point));
}

void WxChatInfiniteList::resizeEvent(QResizeEvent *event)
{
    m_style.setWidth(event->size().width());
    for (int row = 0; row < count(); ++row) {
        auto *widget = dynamic_cast<WxChatItemWidget *>(itemWidget(item(row)));
        if (widget && widget->hasContent())
            widget->relayout();
    }
    InfiniteListBase::resizeEvent(event);
}

InfiniteListItemWidget *WxChatInfiniteList::createItemWidget()
{
    return new WxChatItemWidget(this, &m_style);
}
