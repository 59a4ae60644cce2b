#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

/// The overlay that dims the main window, and swallows its clicks and keys, while a watched dialog is visible.
/// A dialog takes part by installing the overlay as its event filter.
class ShadowWindow : public QWidget
{
    Q_OBJECT

public:
    [[nodiscard]] static ShadowWindow *instance();

    /// Makes the overlay a hidden child of the window that it is to cover.
    void setParentWindow(QWidget *window);
    /// Sets the object names of the dialogs that dim the window.
    void addWatched(const QStringList &names) { m_watchedNames = names; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *) override {}
    void keyPressEvent(QKeyEvent *) override {}

private:
    ShadowWindow() = default;

    QStringList m_watchedNames;
};
