#include "recovery/ui/widgets/suspended_scroll_bar_table_widget.h"

#include "recovery/ui/widgets/suspended_scroll_bar.h"

namespace {

constexpr int tablePadding = 1;

} // namespace

SuspendedScrollBar_TableWidget::SuspendedScrollBar_TableWidget(QWidget *parent)
    : QTableWidget(parent), m_bar(SuspendedScrollBar::overItemView(tablePadding, this))
{
    connect(m_bar, &QScrollBar::valueChanged, this, &SuspendedScrollBar_TableWidget::slt_valueChange_Widget);
}

void SuspendedScrollBar_TableWidget::slt_valueChange_Widget(int value)
{
    if (SuspendedScrollBar::isPastThreeQuarters(value, verticalScrollBar()))
        emit toBottom();
    verticalScrollBar()->setValue(value);
}
