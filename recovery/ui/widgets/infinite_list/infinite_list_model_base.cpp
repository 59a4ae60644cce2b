#include "recovery/ui/widgets/infinite_list/infinite_list_model_base.h"

#include "recovery/ui/widgets/infinite_list/infinite_list_contexts.h"
#include "recovery/ui/widgets/infinite_list/load_list_items_data.h"

#include <algorithm>

namespace {

constexpr int fewestBlocks = 2;

} // namespace

InfiniteListModelBase::InfiniteListModelBase()
{
    setParameters(defaultRowsPerBlock, defaultRowsPerPage, defaultMaxBlocks);
}

void InfiniteListModelBase::setParameters(int rowsPerBlock, int rowsPerPage, int maxBlocks)
{
    m_rowsPerBlock = rowsPerBlock;
    m_rowsPerPage = std::max(rowsPerPage, 1);
    m_pagesPerBlock = std::max(rowsPerBlock / m_rowsPerPage, 1);
    m_maxBlocks = std::max(maxBlocks, fewestBlocks);
}

void InfiniteListModelBase::adjustWindow(bool grow, bool front, int blockNo)
{
    const int pages = std::max(pagesInBlock(blockNo), 0);
    if (front)
        m_firstPage += grow ? -pages : pages;
    else
        m_lastPage += grow ? pages : -pages;
}

void InfiniteListModelBase::setStartPage(int blockNo)
{
    m_firstPage = (blockNo - 1) * m_pagesPerBlock;
    m_lastPage = m_firstPage - 1;
}

void InfiniteListModelBase::resetWindow()
{
    m_pageTotal = 0;
    m_firstPage = 0;
    m_lastPage = -1;
}

int InfiniteListModelBase::pagesInBlock(int blockNo) const
{
    return std::min(m_pagesPerBlock, m_pageTotal - (blockNo - 1) * m_pagesPerBlock);
}

void InfiniteListModelBase::nextBlockRange(ViewOpContextBase *op, int &first, int &last, int &step, int &count)
{
    if (op->isBackward()) {
        first = m_firstPage - 1;
        last = m_firstPage - m_pagesPerBlock;
        step = -1;
    } else {
        first = m_lastPage + 1;
        last = m_lastPage + std::min(m_pageTotal - first, m_pagesPerBlock);
        step = 1;
    }
    op->blockNo = first / m_pagesPerBlock + 1;
    count = (last - first) / step + 1;
    if (count >= 1 && first >= 0) {
        op->pending = count;
        return;
    }
    count = 0;
    op->pending = 1;
    deliver(newDelivery(op, first));
}

bool InfiniteListModelBase::abortIfStopped(ViewOpContextBase *op, int remaining)
{
    if (!op->loader->stopRequested())
        return false;
    if (remaining > 0) {
        op->pending -= remaining - 1;
        deliver(newDelivery(op, -1));
    }
    return true;
}

ModelRetContextBase *InfiniteListModelBase::newDelivery(ViewOpContextBase *op, int page)
{
    ModelRetContextBase *mctx = newRetContext();
    mctx->op = op;
    mctx->page = page;
    mctx->rowCount = 0;
    return mctx;
}

void InfiniteListModelBase::deliver(ModelRetContextBase *mctx)
{
    emit mctx->op->loader->LoadBlockFinished(mctx);
}
