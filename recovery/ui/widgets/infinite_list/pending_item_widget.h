#pragma once

#include "recovery/ui/widgets/infinite_list/non_deferred_delete.h"

class QListWidgetItem;
class QProgressIndicator;

/// The placeholder row with a spinner that stands at an end of the infinite list while a block loads there.
class PendingItemWidget : public NonDeferredDelete
{
    Q_OBJECT

public:
    PendingItemWidget();

    void setItem(QListWidgetItem *item) { m_item = item; }
    [[nodiscard]] QListWidgetItem *item() const { return m_item; }

    void startSpinner();
    void stopSpinner();
    [[nodiscard]] bool isSpinning() const { return m_spinning; }

    /// As wide as the list and 36 px high.
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QListWidgetItem *m_item = nullptr;
    QProgressIndicator *m_spinner;
    bool m_spinning = false;
};
