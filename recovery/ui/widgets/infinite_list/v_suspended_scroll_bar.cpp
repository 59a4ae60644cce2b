#include "recovery/ui/widgets/infinite_list/v_suspended_scroll_bar.h"

#include "recovery/ui/widgets/suspended_scroll_bar.h"

namespace {

constexpr double pageStepShare = 0.75;

} // namespace

VSuspendedScrollBar::VSuspendedScrollBar(QWidget *parent) : QScrollBar(Qt::Vertical, parent)
{
    setStyleSheet(SuspendedScrollBar::styleSheetWithPadding(QStringLiteral("padding-top:0px;")));
    setRange(0, 0);
    hide();
}

void VSuspendedScrollBar::slot_onRangeChanged(int min, int max)
{
    setMinimum(min);
    setRange(min, max);
    setPageStep(static_cast<int>((max + height()) * pageStepShare));
    if (max <= min)
        hide();
}

void VSuspendedScrollBar::slot_onValueChanged(int value)
{
    setValue(value);
}
