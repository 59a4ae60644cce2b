#include "recovery/ui/views/media/waterfall_list.h"

#include "recovery/backup/readers/qry_phone_photo_videos.h"
#include "recovery/ui/views/media/waterfall_item_widget.h"
#include "recovery/ui/views/media/waterfall_model.h"

namespace {

/// How long the size must stay before the wall is laid out again.
constexpr int settleMilliseconds = 100;

} // namespace

WaterfallList::WaterfallList(QWidget *parent) : InfiniteListBase(parent)
{
    m_relayoutTimer.setInterval(settleMilliseconds);
    connect(&m_relayoutTimer, &QTimer::timeout, this, &WaterfallList::onTimer);
    createModel(nullptr, true);
}

WaterfallModel *WaterfallList::waterfallModel() const
{
    return static_cast<WaterfallModel *>(model());
}

void WaterfallList::createModel(std::shared_ptr<QryPhonePhotoVideos> reader, bool photos)
{
    auto made = std::make_unique<WaterfallModel>(std::move(reader), photos, [this] { return width(); });
    installModel(std::move(made));
}

void WaterfallList::setData(std::shared_ptr<QryPhonePhotoVideos> reader, bool photos)
{
    reset();
    createModel(std::move(reader), photos);
    fillView();
}

void WaterfallList::releaseModel()
{
    // An empty model in its place frees the rows and the model's hold on the reader.
    createModel(nullptr, waterfallModel()->isPhotos());
}

void WaterfallList::fillView()
{
    if (waterfallModel()->rowCount() > 0)
        showFromBlock(1);
}

void WaterfallList::relayout()
{
    // A model cut for the new width takes the old one's place once the loaders have let go of it.
    createModel(waterfallModel()->reader(), waterfallModel()->isPhotos());
    fillView();
}

InfiniteListItemWidget *WaterfallList::createItemWidget()
{
    return new WaterfallItemWidget(this);
}

void WaterfallList::resizeEvent(QResizeEvent *event)
{
    if (waterfallModel()->rowCount() > 0) {
        m_lastResize.start();
        if (!m_resizing) {
            m_resizing = true;
            reset();
            m_relayoutTimer.start();
        }
    }
    InfiniteListBase::resizeEvent(event);
}

void WaterfallList::onTimer()
{
    if (!m_resizing || m_lastResize.elapsed() < settleMilliseconds)
        return;
    m_resizing = false;
    m_relayoutTimer.stop();
    relayout();
}
