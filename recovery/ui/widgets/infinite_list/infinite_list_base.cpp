#include "recovery/ui/widgets/infinite_list/infinite_list_base.h"

#include "recovery/ui/widgets/infinite_list/infinite_list_contexts.h"
#include "recovery/ui/widgets/infinite_list/infinite_list_item_delegate.h"
#include "recovery/ui/widgets/infinite_list/infinite_list_item_widget.h"
#include "recovery/ui/widgets/infinite_list/infinite_list_model_base.h"
#include "recovery/ui/widgets/infinite_list/pending_item_widget.h"
#include "recovery/ui/widgets/infinite_list/v_suspended_scroll_bar.h"

#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace {

constexpr int blankRowHeight = 12;
constexpr int blankRowsPerRequest = 2;
constexpr int mostTemporaryRows = 32;
constexpr int poolGrowth = 128;
// Keeps a row above the top one, so that reaching the top is a scroll the list sees.
constexpr int frontScrollValue = 2;
constexpr int edgeShare = 8;

template <typename Entry>
void pushToPool(std::vector<Entry *> &pool, Entry *entry)
{
    if (pool.size() == pool.capacity())
        pool.reserve(pool.capacity() + poolGrowth);
    pool.push_back(entry);
}

template <typename Entry>
Entry *popFromPool(std::vector<Entry *> &pool)
{
    if (pool.empty())
        return nullptr;
    Entry *entry = pool.back();
    pool.pop_back();
    return entry;
}

} // namespace

InfiniteListBase::InfiniteListBase(QWidget *parent)
    : QListWidget(parent), m_bar(new VSuspendedScrollBar(this)), m_delegate(new InfiniteListItemDelegate(this))
{
    qRegisterMetaType<ModelRetContextBase *>();
    setItemDelegate(m_delegate);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, m_bar, &VSuspendedScrollBar::slot_onRangeChanged);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, m_bar, &VSuspendedScrollBar::slot_onValueChanged);
    connect(m_bar, &QScrollBar::valueChanged, this, &InfiniteListBase::slot_onScrollBarValueChanged);
    const auto load = [this](ViewOpContextBase *op) { m_model->loadBlock(op); };
    for (const bool front : {true, false}) {
        connect(&loaderAt(front), &LoadListItemsData::LoadBlockFinished, this, &InfiniteListBase::slot_onLoadFinished,
                Qt::QueuedConnection);
        loaderAt(front).start(load, this, front);
    }
}

InfiniteListBase::~InfiniteListBase()
{
    clear();
    // The threads go before the model that they call.
    m_frontLoader.quitThread();
    m_backLoader.quitThread();
    m_model.reset();
}

ViewOpContextBase *InfiniteListBase::newViewOpContext()
{
    auto *op = new ViewOpContextBase;
    op->list = this;
    return op;
}

void InfiniteListBase::freeViewOpContext(ViewOpContextBase *op)
{
    delete op;
}

void InfiniteListBase::installModel(std::unique_ptr<InfiniteListModelBase> model)
{
    waitForLoaders();
    reset();
    m_frontLoader.waitUntilWorkerIdle();
    m_backLoader.waitUntilWorkerIdle();
    m_blocks.setModel(nullptr);
    m_model = std::move(model);
    reservePool(m_model->maxBlocks());
    m_blocks.setModel(m_model.get());
}

void InfiniteListBase::loadMore(bool front)
{
    if (loaderAt(!front).state() != LoadListItemsData::Idle || m_inserting)
        return;
    m_inserting = true;
    LoadListItemsData &loader = loaderAt(front);
    const bool atEnd =
        front ? m_model && m_model->firstPage() == 0 : m_model && m_model->lastPage() + 1 == m_model->pageTotal();
    if (m_model && m_model->rowCount() >= 1 && !atEnd && loader.isRunning())
        loader.onEvent(LoadListItemsData::Load);
    m_inserting = false;
}

