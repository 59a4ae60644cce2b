#include "recovery/ui/widgets/infinite_list/infinite_list_base.h"
#include "recovery/ui/widgets/infinite_list/infinite_list_contexts.h"
#include "recovery/ui/widgets/infinite_list/infinite_list_item_widget.h"
#include "recovery/ui/widgets/infinite_list/infinite_list_model_base.h"
#include "recovery/ui/widgets/infinite_list/pending_item_widget.h"
#include "tests/support/time_limit.h"
#include "tests/support/widgets.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QSemaphore>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

namespace {

constexpr int numberRowHeight = 20;

struct NumberPage : ModelRetContextBase {
    std::vector<int> numbers;
};

/// A row that shows one number of the data, -1 while it is a blank placeholder.
class NumberWidget : public InfiniteListItemWidget
{
public:
    NumberWidget() : m_label(new QLabel(this)) { m_label->setGeometry(8, 0, 160, numberRowHeight); }

    void bindData(QListWidgetItem *item, const void *record) override
    {
        number = *static_cast<const int *>(record);
        m_label->setText(QStringLiteral("Row %1").arg(number));
        item->setSizeHint({100, numberRowHeight});
    }
    void resetData() override
    {
        number = -1;
        m_label->clear();
    }

    int number = -1;

private:
    QLabel *m_label;
};

/// The numbers 0 to items - 1. While gated, each page from `firstGatedPage` of a block waits for the gate; while
/// holding its return, a block that has delivered its last page returns only once `returning` lets it.
class NumberModel : public InfiniteListModelBase
{
public:
    explicit NumberModel(int items, int rowsPerBlock = defaultRowsPerBlock, int maxBlocks = defaultMaxBlocks)
        : m_items(items)
    {
        setParameters(rowsPerBlock, defaultRowsPerPage, maxBlocks);
        setPageTotal((items + rowsPerPage() - 1) / rowsPerPage());
    }

    [[nodiscard]] int rowCount() const override { return pageTotal(); }
    [[nodiscard]] ModelRetContextBase *newRetContext() override { return new NumberPage; }
    void freeRetContext(ModelRetContextBase *mctx) override { delete mctx; }

    void loadBlock(ViewOpContextBase *op) override
    {
        int first = 0, last = 0, step = 0, count = 0;
        nextBlockRange(op, first, last, step, count);
        for (int i = 0; i < count; ++i) {
            if (gated && i >= firstGatedPage)
                gate.acquire();
            if (abortIfStopped(op, count - i))
                return;
            auto *page = static_cast<NumberPage *>(newDelivery(op, first + i * step));
            const int begin = page->page * rowsPerPage();
            const int end = std::min(begin + rowsPerPage(), m_items);
            for (int n = 0; n < end - begin; ++n)
                page->numbers.push_back(op->isBackward() ? end - 1 - n : begin + n);
            page->rowCount = static_cast<int>(page->numbers.size());
            deliver(page);
        }
        if (holdingReturn)
            returning.acquire();
    }

    void bindItem(QListWidgetItem *item, InfiniteListItemWidget *widget, int index, ModelRetContextBase *mctx) override
    {
        widget->bindData(item, &static_cast<NumberPage *>(mctx)->numbers.at(index));
    }

    std::atomic<bool> gated = false;
    int firstGatedPage = 0;
    QSemaphore gate;
    std::atomic<bool> holdingReturn = false;
    QSemaphore returning;

private:
    int m_items;
};

class NumberList : public InfiniteListBase
{
public:
    NumberList()
    {
        setFrameShape(QFrame::NoFrame);
        resize(200, 300);
        show();
    }

    NumberModel &use(std::unique_ptr<NumberModel> model)
    {
        NumberModel &installed = *model;
        installModel(std::move(model));
        return installed;
    }

    /// The shown numbers from the top, -1 for a placeholder.
    [[nodiscard]] std::vector<int> numbers() const
    {
        std::vector<int> shown;
        for (int row = 0; row < count(); ++row) {
            auto *widget = dynamic_cast<NumberWidget *>(itemWidget(item(row)));
            shown.push_back(widget ? widget->number : -2);
        }
        return shown;
    }

    /// Scrolls to the top or the bottom as the overlay bar does, and waits for what that loads.
    void scrollToEnd(bool front)
    {
        QScrollBar *bar = verticalScrollBar();
        bar->setValue(front ? 1 : bar->maximum() - 1);
        bar->setValue(front ? 0 : bar->maximum());
        waitForLoaders();
    }

