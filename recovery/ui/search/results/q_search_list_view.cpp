#include "recovery/ui/search/results/q_search_list_view.h"

#include "recovery/ui/search/records/wx_msg_record.h"
#include "recovery/ui/search/results/q_suspended_scroll_bar.h"

#include <QPainter>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QWheelEvent>

#include <algorithm>
#include <array>

namespace {

/// The room below the last record.
constexpr int rangeSlack = 50;
/// The height of a record not measured yet, before any is.
constexpr int estimatedHeight = 80;
/// Measuring moves the records; a few rounds settle what shows.
constexpr int maxMeasureRounds = 4;
const QColor background(242, 242, 242);
const QColor border(185, 185, 185);
const QString locatePrefix = QStringLiteral("#locate?point=");

constexpr std::array<int, 6> shownTypes{1, -1, 49, 10000, 10002, 3};

bool isShownType(const IWxMsgRecord *record)
{
    return std::find(shownTypes.begin(), shownTypes.end(), record->type()) != shownTypes.end();
}

} // namespace

QSearchListView::QSearchListView(QWidget *parent) : QWidget(parent), m_bar(new QSuspendedScrollBar(Qt::Vertical, this))
{
    m_bar->overlay(this);
    connect(m_bar, &QScrollBar::valueChanged, this, &QSearchListView::on_valueChange_vertScrollBar);
}

void QSearchListView::hideRecord(IWxMsgRecord *record)
{
    if (*record->widgetState()) {
        record->destroyWidgets();
        *record->widgetState() = false;
    }
}

void QSearchListView::setRecords(const std::vector<IWxMsgRecord *> &records)
{
    for (IWxMsgRecord *record : m_records)
        hideRecord(record);
    m_visible.clear();
    m_records.clear();
    std::copy_if(records.begin(), records.end(), std::back_inserter(m_records), isShownType);
    m_heights.assign(m_records.size(), 0);
    forgetMeasures();
    layoutAll();
    measureNearView();
    update();
}

void QSearchListView::forgetMeasures()
{
    m_measured.assign(m_records.size(), false);
    m_measuredHeights = 0;
    m_measuredCount = 0;
}

int QSearchListView::shownHeight(size_t index) const
{
    if (m_measured[index] || m_heights[index] > 0)
        return m_heights[index];
    return m_measuredCount > 0 ? static_cast<int>(m_measuredHeights / m_measuredCount) : estimatedHeight;
}

void QSearchListView::layoutAll()
{
    m_tops.resize(m_records.size() + 1);
    int offset = 0;
    for (size_t index = 0; index < m_records.size(); ++index) {
        m_tops[index] = offset;
        offset += shownHeight(index);
    }
    m_tops.back() = offset;
}

size_t QSearchListView::recordAt(int offset) const
{
    const auto above = std::upper_bound(m_tops.begin(), m_tops.end() - 1, offset);
    return static_cast<size_t>(std::max<std::ptrdiff_t>(above - m_tops.begin() - 1, 0));
}

void QSearchListView::measureNearView()
{
    // A screen above and below what shows is measured, so that a wheel step finds its records measured; the rest
    // keep their height from an earlier width, or the measured average, until they come near.
    for (int round = 0; round < maxMeasureRounds; ++round) {
        const int scroll = m_bar->value();
        const bool atEnd = scroll > 0 && scroll >= m_bar->maximum();
        const size_t anchor = recordAt(scroll);
        const int anchorOffset = m_records.empty() ? 0 : scroll - m_tops[anchor];
        bool measuredAny = false;
        for (size_t index = recordAt(scroll - height());
             index < m_records.size() && m_tops[index] < scroll + 2 * height(); ++index) {
            if (m_measured[index])
                continue;
            m_records[index]->layout(0);
            m_heights[index] = m_records[index]->rect()->height();
            m_measured[index] = true;
            m_measuredHeights += m_heights[index];
            ++m_measuredCount;
            measuredAny = true;
        }
        // Only new measures move the tops; a new height of the view moves only the range.
        if (measuredAny)
            layoutAll();
        updateRange();
        // What the user looks at stays where it was: the record at the top, or the end of the list.
        const int kept = atEnd ? m_bar->maximum() : (m_records.empty() ? 0 : m_tops[anchor] + anchorOffset);
        if (kept != m_bar->value()) {
            const QSignalBlocker quiet(m_bar);
            m_bar->setValue(kept);
        }
        if (!measuredAny)
            return;
    }
}

void QSearchListView::updateRange()
{
    m_bar->setRange(0, std::max(0, m_tops.back() - height() + rangeSlack));
}

void QSearchListView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    painter.fillRect(rect(), background);
    painter.setPen(border);
    painter.drawRect(frame);

    // The tops are kept, so the visible span is found by binary search and only it is measured, laid out and painted.
    measureNearView();
    const int scroll = m_bar->value();
    const int visibleHeight = frame.height();
    const size_t first = recordAt(scroll);
    std::vector<IWxMsgRecord *> shown;
    for (size_t index = first; index < m_records.size() && m_tops[index] - scroll < visibleHeight; ++index) {
        IWxMsgRecord *record = m_records[index];
        record->layout(m_tops[index] - scroll);
        const QRect *place = record->rect();
        if (place->bottom() <= 0 || place->top() >= visibleHeight)
            continue;
        if (!*record->widgetState()) {
            record->createWidgets();
            *record->widgetState() = true;
        }
        record->paint(&painter);
        shown.push_back(record);
    }
    for (IWxMsgRecord *record : m_visible)
        if (std::find(shown.begin(), shown.end(), record) == shown.end())
            hideRecord(record);
    m_visible = std::move(shown);
}

void QSearchListView::resizeEvent(QResizeEvent *event)
{
    // A record's height follows the width: only the records near the view are measured again now, the others as they
    // come near.
    if (event->size().width() != event->oldSize().width())
        forgetMeasures();
    measureNearView();
    QWidget::resizeEvent(event);
}

void QSearchListView::wheelEvent(QWheelEvent *event)
{
    m_bar->scrollByWheel(event->angleDelta().y());
    update();
}

void QSearchListView::on_valueChange_vertScrollBar(int)
{
    update();
}

void QSearchListView::on_locationClicked(const QString &urlString)
{
    if (!urlString.startsWith(locatePrefix))
        return;
    bool parsed = false;
    const std::uint64_t id = urlString.mid(locatePrefix.size()).toULongLong(&parsed);
    if (!parsed)
        return;
    for (IWxMsgRecord *record : m_records) {
        auto *message = dynamic_cast<WxMsgRecord *>(record);
        if (message && message->linkId() == id) {
            emit showMessageContext(message);
            return;
        }
    }
}
