#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>

/// Lets the user drag any window whose dynamic property "canMove" is true by a spot that does not take the click
/// itself, and resize one that has a resize border by that border.
class AppInit : public QObject
{
public:
    /// Installs the filter on the application, which owns it. Further calls do nothing.
    static void start();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;

    QPointer<QWidget> m_dragged;
    QPoint m_grabOffset;
};