    int widgetsCreated = 0;

protected:
    InfiniteListItemWidget *createItemWidget() override
    {
        ++widgetsCreated;
        return new NumberWidget;
    }
};

std::vector<int> range(int first, int last)
{
    std::vector<int> numbers;
    for (int n = first; n <= last; ++n)
        numbers.push_back(n);
    return numbers;
}

/// The rows show the model's window, in order and without gaps or placeholders, in at most maxBlocks blocks.
void expectWindowShown(const NumberList &list, int items)
{
    const InfiniteListModelBase &model = *list.model();
    const int rowsPerPage = model.rowsPerPage();
    EXPECT_EQ(model.firstPage() % model.pagesPerBlock(), 0);
    EXPECT_LE(list.loadedBlocks().count(), model.maxBlocks());
    EXPECT_EQ(list.numbers(),
              range(model.firstPage() * rowsPerPage, std::min((model.lastPage() + 1) * rowsPerPage, items) - 1));
    const auto &blocks = list.loadedBlocks().blocks();
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks.front().blockNo, model.firstPage() / model.pagesPerBlock() + 1);
    EXPECT_EQ(blocks.back().blockNo, model.lastPage() / model.pagesPerBlock() + 1);
}

} // namespace

TEST(InfiniteList, LoadsTheLastShortBlockAndThenStops)
{
    NumberList list;
    NumberModel &model = list.use(std::make_unique<NumberModel>(60));
    model.setStartPage(1);
    list.loadMore(false);
    list.waitForLoaders();
    EXPECT_EQ(model.lastPage(), 3);
    EXPECT_EQ(list.numbers(), range(0, 47));

    list.loadMore(false);
    list.waitForLoaders();
    EXPECT_EQ(model.lastPage(), 4);
    EXPECT_EQ(list.loadedBlocks().blocks().back().blockNo, 2);
    EXPECT_EQ(list.numbers(), range(0, 59));

    list.loadMore(false);
    EXPECT_EQ(list.loader(false).state(), LoadListItemsData::Idle) << "the window reaches the end of the data";
    list.loadMore(true);
    EXPECT_EQ(list.loader(true).state(), LoadListItemsData::Idle) << "and its start";
    EXPECT_EQ(list.numbers(), range(0, 59));
}

TEST(InfiniteList, ScrollsAHundredThousandRowsBothWaysInOrder)
{
    constexpr int items = 100'000;
    NumberList list;
    list.use(std::make_unique<NumberModel>(items));
    std::vector<int> pagesSeen;
    list.setPageChangedCallback([&](int page) { pagesSeen.push_back(page); });
    list.showFromBlock(1000);
    expectWindowShown(list, items);

    for (int step = 0; step < 25; ++step) {
        list.scrollToEnd(false);
        expectWindowShown(list, items);
    }
    EXPECT_EQ(list.model()->lastPage() + 1, 4 * 1025);
    for (int step = 0; step < 40; ++step) {
        list.scrollToEnd(true);
        expectWindowShown(list, items);
    }
    EXPECT_EQ(list.model()->firstPage(), 4 * (1025 - 9 - 40 - 1));
    saveScreenshot(&list, "infinite_list_rows");
    ASSERT_FALSE(pagesSeen.empty());
    EXPECT_EQ(pagesSeen.back(), list.currentPage());
    EXPECT_GE(list.currentPage(), list.loadedBlocks().blocks().front().blockNo);
    EXPECT_LE(list.currentPage(), list.loadedBlocks().blocks().back().blockNo);

    // The last block of the data is short: 100,000 items end in the middle of page 8333.
    list.waitForLoaders();
    list.reset();
    list.showFromBlock(2084);
    for (int step = 0; step < 3; ++step)
        list.scrollToEnd(false);
    EXPECT_EQ(list.model()->lastPage() + 1, list.model()->pageTotal());
    EXPECT_EQ(list.numbers().back(), items - 1);
    expectWindowShown(list, items);
}

TEST(InfiniteList, DropsTheFarBlockAndKeepsTheBoundaryInView)
{
    NumberList list;
    NumberModel &model = list.use(std::make_unique<NumberModel>(20 * 12, 36, 3));
    list.showFromBlock(1);
    list.loadMore(false);
    list.waitForLoaders();
    list.loadMore(false);
    list.waitForLoaders();
    EXPECT_EQ(model.firstPage(), 0);
    EXPECT_EQ(list.loadedBlocks().count(), 3);

    const int createdBefore = list.widgetsCreated;
    list.loadMore(false);
    list.waitForLoaders();
    EXPECT_EQ(list.loadedBlocks().count(), 3);
    EXPECT_EQ(model.firstPage(), 3);
    EXPECT_EQ(model.lastPage(), 11);
    EXPECT_EQ(list.numbers(), range(36, 143));
    const QRect boundary = list.visualItemRect(list.item(108 - 36));
    EXPECT_NEAR((boundary.top() + boundary.bottom()) / 2, list.viewport()->height() * 7 / 8, 1);
    EXPECT_LE(list.widgetsCreated, createdBefore + 1) << "the dropped rows were reused";
}

