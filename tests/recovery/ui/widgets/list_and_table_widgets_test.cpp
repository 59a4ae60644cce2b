#include "recovery/ui/widgets/check_box_style.h"
#include "recovery/ui/widgets/custom_header_view.h"
#include "recovery/ui/widgets/my_label.h"
#include "recovery/ui/widgets/suspended_scroll_bar.h"
#include "recovery/ui/widgets/suspended_scroll_bar_list_widget.h"
#include "recovery/ui/widgets/suspended_scroll_bar_table_widget.h"
#include "tests/support/widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr int viewSide = 200;
constexpr int rowHeight = 100;

/// A list whose content is `rows` rows of 100 px in a 200 px viewport, so its maximum is 100 x rows - 200.
void fill(SuspendedScrollBar_ListWidget &list, int rows)
{
    list.setFrameShape(QFrame::NoFrame);
    list.resize(viewSide, viewSide);
    for (int row = 0; row < rows; ++row) {
        auto *item = new QListWidgetItem(QString::number(row), &list);
        item->setSizeHint({viewSide, rowHeight});
    }
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    list.doItemsLayout();
}

SuspendedScrollBar *overlayOf(QWidget &widget)
{
    return widget.findChild<SuspendedScrollBar *>();
}

void sendEvent(QWidget &widget, QEvent::Type type)
{
    QEvent event(type);
    QApplication::sendEvent(&widget, &event);
}

class Receiver : public QObject
{
    Q_OBJECT

public:
    QList<bool> clicks;

public slots:
    void onCkBoxClicked(bool checked) { clicks << checked; }
};

} // namespace

TEST(OverlayScrollBar, FollowsTheListAndSignalsPastThreeQuarters)
{
    SuspendedScrollBar_ListWidget list;
    fill(list, 12);
    SuspendedScrollBar *bar = overlayOf(list);
    ASSERT_EQ(list.verticalScrollBar()->maximum(), 1000);
    EXPECT_EQ(bar->maximum(), 1000);
    EXPECT_EQ(bar->geometry(), QRect(viewSide - 8, 1, 8, viewSide - 2));
    EXPECT_EQ(list.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    QSignalSpy toBottom(&list, &SuspendedScrollBar_ListWidget::toBottom);
    const std::pair<int, int> moves[] = {{750, 0}, {751, 1}, {800, 2}, {700, 2}, {1000, 3}};
    for (const auto &[value, emitted] : moves) {
        bar->setValue(value);
        EXPECT_EQ(list.verticalScrollBar()->value(), value);
        EXPECT_EQ(toBottom.count(), emitted) << value;
    }
    list.verticalScrollBar()->setValue(900);
    EXPECT_EQ(bar->value(), 900) << "the wheel moves the hidden bar, which moves the overlay";
    EXPECT_EQ(toBottom.count(), 4);
}

TEST(OverlayScrollBar, ShowsOnEnterOnlyWithSomethingToScroll)
{
    SuspendedScrollBar_ListWidget fitting;
    fill(fitting, 2);
    sendEvent(fitting, QEvent::Enter);
    EXPECT_FALSE(overlayOf(fitting)->isVisible());

    SuspendedScrollBar_ListWidget list;
    fill(list, 12);
    sendEvent(list, QEvent::Enter);
    EXPECT_TRUE(overlayOf(list)->isVisible());
    sendEvent(list, QEvent::Leave);
    EXPECT_FALSE(overlayOf(list)->isVisible());

    list.setBarSuppressed(true);
    sendEvent(list, QEvent::Enter);
    EXPECT_FALSE(overlayOf(list)->isVisible());
    list.setBarSuppressed(false);
    sendEvent(list, QEvent::Enter);
    EXPECT_TRUE(overlayOf(list)->isVisible());

    // Emptying the list shrinks the range below 1, which hides the bar even with the mouse over it.
    list.clear();
    list.doItemsLayout();
    EXPECT_FALSE(overlayOf(list)->isVisible());
}

TEST(OverlayScrollBar, TableSignalsAndShowsLikeTheList)
{
    SuspendedScrollBar_TableWidget table;
    table.setFrameShape(QFrame::NoFrame);
    table.horizontalHeader()->hide();
    table.resize(viewSide, viewSide);
    table.setColumnCount(1);
    table.setRowCount(12);
    for (int row = 0; row < 12; ++row)
        table.setRowHeight(row, rowHeight);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    table.doItemsLayout();
    ASSERT_GT(table.verticalScrollBar()->maximum(), 0);

    QSignalSpy toBottom(&table, &SuspendedScrollBar_TableWidget::toBottom);
    overlayOf(table)->setValue(table.verticalScrollBar()->maximum());
    EXPECT_EQ(toBottom.count(), 1);
    EXPECT_EQ(table.verticalScrollBar()->value(), table.verticalScrollBar()->maximum());
    sendEvent(table, QEvent::Enter);
    EXPECT_TRUE(overlayOf(table)->isVisible());
    sendEvent(table, QEvent::Leave);
    EXPECT_FALSE(overlayOf(table)->isVisible());
}

TEST(SuspendedScrollBarList, ActsOnThePressAndNeverClicks)
{
    SuspendedScrollBar_ListWidget list;
    fill(list, 2);
    list.resize(viewSide, 2 * rowHeight + 50);
    QList<QListWidgetItem *> pressed;
    QObject::connect(&list, &SuspendedScrollBar_ListWidget::pressedItem,
                     [&](QListWidgetItem *item) { pressed << item; });
    int clicks = 0;
    QObject::connect(&list, &QListWidget::itemClicked, [&] { ++clicks; });
    QWidget *viewport = list.viewport();
    const QPoint first = list.visualItemRect(list.item(0)).center();
    const QPoint second = list.visualItemRect(list.item(1)).center();
    const QPoint empty(10, 2 * rowHeight + 30);

    QTest::mousePress(viewport, Qt::LeftButton, {}, first);
    ASSERT_EQ(pressed.count(), 1);
    EXPECT_EQ(pressed[0], list.item(0));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, empty);
    EXPECT_EQ(list.lastPressedItem(), list.item(0)) << "a release over empty space keeps the pressed item";

    QTest::mousePress(viewport, Qt::LeftButton, {}, first);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, second);
    EXPECT_EQ(list.lastPressedItem(), nullptr);

    QTest::mousePress(viewport, Qt::RightButton, {}, second);
    QTest::mousePress(viewport, Qt::LeftButton, {}, empty);
    EXPECT_EQ(pressed.count(), 2) << "only left presses on an item signal";
    QTest::mouseClick(viewport, Qt::LeftButton, {}, second);
    EXPECT_EQ(clicks, 0);
}

