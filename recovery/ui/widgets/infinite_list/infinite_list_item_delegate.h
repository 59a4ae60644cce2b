#pragma once

#include <QStyledItemDelegate>

/// Paints the rows of an infinite list without text, selection or focus frame: the row widgets draw everything.
class InfiniteListItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};