void InfiniteListBase::waitForLoaders()
{
    m_frontLoader.waitIdle();
    m_backLoader.waitIdle();
}

void InfiniteListBase::reset()
{
    m_resetting = true;
    m_frontLoader.onEvent(LoadListItemsData::Stop);
    m_backLoader.onEvent(LoadListItemsData::Stop);
    while (count() > 0)
        recycleRow(item(count() - 1));
    m_frontLoader.setTemporaryRows(0);
    m_backLoader.setTemporaryRows(0);
    m_blocks.clear();
    m_resetting = false;
}

void InfiniteListBase::clear()
{
    m_resetting = true;
    m_frontLoader.onEvent(LoadListItemsData::Stop);
    m_backLoader.onEvent(LoadListItemsData::Stop);
    removeTemporaryRows(m_frontLoader);
    removeTemporaryRows(m_backLoader);
    for (int row = 0; row < count(); ++row) {
        QListWidgetItem *entry = item(row);
        QWidget *widget = itemWidget(entry);
        removeItemWidget(entry);
        if (isPendingWidget(widget))
            widget->setParent(nullptr);
        else
            delete widget;
    }
    QListWidget::clear();
    for (QListWidgetItem *entry : m_itemPool)
        delete entry;
    for (InfiniteListItemWidget *widget : m_widgetPool)
        delete widget;
    m_itemPool.clear();
    m_widgetPool.clear();
    m_blocks.clear();
    m_resetting = false;
}

void InfiniteListBase::reservePool(int n)
{
    m_itemPool.reserve(std::max<std::size_t>(m_itemPool.capacity(), n));
    m_widgetPool.reserve(std::max<std::size_t>(m_widgetPool.capacity(), n));
}

void InfiniteListBase::showFromBlock(int blockNo)
{
    m_model->setStartPage(blockNo);
    loadMore(false);
    waitForLoaders();
    fillViewport();
}

void InfiniteListBase::fillViewport()
{
    // Without a scroll range no scroll can ask for more, so the blocks above come in until the rows reach the top.
    while (m_model && !m_resetting && m_frontLoader.state() == LoadListItemsData::Idle &&
           m_backLoader.state() == LoadListItemsData::Idle) {
        executeDelayedItemsLayout();
        const int first = m_model->firstPage();
        if (verticalScrollBar()->maximum() >= 1 || first == 0)
            return;
        loadMore(true);
        waitForLoaders();
        if (m_model->firstPage() == first)
            return;
    }
}

void InfiniteListBase::scrollToItem(bool front, QListWidgetItem *item)
{
    if (!item || item->listWidget() != this)
        return;
    const int height = viewport()->height();
    scrollItemToOffset(item, front ? height / edgeShare : height * (edgeShare - 1) / edgeShare);
}

void InfiniteListBase::scrollItemToOffset(QListWidgetItem *item, int offset)
{
    const QRect rect = visualItemRect(item);
    const int centre = (rect.top() + rect.bottom()) / 2 - visualItemRect(this->item(0)).top();
    verticalScrollBar()->setValue(std::clamp(centre - offset, 0, verticalScrollBar()->maximum()));
}

void InfiniteListBase::scrollToMiddle()
{
    verticalScrollBar()->setValue(verticalScrollBar()->maximum() / 2);
}

int InfiniteListBase::currentPage() const
{
    return m_model ? m_model->currentPage() : -1;
}

void InfiniteListBase::setPageChangedCallback(std::function<void(int)> callback)
{
    m_blocks.setPageChangedCallback(std::move(callback));
}

void InfiniteListBase::wheelEvent(QWheelEvent *event)
{
    if (m_resetting) {
        event->accept();
        return;
    }
    QListWidget::wheelEvent(event);
}

void InfiniteListBase::enterEvent(QEvent *event)
{
    if (m_bar->maximum() > 0)
        m_bar->show();
    QListWidget::enterEvent(event);
}

