#include "recovery/ui/search/results/q_suspended_scroll_bar.h"

namespace {

constexpr int flushPadding = 3;
constexpr int wheelDivisor = 7;

} // namespace

QSuspendedScrollBar::QSuspendedScrollBar(Qt::Orientation orientation, QWidget *parent)
    : SuspendedScrollBar(flushPadding, orientation, parent)
{
}

void QSuspendedScrollBar::scrollByWheel(int delta)
{
    setValue(value() - delta / wheelDivisor);
}
