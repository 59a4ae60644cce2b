#include "recovery/ui/views/media/waterfall_item_widget.h"

#include "recovery/backup/readers/qry_phone_photo_videos.h"
#include "recovery/ui/views/media/media_view.h"
#include "recovery/ui/views/media/push_label.h"
#include "recovery/ui/views/media/waterfall_list.h"
#include "recovery/ui/views/media/waterfall_model.h"
#include "recovery/ui/widgets/check_box_style.h"

#include <QCheckBox>
#include <QListWidgetItem>

namespace {

constexpr int dayBoxHeight = 20;

void setItemChecked(WaterfallRowItemInfo &record, bool checked)
{
    if (!record.iCloud)
        record.checkCount = checked ? 1 : 0;
}

} // namespace

WaterfallItemWidget::WaterfallItemWidget(WaterfallList *list) : m_list(list) {}

void WaterfallItemWidget::bindData(QListWidgetItem *item, const void *record)
{
    m_item = item;
    m_row = static_cast<WaterfallRow *>(const_cast<void *>(record));
    m_row->widget = this;
    m_binding = true;
    if (m_row->kind == WaterfallRow::Thumbnails)
        bindThumbnails();
    else
        bindDayHeader();
    m_binding = false;
}

void WaterfallItemWidget::bindThumbnails()
{
    WaterfallModel &model = *m_list->waterfallModel();
    const WaterfallLayout &layout = model.layout();
    for (size_t j = 0; j < m_row->indexes.size(); ++j) {
        WaterfallRowItemInfo &record = model.item(m_row->indexes[j]);
        auto *tile = new PushLabel(this);
        connect(tile, &PushLabel::clicked, this, &WaterfallItemWidget::Label_Clicked);
        if (j < m_row->thumbnails.size())
            tile->setPixmap(QPixmap::fromImage(m_row->thumbnails[j]));
        tile->setAlignment(Qt::AlignCenter);
        tile->setGeometry((layout.cell + layout.spacing) * static_cast<int>(j) + layout.left - 2, layout.padding / 2,
                          layout.cell, layout.cell);
        tile->setItem(&record);
        tile->setOwnerView(m_list->owner());
        if (model.isPhotos())
            tile->setPhotoMode();
        else
            tile->setVideoMode();
        tile->show();
    }
    m_item->setSizeHint({10, layout.cell + layout.padding});
}

void WaterfallItemWidget::bindDayHeader()
{
    WaterfallModel &model = *m_list->waterfallModel();
    const WaterfallRowItemInfo &header = model.item(m_row->indexes.front());
    m_dayBox = new QCheckBox(this);
    m_dayBox->setFocusPolicy(Qt::NoFocus);
    m_dayBox->setGeometry(10, 5, width(), dayBoxHeight);
    m_dayBox->setTristate(true);
    setCheckBoxStyle(m_dayBox, {}, QStringLiteral("padding-left:10px;"));
    m_dayBox->setText(header.date.section(' ', 0, 0));
    showHeaderState();
    connect(m_dayBox, &QCheckBox::clicked, this, &WaterfallItemWidget::CkBox_Clicked);
    m_dayBox->show();
    m_item->setSizeHint({10, dayBoxHeight + model.layout().padding});
}

void WaterfallItemWidget::resetData()
{
    const QList<PushLabel *> tiles = findChildren<PushLabel *>(QString(), Qt::FindDirectChildrenOnly);
    for (PushLabel *tile : tiles) {
        tile->hide();
        tile->deleteLater();
    }
    if (m_dayBox) {
        m_dayBox->hide();
        m_dayBox->deleteLater();
        m_dayBox = nullptr;
    }
    m_item = nullptr;
    if (m_row) {
        m_row->thumbnails.clear();
        m_row->widget = nullptr;
        m_row = nullptr;
    }
}

void WaterfallItemWidget::showHeaderState()
{
    if (m_dayBox && m_row)
        m_dayBox->setCheckState(checkStateOf(m_list->waterfallModel()->item(m_row->indexes.front())));
}

void WaterfallItemWidget::onItemToggled(bool)
{
    // The header has counted the change: its box shows the state that the count now gives.
    showHeaderState();
}

void WaterfallItemWidget::Label_Clicked(bool checked, WaterfallRowItemInfo *record)
{
    if (m_binding)
        return;
    m_list->owner()->updateCheckCount(checked ? 1 : -1);
    WaterfallRowItemInfo *header = record->header;
    if (!header)
        return;
    header->addChecked(checked);
    // The day's header may lie in a row that is not loaded; its box shows the count when it comes back.
    if (header->row && header->row->widget)
        header->row->widget->onItemToggled(checked);
}

void WaterfallItemWidget::CkBox_Clicked()
{
    if (m_binding || !m_row)
        return;
    WaterfallModel &model = *m_list->waterfallModel();
    WaterfallRowItemInfo &header = model.item(m_row->indexes.front());
    const int before = header.checkCount;
    const Qt::CheckState state = checkStateOf(header);
    const bool checked = !(state == Qt::Checked || (state == Qt::PartiallyChecked && header.groupICloud > 0));
    header.setCheckedCount(checked ? header.groupTotal - header.groupICloud : 0);
    if (checked && header.groupICloud > 0)
        m_list->owner()->showICloudNotice();
    showHeaderState();

    std::vector<WaterfallRow> &rows = model.rows();
    for (auto row = rows.begin() + (m_row - rows.data()) + 1; row != rows.end() && row->kind != WaterfallRow::DayHeader;
         ++row) {
        if (row->widget) {
            row->widget->setChecked(checked);
            continue;
        }
        for (const int index : row->indexes)
            setItemChecked(model.item(index), checked);
    }
    m_list->owner()->updateCheckCount(header.checkCount - before);
}

void WaterfallItemWidget::setChecked(bool checked)
{
    if (!m_row)
        return;
    WaterfallModel &model = *m_list->waterfallModel();
    if (m_row->kind == WaterfallRow::DayHeader) {
        WaterfallRowItemInfo &header = model.item(m_row->indexes.front());
        header.setCheckedCount(checked ? header.groupTotal - header.groupICloud : 0);
        showHeaderState();
        return;
    }
    const QList<PushLabel *> tiles = findChildren<PushLabel *>(QString(), Qt::FindDirectChildrenOnly);
    for (PushLabel *tile : tiles) {
        if (!tile->isHidden())
            tile->setChecked(checked);
    }
    for (const int index : m_row->indexes)
        setItemChecked(model.item(index), checked);
}