void InfiniteListBase::leaveEvent(QEvent *event)
{
    m_bar->hide();
    QListWidget::leaveEvent(event);
}

void InfiniteListBase::resizeEvent(QResizeEvent *event)
{
    constexpr int barWidth = 8;
    m_bar->setGeometry(width() - barWidth, 1, barWidth, height() - 2);
    QListWidget::resizeEvent(event);
    // Rows placed while the list was smaller, as before its first layout, may no longer fill it; that is looked at
    // once the resize is over.
    if (event->size().height() > event->oldSize().height() && !m_fillQueued) {
        m_fillQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_fillQueued = false;
                fillViewport();
            },
            Qt::QueuedConnection);
    }
}

void InfiniteListBase::slot_onScrollBarValueChanged(int value)
{
    if (m_resetting || m_inserting)
        return;
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(value);
    if (bar->maximum() <= 0 || !m_model)
        return;
    if (value == bar->maximum())
        loadMore(false);
    else if (value == bar->minimum())
        loadMore(true);
    if (m_frontLoader.state() == LoadListItemsData::Idle && m_backLoader.state() == LoadListItemsData::Idle)
        m_blocks.updateCurrentPage(*this);
}

void InfiniteListBase::slot_onLoadFinished(ModelRetContextBase *mctx)
{
    ViewOpContextBase *op = mctx->op;
    LoadListItemsData *loader = op->loader;
    if (loader->state() != LoadListItemsData::Stopping) {
        m_inserting = true;
        insertBlock(mctx);
        m_inserting = false;
    }
    if (decrementPending(op->pending) == 0) {
        freeViewOpContext(op);
        loader->onEvent(LoadListItemsData::OperationDone);
    }
    m_model->freeRetContext(mctx);
}

void InfiniteListBase::addPendingRow(LoadListItemsData &loader)
{
    QListWidgetItem *item = takePooledItem();
    PendingItemWidget *widget = loader.pendingWidget();
    loader.setPendingItem(item);
    widget->setItem(item);
    placeRow(loader.isFront(), item, widget);
    item->setSizeHint(widget->sizeHint());
    widget->startSpinner();
    if (loader.isFront())
        verticalScrollBar()->setValue(frontScrollValue);
    loader.setTemporaryRows(1);
}

void InfiniteListBase::addBlankRows(LoadListItemsData &loader)
{
    if (loader.temporaryRows() >= mostTemporaryRows)
        return;
    for (int blank = 0; blank < blankRowsPerRequest; ++blank) {
        QListWidgetItem *item = takePooledItem();
        placeRow(loader.isFront(), item, takePooledWidget());
        item->setSizeHint({width(), blankRowHeight});
        if (loader.isFront())
            verticalScrollBar()->setValue(frontScrollValue);
    }
    loader.setTemporaryRows(loader.temporaryRows() + blankRowsPerRequest);
}

void InfiniteListBase::placeRow(bool front, QListWidgetItem *item, QWidget *widget)
{
    if (front)
        insertItem(0, item);
    else
        addItem(item);
    setItemWidget(item, widget);
}

void InfiniteListBase::insertBlock(ModelRetContextBase *mctx)
{
    ViewOpContextBase *op = mctx->op;
    LoadListItemsData &loader = *op->loader;
    const bool front = op->isBackward();
    if (loader.state() == LoadListItemsData::Requested)
        replacePendingWidget(loader);
    loader.onEvent(LoadListItemsData::BlockArrived);
    if (m_blocks.count() >= m_model->maxBlocks()) {
        if (front)
            dropBottomBlock();
        else
            dropTopBlock();
    }
    op->rowsInserted += mctx->rowCount;
    bindDelivery(loader, mctx);
    scrollToItem(front, loader.pendingItem());
    viewport()->update();
    ++op->deliveriesInserted;
    if (op->pending == 1)
        finishBlock(loader, op);
}

