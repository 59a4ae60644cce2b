#pragma once

#include <QWidget>

/// A widget that `deleteLater` cannot destroy, only an explicit delete. An item view asks for the deferred deletion
/// of every widget taken off one of its items; the infinite list keeps its row widgets for reuse instead.
class NonDeferredDelete : public QWidget
{
    Q_OBJECT

public:
    explicit NonDeferredDelete(QWidget *parent = nullptr) : QWidget(parent) {}

protected:
    bool event(QEvent *event) override;
};
