#pragma once

#include "recovery/ui/widgets/infinite_list/infinite_list_base.h"

#include <QElapsedTimer>
#include <QTimer>

#include <memory>

class MediaView;
class QryPhonePhotoVideos;
class WaterfallModel;

/// The wall of a photo or video view: day headers and rows of thumbnails that fill the width, loaded a block at a
/// time. A resize lays it out again once the size has stayed for a moment.
class WaterfallList : public InfiniteListBase
{
    Q_OBJECT

public:
    explicit WaterfallList(QWidget *parent = nullptr);

    void setOwner(MediaView *owner) { m_owner = owner; }
    [[nodiscard]] MediaView *owner() const { return m_owner; }

    /// Shows the photos or the videos of the reader from their first rows.
    void setData(std::shared_ptr<QryPhonePhotoVideos> reader, bool photos);
    /// Lets go of the rows and of the reader.
    void releaseModel();
    /// Cuts the rows for the current width and shows them from the top.
    void relayout();

    [[nodiscard]] WaterfallModel *waterfallModel() const;

protected:
    InfiniteListItemWidget *createItemWidget() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void createModel(std::shared_ptr<QryPhonePhotoVideos> reader, bool photos);
    void fillView();
    void onTimer();

    MediaView *m_owner = nullptr;
    bool m_resizing = false;
    QElapsedTimer m_lastResize;
    QTimer m_relayoutTimer;
};