namespace {

/// A table of three columns whose custom header carries the select-all box.
struct HeaderedTable {
    HeaderedTable()
    {
        table.setHorizontalHeader(header);
        table.setColumnCount(3);
        table.resize(600, 200);
        header->setHeaderLabels({"Name", "Phone", "Date"});
        header->addCheckBox(&receiver);
    }

    Receiver receiver;
    SuspendedScrollBar_TableWidget table;
    CustomHeaderView *header = new CustomHeaderView(Qt::Horizontal, &table);
};

} // namespace

TEST(CustomHeader, ShowsCountsInTheFirstCellAndKeepsItsLabels)
{
    HeaderedTable headered;
    SuspendedScrollBar_TableWidget &table = headered.table;
    CustomHeaderView *header = headered.header;
    header->setCheckState(Qt::PartiallyChecked, 3, 120, "Name");
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));

    const auto labels = [&] { return header->findChildren<myLabel *>(); };
    ASSERT_EQ(labels().size(), 3);
    header->resizeSection(0, 200);
    header->grab();
    EXPECT_EQ(labels()[0]->text(), "Name (3/120)");
    EXPECT_EQ(labels()[1]->toolTip(), "Phone");
    EXPECT_EQ(header->checkBox()->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(header->checkBox()->geometry(), QRect(20, header->height() / 2 - 8, 16, 16));

    saveScreenshot(&table, "table_with_select_all_header");
    header->setHeaderLabels({"Contact", "Number", "Day"});
    header->resizeSection(0, 90);
    header->grab();
    EXPECT_EQ(labels().size(), 3) << "later texts change the cells, not the labels";
    EXPECT_EQ(labels()[2]->text(), "Day");
    EXPECT_TRUE(labels()[0]->text().endsWith(QChar(0x2026))) << labels()[0]->text().toStdString();
    EXPECT_EQ(labels()[0]->toolTip(), "Contact") << "the tool tip shows the whole text of the language now shown";

    click(header->checkBox());
    EXPECT_EQ(headered.receiver.clicks, QList<bool>{true});
}

TEST(CustomHeader, PaintsSectionsBeyondItsLabelsWithoutOne)
{
    SuspendedScrollBar_TableWidget table;
    auto *header = new CustomHeaderView(Qt::Horizontal, &table);
    table.setHorizontalHeader(header);
    table.setColumnCount(4);
    header->setHeaderLabels({});
    header->setHeaderLabels({"One", "Two"});
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    EXPECT_FALSE(header->grab().isNull());
    EXPECT_EQ(header->findChildren<myLabel *>().size(), 2);
}

/// Counts the paint events of the widgets it watches.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

TEST(CustomHeader, RestsOnceShownAndFollowsItsSectionsWithoutAPaint)
{
    HeaderedTable headered;
    SuspendedScrollBar_TableWidget &table = headered.table;
    CustomHeaderView *header = headered.header;
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));

    PaintCounter counter;
    header->viewport()->installEventFilter(&counter);
    for (myLabel *label : header->findChildren<myLabel *>())
        label->installEventFilter(&counter);
    // Left alone, the header settles: a window of 300 ms passes without a paint.
    const auto settles = [&] {
        return QTest::qWaitFor(
            [&] {
                counter.paints = 0;
                QTest::qWait(300);
                return counter.paints == 0;
            },
            10'000);
    };
    EXPECT_TRUE(settles()) << "the header keeps painting itself";

    // The labels follow the sections and the texts as they change, before anything paints.
    header->resizeSection(0, 250);
    header->setCheckState(Qt::Checked, 4, 4, "Name");
    QCoreApplication::processEvents();
    const auto labels = header->findChildren<myLabel *>();
    EXPECT_EQ(labels[0]->geometry().width(), 250);
    EXPECT_EQ(labels[1]->geometry().x(), 250);
    EXPECT_EQ(labels[0]->text(), "Name (4/4)");
    EXPECT_TRUE(settles());
}

TEST(CheckBoxStyle, DrawsTheSharedPictures)
{
    QCheckBox box("Select all");
    setCheckBoxStyle(&box, {}, "margin: 1px;");
    EXPECT_TRUE(box.styleSheet().contains("color: rgb(43,43,43); margin: 1px;"));
    for (const char *name : {"Checkbox_not", "Chekbox_all", "Chekbox_half"}) {
        for (const char *state : {"normal", "hover", "click"}) {
            const QString path = QStringLiteral(":/Res/UI/Browse/icon_%1_%2.png").arg(name, state);
            EXPECT_TRUE(box.styleSheet().contains(path));
            EXPECT_EQ(QPixmap(path).size(), QSize(16, 16)) << path.toStdString();
        }
    }
}

#include "list_and_table_widgets_test.moc"