TEST(InfiniteList, PlaceholdersGrowWhileABlockLoadsAndGoWhenItArrives)
{
    NumberList list;
    NumberModel &model = list.use(std::make_unique<NumberModel>(20));
    model.gated = true;
    model.setStartPage(1);
    for (int request = 0; request < 20; ++request)
        list.loadMore(false);
    ASSERT_EQ(list.loader(false).state(), LoadListItemsData::Requested);
    saveScreenshot(&list, "infinite_list_loading");
    EXPECT_EQ(list.count(), 1 + 32);
    EXPECT_EQ(list.item(0)->sizeHint().height(), 36);
    EXPECT_EQ(list.item(32)->sizeHint().height(), 12);
    EXPECT_TRUE(list.loader(false).pendingWidget()->isSpinning());

    list.loadMore(true);
    EXPECT_EQ(list.loader(true).state(), LoadListItemsData::Idle) << "the top waits while the bottom loads";

    model.gate.release(2);
    list.waitForLoaders();
    EXPECT_EQ(list.numbers(), range(0, 19)) << "placeholders are filled first and the rest removed";
    EXPECT_EQ(list.loader(false).pendingWidget()->parent(), nullptr);
    EXPECT_FALSE(list.loader(false).pendingWidget()->isSpinning());
}

TEST(InfiniteList, ARequestMadeWhileTheLoaderStillReturnsFromTheLastBlockIsLoaded)
{
    // A lost request would leave the list waiting for it forever, also when it is destroyed.
    const TimeLimit limit(std::chrono::seconds(10));
    NumberList list;
    NumberModel &model = list.use(std::make_unique<NumberModel>(100));
    model.holdingReturn = true;
    model.setStartPage(1);
    list.loadMore(false);
    // The block's last page has arrived, so the list may ask for the next one, but its thread has not returned.
    ASSERT_TRUE(waitUntil([&] { return list.loader(false).state() == LoadListItemsData::Idle; }));
    list.loadMore(false);
    ASSERT_EQ(list.loader(false).state(), LoadListItemsData::Requested);
    model.holdingReturn = false;
    model.returning.release();

    list.waitForLoaders();
    EXPECT_EQ(model.lastPage(), 7);
    EXPECT_EQ(list.numbers(), range(0, 95));
}

TEST(InfiniteList, ResetDuringALoadInsertsNothingMore)
{
    NumberList list;
    NumberModel &model = list.use(std::make_unique<NumberModel>(1000));
    model.gated = true;
    model.firstGatedPage = 1;
    model.setStartPage(1);
    list.loadMore(false);
    ASSERT_TRUE(waitUntil([&] { return list.loader(false).state() == LoadListItemsData::Receiving; }));
    EXPECT_EQ(list.numbers(), range(0, 11));

    // The loader thread goes on only once the reset is waiting for it.
    QTimer::singleShot(0, [&] { model.gate.release(3); });
    list.reset();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.loadedBlocks().count(), 0);
    EXPECT_EQ(list.currentPage(), -1);
    EXPECT_EQ(list.loader(false).state(), LoadListItemsData::Idle);
    EXPECT_EQ(list.loader(false).pendingWidget()->parent(), nullptr) << "the spinner row is detached, not pooled";
    EXPECT_GE(list.pooledWidgetCount(), 12);
    QCoreApplication::processEvents();
    EXPECT_EQ(list.count(), 0);

    model.gated = false;
    list.showFromBlock(2);
    EXPECT_EQ(list.numbers(), range(48, 95));

    list.use(std::make_unique<NumberModel>(60));
    list.showFromBlock(2);
    EXPECT_EQ(list.numbers(), range(0, 59)) << "the rows did not fill the list, so the block above came too";
    list.clear();
    EXPECT_EQ(list.count() + list.pooledItemCount() + list.pooledWidgetCount(), 0);
}

TEST(InfiniteList, LoadsNothingWithoutData)
{
    NumberList list;
    list.loadMore(false);
    EXPECT_EQ(list.loader(false).state(), LoadListItemsData::Idle) << "no model";

    list.use(std::make_unique<NumberModel>(0));
    list.scrollToEnd(false);
    list.loadMore(false);
    EXPECT_EQ(list.loader(false).state(), LoadListItemsData::Idle);
    EXPECT_EQ(list.count(), 0);
}

TEST(InfiniteList, ABlockOutsideTheDataIsAnsweredAndLeavesTheWindow)
{
    NumberList list;
    NumberModel &model = list.use(std::make_unique<NumberModel>(60));
    model.setStartPage(3);
    list.loadMore(false);
    list.waitForLoaders();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.loadedBlocks().count(), 0);
    EXPECT_EQ(model.firstPage(), 8);
    EXPECT_EQ(model.lastPage(), 7);
}

TEST(InfiniteList, RowWidgetsSurviveDeferredDeletion)
{
    QPointer<NumberWidget> widget = new NumberWidget;
    widget->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(widget.isNull());
    delete widget.data();
}
