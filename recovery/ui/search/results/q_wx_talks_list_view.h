#pragma once

#include "recovery/ui/search/records/match_range.h"

#include <QWidget>

#include <memory>
#include <vector>

class QSuspendedScrollBar;
class WxTalkItem;

/// The matched conversations of a search, one painted row each. A left click on a row selects it and tells which.
class QWxTalksListView : public QWidget
{
    Q_OBJECT

public:
    QWxTalksListView(QWidget *parent, const std::vector<TalkMatch> &matches);
    ~QWxTalksListView() override;

    /// Takes new rows and selects the first, if any.
    void setItems(std::vector<std::unique_ptr<WxTalkItem>> items);
    /// Selects a row and tells it; an index past the end changes nothing.
    void select(int index);
    /// The row, or null past the end.
    [[nodiscard]] WxTalkItem *itemAt(int index) const;
    [[nodiscard]] int count() const { return static_cast<int>(m_items.size()); }
    void updateScrollRange();
    [[nodiscard]] QSuspendedScrollBar *scrollBar() const { return m_bar; }

signals:
    void talkItem_pushed(long index);

public slots:
    void on_valueChange_vertScrollBar(int value);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    /// The row under a point of the list, or -1.
    [[nodiscard]] int rowAt(QPoint point) const;
    void placeRows();

    QSuspendedScrollBar *m_bar;
    std::vector<std::unique_ptr<WxTalkItem>> m_items;
};
