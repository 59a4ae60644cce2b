#pragma once

#include <QTableWidget>

class SuspendedScrollBar;

/// The table of the category views: an overlay scroll bar below the header while the mouse is over it, and `toBottom`
/// past three quarters of the content.
class SuspendedScrollBar_TableWidget : public QTableWidget
{
    Q_OBJECT

public:
    explicit SuspendedScrollBar_TableWidget(QWidget *parent = nullptr);

signals:
    /// Each time the scroll value moves past three quarters of its maximum.
    void toBottom();

public slots:
    void slt_valueChange_Widget(int value);

private:
    SuspendedScrollBar *m_bar;
};
