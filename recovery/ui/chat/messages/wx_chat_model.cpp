#include "recovery/ui/chat/messages/wx_chat_model.h"

#include "recovery/ui/chat/text/chat_message_text.h"
#include "recovery/ui/widgets/infinite_list/infinite_list_item_widget.h"
#include "recovery/wechat/messages/wx_msg_index.h"

#include <QDateTime>

WxChatModel::WxChatModel() : m_timeFormat(minuteTimeFormat()) {}

void WxChatModel::setSession(WxMsgIndex *index, int filter)
{
    m_index = index;
    m_filter = filter;
    resetPaging();
}

void WxChatModel::resetPaging()
{
    resetWindow();
    if (m_index) {
        m_index->updatePageCount(m_filter, rowsPerPage());
        setPageTotal(std::max(m_index->pageCount, 0));
    }
    m_topTime = 0;
    m_bottomTime = 0;
}

int WxChatModel::rowCount() const
{
    return (pageTotal() + pagesPerBlock() - 1) / pagesPerBlock();
}

void WxChatModel::loadBlock(ViewOpContextBase *op)
{
    int first = 0, last = 0, step = 0, count = 0;
    nextBlockRange(op, first, last, step, count);
    for (int i = 0; i < count; ++i) {
        if (abortIfStopped(op, count - i))
            return;
        const int pageNo = first + i * step;
        auto *context = static_cast<ChatModelContext *>(newDelivery(op, pageNo));
        // A page of which some messages do not read shows the others; one that does not read at all is one empty
        // delivery, so that the operation still ends.
        if (m_index && (m_index->queryPage(m_filter, rowsPerPage(), pageNo) || m_index->pageIncomplete)) {
            std::vector<WxChatMsg> &page = m_index->page;
            const int messages = static_cast<int>(page.size());
            for (int n = 0; n < messages; ++n) {
                const int position = op->isBackward() ? messages - 1 - n : n;
                page[static_cast<size_t>(position)].viewWord = position + rowsPerPage() * pageNo;
                appendEntry(*context, op->isBackward(), page, position);
            }
        }
        context->rowCount = static_cast<int>(context->entries.size());
        deliver(context);
    }
}

void WxChatModel::appendSeparator(ChatModelContext &context, std::int64_t time) const
{
    WxChatMsg separator;
    separator.timeSeparator = true;
    separator.timeText = QDateTime::fromSecsSinceEpoch(time).toString(m_timeFormat);
    context.entries.push_back(std::move(separator));
}

void WxChatModel::appendEntry(ChatModelContext &context, bool backward, const std::vector<WxChatMsg> &page,
                              int position)
{
    const WxChatMsg &message = page[static_cast<size_t>(position)];
    const std::int64_t time = message.CreateTime;
    const bool conversationFirst = context.page == 0 && position == 0;
    if (backward) {
        if (m_topTime != 0) {
            if (m_topTime - time >= separatorGap)
                appendSeparator(context, m_topTime);
        } else {
            m_bottomTime = time;
        }
        m_topTime = time;
        context.entries.push_back(message);
        if (conversationFirst)
            appendSeparator(context, m_topTime);
        return;
    }
    if (m_bottomTime != 0) {
        if (time - m_bottomTime >= separatorGap)
            appendSeparator(context, time);
    } else {
        m_topTime = time;
        if (conversationFirst)
            appendSeparator(context, time);
    }
    m_bottomTime = time;
    context.entries.push_back(message);
}

void WxChatModel::bindItem(QListWidgetItem *item, InfiniteListItemWidget *widget, int index, ModelRetContextBase *mctx)
{
    widget->bindData(item, &static_cast<ChatModelContext *>(mctx)->entries.at(static_cast<size_t>(index)));
}
