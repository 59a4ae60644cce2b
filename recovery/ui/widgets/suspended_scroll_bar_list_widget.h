#pragma once

#include <QListWidget>

class SuspendedScrollBar;

/// The list of the history page, the navigation pane and the list views: an overlay scroll bar while the mouse is over
/// it, `toBottom` past three quarters of the content, and `pressedItem` on a left press. A release never clicks, so
/// rows act on the press alone.
class SuspendedScrollBar_ListWidget : public QListWidget
{
    Q_OBJECT

public:
    explicit SuspendedScrollBar_ListWidget(QWidget *parent = nullptr);

    /// Keeps the bar hidden on enter, while a drop-down menu lies over the list.
    void setBarSuppressed(bool suppressed);

    /// The item under the last left press, until a release over another item.
    [[nodiscard]] QListWidgetItem *lastPressedItem() const { return m_pressedItem; }

    /// Gives the item its row widget. Only the widget changes, so the rows are not laid out again for it: in a long
    /// list that layout costs as much as the list is long, once for every row that comes near the screen.
    void setRowWidget(QListWidgetItem *item, QWidget *widget);
    /// How many times every row was laid out.
    [[nodiscard]] int fullLayouts() const { return m_fullLayouts; }

    void doItemsLayout() override;

signals:
    /// Each time the scroll value moves past three quarters of its maximum.
    void toBottom();
    void pressedItem(QListWidgetItem *item);

public slots:
    void slt_valueChange_widget(int value);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    SuspendedScrollBar *m_bar;
    QListWidgetItem *m_pressedItem = nullptr;
    int m_fullLayouts = 0;
};
