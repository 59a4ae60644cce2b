#include "recovery/ui/widgets/suspended_scroll_bar_table_widget.h"

#include "recovery/ui/widgets/suspended_scroll_bar.h"
#include "uikit/elided_label.h"

#include <QStyledItemDelegate>

namespace {

constexpr int tablePadding = 1;

/// Hands the style only the part of a cell's text that the cell can show: the style lays out the whole text it is
/// given at every paint, and a name from the phone may be of any length.
class ShowablePartDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // A size asked for without a cell has no width to cut to.
        if (option->rect.width() > 0)
            option->text = showablePart(option->text, option->textElideMode, option->rect.width());
    }
};

} // namespace

SuspendedScrollBar_TableWidget::SuspendedScrollBar_TableWidget(QWidget *parent)
    : QTableWidget(parent), m_bar(SuspendedScrollBar::overItemView(tablePadding, this))
{
    connect(m_bar, &QScrollBar::valueChanged, this, &SuspendedScrollBar_TableWidget::slt_valueChange_Widget);
    setItemDelegate(new ShowablePartDelegate(this));
}

void SuspendedScrollBar_TableWidget::slt_valueChange_Widget(int value)
{
    if (SuspendedScrollBar::isPastThreeQuarters(value, verticalScrollBar()))
        emit toBottom();
    verticalScrollBar()->setValue(value);
}
