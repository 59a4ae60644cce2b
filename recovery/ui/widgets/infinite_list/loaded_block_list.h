#pragma once

#include <deque>
#include <functional>

class InfiniteListModelBase;
class QListWidget;

/// One block in the list: its number and the numbers of its first and last rows. Row numbers run on from one block to
/// the next; only their differences count.
struct LoadedBlock {
    int blockNo = 0;
    int firstRow = 0;
    int lastRow = -1;

    [[nodiscard]] int rowCount() const { return lastRow - firstRow + 1; }
};

/// Which blocks an infinite list holds, from its top to its bottom, and which of them is the current page.
class LoadedBlockList
{
public:
    void setModel(InfiniteListModelBase *model) { m_model = model; }

    /// Called with the new block number whenever the current page changes.
    void setPageChangedCallback(std::function<void(int)> callback) { m_pageChanged = std::move(callback); }

    /// Record a block of that many rows below or above the others, and grow the model's window by it.
    void appendBlock(int blockNo, int rows);
    void prependBlock(int blockNo, int rows);

    /// Remove the top or bottom record; the list recycles its rows and the model shrinks its window.
    LoadedBlock takeTop();
    LoadedBlock takeBottom();

    /// Forgets every block; the model has no current page then.
    void clear();

    [[nodiscard]] int count() const { return static_cast<int>(m_blocks.size()); }
    [[nodiscard]] const std::deque<LoadedBlock> &blocks() const { return m_blocks; }

    /// The current page is the block that reaches the bottom edge of the list's viewport.
    void updateCurrentPage(const QListWidget &list);

private:
    [[nodiscard]] int firstRowWhenEmpty(int blockNo) const;

    std::deque<LoadedBlock> m_blocks;
    InfiniteListModelBase *m_model = nullptr;
    std::function<void(int)> m_pageChanged;
};
