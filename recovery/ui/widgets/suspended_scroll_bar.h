#pragma once

#include <QScrollBar>

class QAbstractItemView;

/// The thin, rounded scroll bar that lies over the right edge of a list or table in place of its own. It follows the
/// view's hidden bar and shows while the mouse is over the view.
class SuspendedScrollBar : public QScrollBar
{
    Q_OBJECT

public:
    /// Padding type 0 and 2 leave 1 px above the handle's track, 1 leaves 41 px for a table's header, 3 leaves none.
    SuspendedScrollBar(int paddingType, Qt::Orientation orientation, QWidget *parent);

    /// The overlay look with the given padding declaration at the top of the track.
    [[nodiscard]] static QString styleSheetWithPadding(const QString &paddingTop);

    /// Gives a view per-pixel scrolling without bars of its own and a vertical overlay bar that follows its hidden
    /// one, lies along its right edge and shows while the mouse is over it. The caller connects the overlay's
    /// `valueChanged` to the slot that scrolls the view.
    [[nodiscard]] static SuspendedScrollBar *overItemView(int paddingType, QAbstractItemView *view);

    /// Whether a scroll value lies past three quarters of the view's content, where the next page is due.
    [[nodiscard]] static bool isPastThreeQuarters(int value, const QScrollBar *viewBar);

    /// Keeps the bar hidden when the mouse enters the view, for instance while a menu lies over it.
    void setSuppressed(bool suppressed) { m_suppressed = suppressed; }

    /// Places a vertical overlay bar along the right edge of a widget of that size.
    void placeAtRightEdge(QSize widgetSize);

    /// Lies along the right edge of a widget that draws its own content, and shows while the mouse is over it.
    void overlay(QWidget *widget) { widget->installEventFilter(this); }

public slots:
    void slt_valueChange_scrollBar(int value);
    /// The range starts at 0 whatever the widget reports; a range that shrinks below 1 hides the bar.
    void slt_rangeChanged(int min, int max);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_suppressed = false;
};