void InfiniteListBase::bindDelivery(LoadListItemsData &loader, ModelRetContextBase *mctx)
{
    const bool front = loader.isFront();
    // The placeholders are filled first, from the one next to the rows already there.
    int row = front ? loader.temporaryRows() - 1 : count() - loader.temporaryRows();
    int index = 0;
    for (; loader.temporaryRows() > 0 && index < mctx->rowCount; ++index) {
        QListWidgetItem *entry = item(row);
        loader.setTemporaryRows(loader.temporaryRows() - 1);
        m_model->bindItem(entry, static_cast<InfiniteListItemWidget *>(itemWidget(entry)), index, mctx);
        row += front ? -1 : 1;
    }
    for (; index < mctx->rowCount; ++index) {
        QListWidgetItem *entry = takePooledItem();
        InfiniteListItemWidget *widget = takePooledWidget();
        placeRow(front, entry, widget);
        m_model->bindItem(entry, widget, index, mctx);
    }
}

void InfiniteListBase::replacePendingWidget(LoadListItemsData &loader)
{
    QListWidgetItem *entry = loader.pendingItem();
    removeItemWidget(entry);
    loader.pendingWidget()->setParent(nullptr);
    loader.pendingWidget()->stopSpinner();
    setItemWidget(entry, takePooledWidget());
}

void InfiniteListBase::finishBlock(LoadListItemsData &loader, ViewOpContextBase *op)
{
    const bool front = loader.isFront();
    removeTemporaryRows(loader);
    // A block outside the data has no pages, and so no place in the window.
    if (m_model->pagesInBlock(op->blockNo) > 0) {
        if (front)
            m_blocks.prependBlock(op->blockNo, op->rowsInserted);
        else
            m_blocks.appendBlock(op->blockNo, op->rowsInserted);
    }
    scrollToItem(front, loader.pendingItem());
    viewport()->update();
    m_blocks.updateCurrentPage(*this);
}

void InfiniteListBase::removeTemporaryRows(LoadListItemsData &loader)
{
    for (; loader.temporaryRows() > 0 && count() > 0; loader.setTemporaryRows(loader.temporaryRows() - 1))
        recycleRow(item(loader.isFront() ? 0 : count() - 1));
    loader.setTemporaryRows(0);
}

void InfiniteListBase::dropTopBlock()
{
    const LoadedBlock block = m_blocks.takeTop();
    m_model->adjustWindow(false, true, block.blockNo);
    for (int row = 0; row < block.rowCount() && count() > 0; ++row)
        recycleRow(item(0));
}

void InfiniteListBase::dropBottomBlock()
{
    const LoadedBlock block = m_blocks.takeBottom();
    m_model->adjustWindow(false, false, block.blockNo);
    for (int row = 0; row < block.rowCount() && count() > 0; ++row)
        recycleRow(item(count() - 1));
}

void InfiniteListBase::recycleRow(QListWidgetItem *entry)
{
    QWidget *widget = itemWidget(entry);
    removeItemWidget(entry);
    takeItem(row(entry));
    pushToPool(m_itemPool, entry);
    if (!widget)
        return;
    widget->setParent(nullptr);
    if (isPendingWidget(widget)) {
        static_cast<PendingItemWidget *>(widget)->stopSpinner();
        return;
    }
    auto *rowWidget = static_cast<InfiniteListItemWidget *>(widget);
    rowWidget->resetData();
    pushToPool(m_widgetPool, rowWidget);
}

bool InfiniteListBase::isPendingWidget(QWidget *widget) const
{
    return widget && (widget == m_frontLoader.pendingWidget() || widget == m_backLoader.pendingWidget());
}

QListWidgetItem *InfiniteListBase::takePooledItem()
{
    QListWidgetItem *entry = popFromPool(m_itemPool);
    return entry ? entry : new QListWidgetItem;
}

InfiniteListItemWidget *InfiniteListBase::takePooledWidget()
{
    InfiniteListItemWidget *widget = popFromPool(m_widgetPool);
    return widget ? widget : createItemWidget();
}
