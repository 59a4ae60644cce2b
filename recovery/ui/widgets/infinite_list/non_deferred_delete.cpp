#include "recovery/ui/widgets/infinite_list/non_deferred_delete.h"

#include <QEvent>

bool NonDeferredDelete::event(QEvent *event)
{
    if (event->type() == QEvent::DeferredDelete)
        return true;
    return QWidget::event(event);
}
