#include "recovery/ui/widgets/infinite_list/pending_item_widget.h"

#include "uikit/q_progress_indicator.h"

#include <QListWidget>

namespace {

constexpr int rowHeight = 36;
constexpr int spinnerSide = 18;
constexpr int spinnerTop = 9;

} // namespace

PendingItemWidget::PendingItemWidget() : m_spinner(new QProgressIndicator(this))
{
    m_spinner->setColor(QColor(0x66, 0x66, 0x66));
}

void PendingItemWidget::startSpinner()
{
    m_spinner->startAnimation();
    m_spinning = true;
}

void PendingItemWidget::stopSpinner()
{
    m_spinner->stopAnimation();
    m_spinning = false;
}

QSize PendingItemWidget::sizeHint() const
{
    const QListWidget *list = m_item ? m_item->listWidget() : nullptr;
    return {list ? list->width() : 0, rowHeight};
}

void PendingItemWidget::resizeEvent(QResizeEvent *event)
{
    m_spinner->setGeometry((width() - rowHeight) / 2, spinnerTop, spinnerSide, spinnerSide);
    NonDeferredDelete::resizeEvent(event);
}
