#include "recovery/ui/search/results/q_search_list_view.h"

#include "recovery/ui/search/records/wx_msg_record.h"
#include "recovery/ui/search/results/q_suspended_scroll_bar.h"

#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <array>

namespace {

/// The room below the last record.
constexpr int rangeSlack = 50;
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
    updateRange();
    update();
}

void QSearchListView::updateRange()
{
    m_bar->setRange(0, std::max(0, layoutAll() - height() + rangeSlack));
}

int QSearchListView::layoutAll()
{
    m_tops.clear();
    int offset = 0;
    for (IWxMsgRecord *record : m_records) {
        record->layout(offset);
        m_tops.push_back(offset);
        offset += record->rect()->height();
    }
    m_tops.push_back(offset);
    return offset;
}

void QSearchListView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    painter.fillRect(rect(), background);
    painter.setPen(border);
    painter.drawRect(frame);

    // The tops are cached, so the visible span is found by binary search and only it is laid out and painted.
    const int scroll = m_bar->value();
    const int visibleHeight = frame.height();
    const auto firstTop = std::upper_bound(m_tops.begin(), m_tops.end() - 1, scroll);
    size_t first = static_cast<size_t>(std::max<std::ptrdiff_t>(firstTop - m_tops.begin() - 1, 0));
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
    updateRange();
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
