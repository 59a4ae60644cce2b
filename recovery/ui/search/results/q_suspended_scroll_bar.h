#pragma once

#include "recovery/ui/widgets/suspended_scroll_bar.h"

/// The overlay scroll bar of the search lists: the lists' own bar, flush with the top of its track.
class QSuspendedScrollBar : public SuspendedScrollBar
{
    Q_OBJECT

public:
    QSuspendedScrollBar(Qt::Orientation orientation, QWidget *parent);

    /// Moves a value by a wheel turn: one notch of 120 is 17 pixels.
    void scrollByWheel(int delta);
};
