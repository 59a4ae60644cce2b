#pragma once

#include "recovery/ui/widgets/infinite_list/non_deferred_delete.h"

class QListWidgetItem;

/// The row widget of an infinite list. The list keeps row widgets in a pool and binds each to one row at a time, so a
/// subclass shows whatever it is bound to and forgets it again.
class InfiniteListItemWidget : public NonDeferredDelete
{
    Q_OBJECT

public:
    InfiniteListItemWidget() : NonDeferredDelete(nullptr) {}

    /// Shows the row and sets the item's size hint. `record` is the subclass's row record, which the delivery holds
    /// for the model's `bindItem`; a widget that keeps it copies what it needs.
    virtual void bindData(QListWidgetItem *item, const void *record) = 0;

    /// Forgets the row: the widget goes back into the pool.
    virtual void resetData() = 0;
};
