#pragma once

#include "recovery/ui/widgets/infinite_list/infinite_list_contexts.h"
#include "recovery/ui/widgets/infinite_list/infinite_list_model_base.h"

#include <QImage>

#include <functional>
#include <memory>
#include <vector>

class QryPhonePhotoVideos;
class WaterfallItemWidget;
struct WaterfallRowItemInfo;

/// One row of the wall: a day's header, or up to a row's width of that day's thumbnails.
class WaterfallRow
{
public:
    enum Kind { DayHeader = 0, Thumbnails = 1 };

    int kind = DayHeader;
    /// Indexes into the reader's list: the header's own, or the thumbnails' from left to right.
    std::vector<int> indexes;
    /// The thumbnails of a loaded row, in the order of `indexes`; made on a loader thread.
    std::vector<QImage> thumbnails;
    /// The widget that shows the row while it is in the list.
    WaterfallItemWidget *widget = nullptr;
};

/// Where the thumbnails of a row lie.
struct WaterfallLayout {
    int padding = 10;
    int spacing = 8;
    int cell = 0;
    int left = 0;
};

/// The rows of one page that a loader delivers.
struct WaterfallModelContext : ModelRetContextBase {
    std::vector<WaterfallRow *> rows;
};

/// The check state of a header or an item: none, some of the day, or all.
[[nodiscard]] Qt::CheckState checkStateOf(const WaterfallRowItemInfo &record);

/// The photos or the videos of the camera roll as rows of the wall, cut to the list's width.
class WaterfallModel : public InfiniteListModelBase
{
public:
    static constexpr int rowsPerBlock = 36;
    static constexpr int rowsPerPage = 12;
    static constexpr int blocksKept = 3;

    /// Without a reader the model is empty.
    WaterfallModel(std::shared_ptr<QryPhonePhotoVideos> reader, bool photos, std::function<int()> width);

    /// Cuts the rows again for the list's width now. Only while no loader reads the rows: the list itself puts a new
    /// model in place of one that its loaders may hold.
    void rebuildRows() { buildRows(); }

    /// The number of columns for a list of that width; the cell and left offset go into the layout.
    static int computeColumns(int width, WaterfallLayout &layout);

    [[nodiscard]] std::vector<WaterfallRow> &rows() { return m_rows; }
    [[nodiscard]] WaterfallRowItemInfo &item(int index);
    [[nodiscard]] bool isPhotos() const { return m_photos; }
    [[nodiscard]] const std::shared_ptr<QryPhonePhotoVideos> &reader() const { return m_reader; }
    [[nodiscard]] const WaterfallLayout &layout() const { return m_layout; }
    /// Items that lie only in iCloud, and items in all; day headers are no items.
    [[nodiscard]] int iCloudCount() const;
    [[nodiscard]] int itemCount() const;
    [[nodiscard]] std::vector<WaterfallRowItemInfo> &records();

    [[nodiscard]] int rowCount() const override { return pageTotal(); }
    [[nodiscard]] ModelRetContextBase *newRetContext() override { return new WaterfallModelContext; }
    void freeRetContext(ModelRetContextBase *mctx) override { delete mctx; }
    void loadBlock(ViewOpContextBase *op) override;
    void bindItem(QListWidgetItem *item, InfiniteListItemWidget *widget, int index, ModelRetContextBase *mctx) override;

private:
    void buildRows();
    void loadThumbnails(WaterfallRow &row);

    std::shared_ptr<QryPhonePhotoVideos> m_reader;
    bool m_photos;
    std::function<int()> m_width;
    WaterfallLayout m_layout;
    std::vector<WaterfallRow> m_rows;
};
