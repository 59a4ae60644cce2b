#include "recovery/ui/search/results/q_wx_talks_list_view.h"

#include "recovery/ui/search/results/q_suspended_scroll_bar.h"
#include "recovery/ui/search/results/wx_talk_item.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

/// The room below the last row.
constexpr int rangeSlack = 20;
const QColor frameColour(185, 185, 185);

} // namespace

QWxTalksListView::QWxTalksListView(QWidget *parent, const std::vector<TalkMatch> &matches)
    : QWidget(parent), m_bar(new QSuspendedScrollBar(Qt::Vertical, this))
{
    m_bar->overlay(this);
    connect(m_bar, &QScrollBar::valueChanged, this, &QWxTalksListView::on_valueChange_vertScrollBar);
    for (const TalkMatch &match : matches) {
        auto item = std::make_unique<WxTalkItem>(this, match.session, match.nameRanges, match.dateRanges);
        item->records = match.records;
        m_items.push_back(std::move(item));
    }
    if (!m_items.empty())
        select(0);
    setMouseTracking(true);
}

QWxTalksListView::~QWxTalksListView() = default;

void QWxTalksListView::setItems(std::vector<std::unique_ptr<WxTalkItem>> items)
{
    m_items = std::move(items);
    m_bar->setValue(0);
    if (!m_items.empty())
        select(0);
    updateScrollRange();
    update();
}

void QWxTalksListView::select(int index)
{
    if (index < 0 || index >= count())
        return;
    for (int row = 0; row < count(); ++row)
        m_items[static_cast<size_t>(row)]->selected = row == index;
    update();
    emit talkItem_pushed(index);
}

WxTalkItem *QWxTalksListView::itemAt(int index) const
{
    return index >= 0 && index < count() ? m_items[static_cast<size_t>(index)].get() : nullptr;
}

void QWxTalksListView::updateScrollRange()
{
    m_bar->setRange(0, std::max(0, count() * WxTalkItem::height - height() + rangeSlack));
}

void QWxTalksListView::on_valueChange_vertScrollBar(int)
{
    update();
}

void QWxTalksListView::placeRows()
{
    for (int row = 0; row < count(); ++row)
        m_items[static_cast<size_t>(row)]->setTop(row * WxTalkItem::height - m_bar->value());
}

int QWxTalksListView::rowAt(QPoint point) const
{
    const int offset = point.y() + m_bar->value();
    if (offset < 0 || point.x() < 0 || point.x() >= width())
        return -1;
    const int row = offset / WxTalkItem::height;
    return row < count() ? row : -1;
}

void QWxTalksListView::mousePressEvent(QMouseEvent *event)
{
    for (const auto &item : m_items)
        item->selected = false;
    const int row = event->button() == Qt::LeftButton ? rowAt(event->pos()) : -1;
    if (row >= 0)
        select(row);
    else
        update();
}

void QWxTalksListView::mouseMoveEvent(QMouseEvent *event)
{
    const int row = rowAt(event->pos());
    for (int index = 0; index < count(); ++index)
        m_items[static_cast<size_t>(index)]->hovered = index == row;
    update();
    QWidget::mouseMoveEvent(event);
}

void QWxTalksListView::wheelEvent(QWheelEvent *event)
{
    m_bar->scrollByWheel(event->angleDelta().y());
    update();
}

void QWxTalksListView::leaveEvent(QEvent *event)
{
    for (const auto &item : m_items)
        item->hovered = false;
    update();
    QWidget::leaveEvent(event);
}

void QWxTalksListView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    placeRows();
    // Only the rows in view are painted: their date texts are formatted at each paint.
    const int first = std::max(m_bar->value() / WxTalkItem::height, 0);
    const int last = std::min(count() - 1, (m_bar->value() + height()) / WxTalkItem::height);
    for (int row = first; row <= last; ++row)
        m_items[static_cast<size_t>(row)]->paint(&painter);
    painter.setPen(QPen(frameColour, 1));
    painter.drawRect(rect().adjusted(0, 0, -1, -2));
}

void QWxTalksListView::resizeEvent(QResizeEvent *event)
{
    updateScrollRange();
    QWidget::resizeEvent(event);
}
