#pragma once

class InfiniteListItemWidget;
class QListWidgetItem;
struct ModelRetContextBase;
struct ViewOpContextBase;

/// The data behind an infinite list, and the window of it that the list holds.
///
/// The data is a sequence of items cut into pages of rowsPerPage items, one delivery each, and blocks of
/// pagesPerBlock pages, one load each; blocks are numbered from 1. A subclass keeps pageTotal equal to its number of
/// pages, returns the same from `rowCount`, and implements the delivery kind, `loadBlock` and `bindItem`.
///
/// `loadBlock` runs on a loader thread and answers every page of the block with exactly one delivery:
///
///     int first, last, step, count;
///     nextBlockRange(op, first, last, step, count);
///     for (int i = 0; i < count; ++i) {
///         if (abortIfStopped(op, count - i))
///             return;
///         ModelRetContextBase *page = newDelivery(op, first + i * step);
///         // append the page's row records, in descending order when op->isBackward(), and count them in rowCount
///         deliver(page);
///     }
///
/// The slow preparation of a row (decoding a picture, querying a database) belongs there; `bindItem` runs on the GUI
/// thread and only hands a prepared record to a row widget.
class InfiniteListModelBase
{
public:
    static constexpr int defaultRowsPerBlock = 48;
    static constexpr int defaultRowsPerPage = 12;
    static constexpr int defaultMaxBlocks = 10;

    InfiniteListModelBase();
    virtual ~InfiniteListModelBase() = default;
    InfiniteListModelBase(const InfiniteListModelBase &) = delete;
    InfiniteListModelBase &operator=(const InfiniteListModelBase &) = delete;

    /// The number of pages; 0 means the list is empty.
    [[nodiscard]] virtual int rowCount() const = 0;

    /// Moves the window by the pages of a block that came in (grow) or was dropped, at the top (front) or bottom.
    virtual void adjustWindow(bool grow, bool front, int blockNo);

    /// A new delivery of the subclass's kind, without rows.
    [[nodiscard]] virtual ModelRetContextBase *newRetContext() = 0;
    virtual void freeRetContext(ModelRetContextBase *mctx) = 0;

    /// Loader thread: delivers the pages of one block, as above.
    virtual void loadBlock(ViewOpContextBase *op) = 0;

    /// GUI thread: binds row `index` of the delivery to the row widget, through its `bindData`.
    virtual void bindItem(QListWidgetItem *item, InfiniteListItemWidget *widget, int index,
                          ModelRetContextBase *mctx) = 0;

    /// rowsPerBlock is counted in items; pagesPerBlock is rowsPerBlock / rowsPerPage. A list keeps at least 2 blocks.
    void setParameters(int rowsPerBlock, int rowsPerPage, int maxBlocks);

    /// An empty window placed just before block `blockNo`, from which the next load at the bottom starts.
    void setStartPage(int blockNo);
    /// No data and an empty window.
    void resetWindow();

    /// Loader thread: the pages of the operation's block, from `first` to `last` by `step`, and how many. It sets the
    /// operation's block number and expected deliveries. A block outside the data has no pages; it is answered here
    /// by one empty delivery, so that the operation still ends.
    void nextBlockRange(ViewOpContextBase *op, int &first, int &last, int &step, int &count);

    /// Loader thread: true when the list stopped the operation; the `remaining` pages are then answered by one empty
    /// delivery and the loader returns.
    bool abortIfStopped(ViewOpContextBase *op, int remaining);

    /// The block at the bottom edge of the list's viewport; -1 before any.
    [[nodiscard]] int currentPage() const { return m_currentPage; }
    void setCurrentPage(int blockNo) { m_currentPage = blockNo; }

    /// The pages that block holds, fewer for the last one; 0 or less for a block outside the data.
    [[nodiscard]] int pagesInBlock(int blockNo) const;

    [[nodiscard]] int rowsPerBlock() const { return m_rowsPerBlock; }
    [[nodiscard]] int rowsPerPage() const { return m_rowsPerPage; }
    [[nodiscard]] int pagesPerBlock() const { return m_pagesPerBlock; }
    [[nodiscard]] int maxBlocks() const { return m_maxBlocks; }
    [[nodiscard]] int pageTotal() const { return m_pageTotal; }
    [[nodiscard]] int firstPage() const { return m_firstPage; }
    /// Less than firstPage while nothing is loaded.
    [[nodiscard]] int lastPage() const { return m_lastPage; }

protected:
    /// Change only while the list holds no block of this data.
    void setPageTotal(int pages) { m_pageTotal = pages; }

    /// Loader thread: a new delivery for that page of the operation.
    [[nodiscard]] ModelRetContextBase *newDelivery(ViewOpContextBase *op, int page);
    /// Loader thread: sends a delivery to the list, which frees it.
    static void deliver(ModelRetContextBase *mctx);

private:
    int m_rowsPerBlock = 0;
    int m_rowsPerPage = 0;
    int m_pagesPerBlock = 0;
    int m_maxBlocks = 0;
    int m_pageTotal = 0;
    int m_firstPage = 0;
    int m_lastPage = -1;
    int m_currentPage = -1;
};
