#include "recovery/ui/widgets/suspended_scroll_bar_list_widget.h"

#include "recovery/ui/widgets/suspended_scroll_bar.h"

#include <QMouseEvent>

namespace {

constexpr int listPadding = 0;

} // namespace

SuspendedScrollBar_ListWidget::SuspendedScrollBar_ListWidget(QWidget *parent)
    : QListWidget(parent), m_bar(SuspendedScrollBar::overItemView(listPadding, this))
{
    connect(m_bar, &QScrollBar::valueChanged, this, &SuspendedScrollBar_ListWidget::slt_valueChange_widget);
}

void SuspendedScrollBar_ListWidget::setBarSuppressed(bool suppressed)
{
    m_bar->setSuppressed(suppressed);
}

void SuspendedScrollBar_ListWidget::setRowWidget(QListWidgetItem *item, QWidget *widget)
{
    // A layout that is due for another reason runs as it would; the one that setting the widget asks for only places
    // the widgets, which needs no row laid out again.
    executeDelayedItemsLayout();
    setItemWidget(item, widget);
    QAbstractItemView::doItemsLayout(); // NOLINT(bugprone-parent-virtual-call)
}

void SuspendedScrollBar_ListWidget::doItemsLayout()
{
    ++m_fullLayouts;
    QListWidget::doItemsLayout();
}

void SuspendedScrollBar_ListWidget::slt_valueChange_widget(int value)
{
    if (SuspendedScrollBar::isPastThreeQuarters(value, verticalScrollBar()))
        emit toBottom();
    verticalScrollBar()->setValue(value);
}

void SuspendedScrollBar_ListWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressedItem = itemAt(event->pos());
        if (m_pressedItem)
            emit pressedItem(m_pressedItem);
    }
    QListWidget::mousePressEvent(event);
}

void SuspendedScrollBar_ListWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        if (QListWidgetItem *item = itemAt(event->pos()); item && item != m_pressedItem)
            m_pressedItem = nullptr;
    }
    // The item view's own handling would emit the click signals, which rows of these lists must not get.
    QWidget::mouseReleaseEvent(event); // NOLINT(bugprone-parent-virtual-call)
}

void SuspendedScrollBar_ListWidget::mouseMoveEvent(QMouseEvent *) {}
