#pragma once

#include <QScrollBar>

/// The overlay scroll bar of an infinite list. Unlike the other lists' bar it keeps the minimum that the list reports,
/// since rows come and go at both ends.
class VSuspendedScrollBar : public QScrollBar
{
    Q_OBJECT

public:
    explicit VSuspendedScrollBar(QWidget *parent);

public slots:
    void slot_onRangeChanged(int min, int max);
    void slot_onValueChanged(int value);
};
