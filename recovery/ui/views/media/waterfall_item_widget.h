#pragma once

#include "recovery/ui/widgets/infinite_list/infinite_list_item_widget.h"

class QCheckBox;
class WaterfallList;
class WaterfallRow;
struct WaterfallRowItemInfo;

/// The widget of one wall row: a day's box with its date, or the day's thumbnails as tiles. Ticks go into the records
/// and are counted by the view that owns the wall.
class WaterfallItemWidget : public InfiniteListItemWidget
{
    Q_OBJECT

public:
    explicit WaterfallItemWidget(WaterfallList *list);

    void bindData(QListWidgetItem *item, const void *record) override;
    void resetData() override;

    /// Ticks or unticks the whole row from the view's select-all.
    void setChecked(bool checked);
    /// The day box shows its header's state again.
    void showHeaderState();
    /// On a day's row: one of the day's thumbnails was ticked or unticked.
    void onItemToggled(bool checked);

public slots:
    void CkBox_Clicked();
    void Label_Clicked(bool checked, WaterfallRowItemInfo *record);

private:
    void bindThumbnails();
    void bindDayHeader();

    QListWidgetItem *m_item = nullptr;
    WaterfallRow *m_row = nullptr;
    QCheckBox *m_dayBox = nullptr;
    WaterfallList *m_list;
    bool m_binding = false;
};
