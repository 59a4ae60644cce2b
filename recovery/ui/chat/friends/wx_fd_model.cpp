#include "recovery/ui/chat/friends/wx_fd_model.h"

#include "recovery/ui/chat/browse/chat_sort.h"
#include "recovery/ui/chat/friends/wx_fd_item_widget.h"
#include "recovery/wechat/records/wx_session.h"

#include <algorithm>

WxFdModel::WxFdModel(std::vector<WxSession *> sessions, int stateFilter, CheckStateCallback callback)
    : m_sessions(std::move(sessions)), m_callback(std::move(callback))
{
    m_filter.state = stateFilter;
    setPageTotal((sessionCount() + rowsPerPage() - 1) / rowsPerPage());
}

void WxFdModel::setFilter(WxAccount *account, int typeBit, int stateFilter, int sortKey, bool showEmpty,
                          bool checkBoxesVisible)
{
    m_account = account;
    m_filter = {typeBit, stateFilter, sortKey, showEmpty};
    m_checkBoxesVisible = checkBoxesVisible;
    rebuild();
    setPageTotal((sessionCount() + rowsPerPage() - 1) / rowsPerPage());
}

void WxFdModel::rebuild()
{
    m_sessions = listedSessions(m_account, m_filter);
}

bool WxFdModel::lessThan(WxSession *a, WxSession *b) const
{
    return chatSortsBefore(a, a->msgIndex.count(m_filter.state), b, b->msgIndex.count(m_filter.state),
                           static_cast<ChatSort>(m_filter.sort), m_filter.state);
}

Qt::CheckState WxFdModel::checkBoxState(int state)
{
    constexpr int none = 0;
    constexpr int all = 2;
    if (state == none)
        return Qt::Unchecked;
    return state == all ? Qt::Checked : Qt::PartiallyChecked;
}

int WxFdModel::rowCount() const
{
    return (sessionCount() + rowsPerBlock() - 1) / rowsPerBlock();
}

void WxFdModel::loadBlock(ViewOpContextBase *op)
{
    int first = 0, last = 0, step = 0, count = 0;
    nextBlockRange(op, first, last, step, count);
    for (int i = 0; i < count; ++i) {
        if (abortIfStopped(op, count - i))
            return;
        auto *context = static_cast<FdModelContext *>(newDelivery(op, first + i * step));
        const int start = context->page * rowsPerPage();
        const int end = std::min(start + rowsPerPage(), sessionCount());
        for (int n = start; n < end; ++n)
            context->sessions.push_back(m_sessions[static_cast<size_t>(op->isBackward() ? end - 1 - (n - start) : n)]);
        context->rowCount = static_cast<int>(context->sessions.size());
        deliver(context);
    }
}

void WxFdModel::bindItem(QListWidgetItem *item, InfiniteListItemWidget *widget, int index, ModelRetContextBase *mctx)
{
    fillItemWidget(item, static_cast<WxFdItemWidget &>(*widget),
                   static_cast<FdModelContext *>(mctx)->sessions.at(static_cast<size_t>(index)));
}

void WxFdModel::fillItemWidget(QListWidgetItem *item, WxFdItemWidget &row, WxSession *session) const
{
    row.setModel(this);
    row.setCheckCallback([this] { emitCheckState(); });
    row.bindData(item, session);
}

int WxFdModel::pageOfSession(const WxSession *session) const
{
    const auto found = std::find(m_sessions.begin(), m_sessions.end(), session);
    return found == m_sessions.end() ? 1 : static_cast<int>(found - m_sessions.begin()) / rowsPerBlock() + 1;
}

void WxFdModel::emitCheckState() const
{
    const int checked = static_cast<int>(
        std::count_if(m_sessions.begin(), m_sessions.end(), [](const WxSession *session) { return session->checked; }));
    const int state = checked == 0 ? 0 : checked == sessionCount() ? 2 : 1;
    if (m_callback)
        m_callback(checked, state);
}

void WxFdModel::setAllChecked(bool checked)
{
    for (WxSession *session : m_sessions)
        session->checked = checked;
}
