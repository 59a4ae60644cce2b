#include "recovery/ui/chat/export/message_pages.h"

#include "recovery/wechat/records/wx_session.h"

#include <QCoreApplication>

namespace {

/// Keeps a conversation's remembered page while pages of another size are read.
class RememberedPage
{
public:
    explicit RememberedPage(WxMsgIndex &index)
        : m_index(index),
          m_filter(index.cachedFilter),
          m_pageSize(index.cachedPageSize),
          m_pageIndex(index.cachedPageIndex),
          m_pageCount(index.pageCount),
          m_page(std::move(index.page)),
          m_pageIncomplete(index.pageIncomplete)
    {
    }
    ~RememberedPage()
    {
        m_index.cachedFilter = m_filter;
        m_index.cachedPageSize = m_pageSize;
        m_index.cachedPageIndex = m_pageIndex;
        m_index.pageCount = m_pageCount;
        m_index.page = std::move(m_page);
        m_index.pageIncomplete = m_pageIncomplete;
    }
    RememberedPage(const RememberedPage &) = delete;
    RememberedPage &operator=(const RememberedPage &) = delete;

private:
    WxMsgIndex &m_index;
    int m_filter;
    int m_pageSize;
    int m_pageIndex;
    int m_pageCount;
    std::vector<WxChatMsg> m_page;
    bool m_pageIncomplete;
};

} // namespace

bool MessagePages::read(WxSession &session, int filter, const ReadPage &readPage, const BeforeQuery &beforeQuery)
{
    const int count = session.msgIndex.count(filter);
    if (count <= 0)
        return true;
    const RememberedPage remembered(session.msgIndex);
    const int pages = (count + pageSize - 1) / pageSize;
    bool complete = true;
    for (int pageIndex = 0; pageIndex < pages; ++pageIndex) {
        QCoreApplication::processEvents();
        if (beforeQuery)
            beforeQuery();
        const std::vector<WxChatMsg> *page = session.queryPage(filter, pageSize, pageIndex);
        if (!page) {
            complete = false;
            // The messages of a page that did read are kept all the same.
            if (!session.msgIndex.pageIncomplete)
                continue;
            page = &session.msgIndex.page;
        }
        if (!readPage(*page, pageIndex * pageSize))
            break;
    }
    return complete;
}

std::optional<std::vector<WxChatMsg>> fetchWholeTalk(WxSession *session)
{
    if (!session)
        return std::nullopt;
    std::vector<WxChatMsg> messages;
    const bool complete = MessagePages::read(*session, WxMsgAll, [&messages](const std::vector<WxChatMsg> &page, int) {
        messages.insert(messages.end(), page.begin(), page.end());
        return true;
    });
    if (!complete)
        return std::nullopt;
    return messages;
}
