#include "recovery/ui/views/media/waterfall_model.h"

#include "recovery/backup/readers/qry_phone_photo_videos.h"
#include "recovery/ui/views/media/waterfall_item_widget.h"
#include "recovery/wechat/images/wx_img_loader.h"

#include <QImageReader>
#include <QListWidgetItem>

#include <cmath>

namespace {

constexpr int margin = 18;
constexpr int targetCell = 100;
/// The thumbnail is cut this much inside its image, and shown this much inside its cell.
constexpr int inset = 10;
/// A thumbnail larger than this is read at this size, far more than a tile shows.
constexpr int largestReadThumbnail = 1024;
const QString placeholder = QStringLiteral(":/Res/UI/Image/img_icloud_photo.png");

} // namespace

Qt::CheckState checkStateOf(const WaterfallRowItemInfo &record)
{
    if (record.checkCount == 0)
        return Qt::Unchecked;
    if (record.kind != WaterfallRowItemInfo::Header || record.checkCount >= record.groupTotal)
        return Qt::Checked;
    return Qt::PartiallyChecked;
}

WaterfallModel::WaterfallModel(std::shared_ptr<QryPhonePhotoVideos> reader, bool photos, std::function<int()> width)
    : m_reader(std::move(reader)), m_photos(photos), m_width(std::move(width))
{
    setParameters(rowsPerBlock, rowsPerPage, blocksKept);
    buildRows();
}

int WaterfallModel::computeColumns(int width, WaterfallLayout &layout)
{
    const int inner = width - 2 * margin;
    const float cellsInWidth =
        static_cast<float>(inner + layout.spacing) / static_cast<float>(targetCell + layout.spacing);
    const int columns = std::max(1, static_cast<int>(std::lround(cellsInWidth)));
    layout.cell = (inner - (columns - 1) * layout.spacing) / columns;
    layout.left = (width - columns * layout.cell - (columns - 1) * layout.spacing) / 2;
    return columns;
}

std::vector<WaterfallRowItemInfo> &WaterfallModel::records()
{
    static std::vector<WaterfallRowItemInfo> none;
    if (!m_reader)
        return none;
    return m_photos ? m_reader->photos : m_reader->videos;
}

WaterfallRowItemInfo &WaterfallModel::item(int index)
{
    return records().at(static_cast<size_t>(index));
}

int WaterfallModel::iCloudCount() const
{
    return m_reader ? (m_photos ? m_reader->photoICloudCount : m_reader->videoICloudCount) : 0;
}

int WaterfallModel::itemCount() const
{
    return m_reader ? (m_photos ? m_reader->photoCount : m_reader->videoCount) : 0;
}

void WaterfallModel::buildRows()
{
    const int columns = computeColumns(m_width(), m_layout);
    m_rows.clear();
    std::vector<WaterfallRowItemInfo> &list = records();
    const int count = m_reader ? (m_photos ? m_reader->photoRecordCount() : m_reader->videoRecordCount()) : 0;
    for (int index = 0; index < count;) {
        // Each day starts with its header, which counts the items that follow it.
        m_rows.push_back({WaterfallRow::DayHeader, {index}, {}, nullptr});
        int remaining = std::min(list[static_cast<size_t>(index)].groupTotal, count - index - 1);
        ++index;
        while (remaining > 0) {
            WaterfallRow row{WaterfallRow::Thumbnails, {}, {}, nullptr};
            for (int taken = std::min(columns, remaining); taken > 0; --taken, --remaining)
                row.indexes.push_back(index++);
            m_rows.push_back(std::move(row));
        }
    }
    for (WaterfallRow &row : m_rows) {
        for (const int index : row.indexes)
            list[static_cast<size_t>(index)].row = &row;
    }
    setPageTotal((static_cast<int>(m_rows.size()) + rowsPerPage - 1) / rowsPerPage);
}

void WaterfallModel::loadThumbnails(WaterfallRow &row)
{
    if (row.kind != WaterfallRow::Thumbnails || !row.thumbnails.empty())
        return;
    const int shown = std::max(1, m_layout.cell - inset);
    for (const int index : row.indexes) {
        // The file is the phone's: one that declares a huge size is read scaled down, or not at all.
        QImageReader reader(item(index).picture.thumbnailPath);
        QImage image = readScaledDown(reader, largestReadThumbnail);
        if (image.isNull())
            image.load(placeholder);
        const int side = std::max(1, std::min(image.width(), image.height()) - inset);
        row.thumbnails.push_back(
            image.copy(0, 0, side, side).scaled(shown, shown, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
}

void WaterfallModel::loadBlock(ViewOpContextBase *op)
{
    int first = 0, last = 0, step = 0, count = 0;
    nextBlockRange(op, first, last, step, count);
    for (int page = 0; page < count; ++page) {
        if (abortIfStopped(op, count - page))
            return;
        auto *delivery = static_cast<WaterfallModelContext *>(newDelivery(op, first + page * step));
        const int begin = delivery->page * rowsPerPage;
        const int end = std::min(begin + rowsPerPage, static_cast<int>(m_rows.size()));
        for (int n = 0; n < end - begin; ++n) {
            WaterfallRow &row = m_rows[static_cast<size_t>(op->isBackward() ? end - 1 - n : begin + n)];
            loadThumbnails(row);
            delivery->rows.push_back(&row);
        }
        delivery->rowCount = static_cast<int>(delivery->rows.size());
        deliver(delivery);
    }
}

void WaterfallModel::bindItem(QListWidgetItem *item, InfiniteListItemWidget *widget, int index,
                              ModelRetContextBase *mctx)
{
    widget->bindData(item, static_cast<WaterfallModelContext *>(mctx)->rows.at(static_cast<size_t>(index)));
}
