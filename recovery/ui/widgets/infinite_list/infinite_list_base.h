#pragma once

#include "recovery/ui/widgets/infinite_list/load_list_items_data.h"
#include "recovery/ui/widgets/infinite_list/loaded_block_list.h"

#include <QListWidget>

#include <functional>
#include <memory>
#include <vector>

class InfiniteListItemDelegate;
class InfiniteListItemWidget;
class InfiniteListModelBase;
class VSuspendedScrollBar;
struct ModelRetContextBase;
struct ViewOpContextBase;

/// A vertical list that shows a sliding window over a long sequence of rows. Blocks of rows load on two threads, one
/// for each end, while a spinner row stands at that end; scrolling to an end loads the next block there, and past
/// maxBlocks blocks the one at the other end goes. Row widgets and items are reused, never made per data item.
///
/// A subclass supplies its row widget (`createItemWidget`) and installs its model (`installModel`). To show data
/// from a block: `waitForLoaders`, then install or refill the model, then `showFromBlock`.
class InfiniteListBase : public QListWidget
{
    Q_OBJECT

public:
    explicit InfiniteListBase(QWidget *parent = nullptr);
    ~InfiniteListBase() override;

    /// Requests the next block at the top (true) or the bottom. Nothing happens while the other end loads, when the
    /// model has no data, or when the window already reaches that end.
    void loadMore(bool front);

    /// Returns when neither end loads.
    void waitForLoaders();

    /// Stops loading and takes every row back into the pools; the model and its window stay. The view also calls it
    /// when the list's own item model resets.
    void reset() override;

    /// Stops loading and deletes every row and pooled object.
    void clear();

    /// Room in both pools for at least n entries.
    void reservePool(int n);

    /// Shows the model's data from block `blockNo` (from 1): loads it at the bottom, and the blocks above too while the
    /// rows do not fill the list.
    void showFromBlock(int blockNo);

    /// Puts the item's centre an eighth of the viewport from the top (front) or from the bottom.
    void scrollToItem(bool front, QListWidgetItem *item);
    void scrollToMiddle();

    /// The block at the bottom edge of the viewport; -1 while none.
    [[nodiscard]] int currentPage() const;
    void setPageChangedCallback(std::function<void(int)> callback);

    [[nodiscard]] InfiniteListModelBase *model() const { return m_model.get(); }
    [[nodiscard]] const LoadedBlockList &loadedBlocks() const { return m_blocks; }
    [[nodiscard]] const LoadListItemsData &loader(bool front) const { return front ? m_frontLoader : m_backLoader; }
    [[nodiscard]] int pooledItemCount() const { return static_cast<int>(m_itemPool.size()); }
    [[nodiscard]] int pooledWidgetCount() const { return static_cast<int>(m_widgetPool.size()); }

protected:
    /// A new, parentless row widget of the subclass's kind.
    [[nodiscard]] virtual InfiniteListItemWidget *createItemWidget() = 0;
    /// A new load operation of this list, with nothing counted yet.
    [[nodiscard]] virtual ViewOpContextBase *newViewOpContext();
    virtual void freeViewOpContext(ViewOpContextBase *op);

    /// Empties the list and replaces its model.
    void installModel(std::unique_ptr<InfiniteListModelBase> model);

    void wheelEvent(QWheelEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

protected slots:
    void slot_onScrollBarValueChanged(int value);
    void slot_onLoadFinished(ModelRetContextBase *mctx);

private:
    friend class LoadListItemsData;

    [[nodiscard]] LoadListItemsData &loaderAt(bool front) { return front ? m_frontLoader : m_backLoader; }
    /// Loads blocks at the top while the rows do not fill the viewport and there are earlier ones.
    void fillViewport();
    void addPendingRow(LoadListItemsData &loader);
    void addBlankRows(LoadListItemsData &loader);
    void placeRow(bool front, QListWidgetItem *item, QWidget *widget);
    void insertBlock(ModelRetContextBase *mctx);
    void bindDelivery(LoadListItemsData &loader, ModelRetContextBase *mctx);
    void replacePendingWidget(LoadListItemsData &loader);
    void finishBlock(LoadListItemsData &loader, ViewOpContextBase *op);
    void removeTemporaryRows(LoadListItemsData &loader);
    void dropTopBlock();
    void dropBottomBlock();
    void recycleRow(QListWidgetItem *item);
    void scrollItemToOffset(QListWidgetItem *item, int offset);
    [[nodiscard]] QListWidgetItem *takePooledItem();
    [[nodiscard]] InfiniteListItemWidget *takePooledWidget();
    [[nodiscard]] bool isPendingWidget(QWidget *widget) const;

    VSuspendedScrollBar *m_bar;
    InfiniteListItemDelegate *m_delegate;
    std::unique_ptr<InfiniteListModelBase> m_model;
    LoadListItemsData m_frontLoader;
    LoadListItemsData m_backLoader;
    std::vector<QListWidgetItem *> m_itemPool;
    std::vector<InfiniteListItemWidget *> m_widgetPool;
    bool m_resetting = false;
    bool m_inserting = false;
    bool m_fillQueued = false;
    LoadedBlockList m_blocks;
};
