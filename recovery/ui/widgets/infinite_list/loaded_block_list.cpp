#include "recovery/ui/widgets/infinite_list/loaded_block_list.h"

#include "recovery/ui/widgets/infinite_list/infinite_list_model_base.h"

#include <QListWidget>

#include <ranges>

int LoadedBlockList::firstRowWhenEmpty(int blockNo) const
{
    return 2 * m_model->rowsPerBlock() * blockNo;
}

void LoadedBlockList::appendBlock(int blockNo, int rows)
{
    const int first = m_blocks.empty() ? firstRowWhenEmpty(blockNo) : m_blocks.back().lastRow + 1;
    m_blocks.push_back({blockNo, first, first + rows - 1});
    m_model->adjustWindow(true, false, blockNo);
}

void LoadedBlockList::prependBlock(int blockNo, int rows)
{
    if (m_blocks.empty()) {
        const int first = firstRowWhenEmpty(blockNo);
        m_blocks.push_front({blockNo, first, first + rows - 1});
    } else {
        const int last = m_blocks.front().firstRow - 1;
        m_blocks.push_front({blockNo, last - rows + 1, last});
    }
    m_model->adjustWindow(true, true, blockNo);
}

LoadedBlock LoadedBlockList::takeTop()
{
    const LoadedBlock block = m_blocks.front();
    m_blocks.pop_front();
    return block;
}

LoadedBlock LoadedBlockList::takeBottom()
{
    const LoadedBlock block = m_blocks.back();
    m_blocks.pop_back();
    return block;
}

void LoadedBlockList::clear()
{
    m_blocks.clear();
    if (m_model)
        m_model->setCurrentPage(-1);
}

void LoadedBlockList::updateCurrentPage(const QListWidget &list)
{
    if (m_blocks.empty() || !m_model)
        return;
    const int topRow = m_blocks.front().firstRow;
    const int viewportBottom = list.viewport()->height();
    for (const LoadedBlock &block : std::views::reverse(m_blocks)) {
        const QListWidgetItem *item = list.item(block.firstRow - topRow);
        if (!item || list.visualItemRect(item).top() >= viewportBottom)
            continue;
        if (block.blockNo != m_model->currentPage()) {
            m_model->setCurrentPage(block.blockNo);
            if (m_pageChanged)
                m_pageChanged(block.blockNo);
        }
        return;
    }
}
