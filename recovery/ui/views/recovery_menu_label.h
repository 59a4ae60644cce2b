#pragma once

#include <QLabel>

class QPushButton;

/// The label of a view's current filter, which acts as one control with the drop-down arrow beside it: hovering it
/// lights the arrow, which stays pressed while the menu is open, and a left press opens the menu.
class RecoveryMenuLabel : public QLabel
{
    Q_OBJECT

public:
    explicit RecoveryMenuLabel(QWidget *parent = nullptr);

    void setMenuButton(QPushButton *button) { menuButton = button; }
    void setMenuOpen(bool open) { menuOpen = open; }

    /// The arrow's own look, with its hover and pressed pictures.
    [[nodiscard]] static QString arrowStyleSheet();

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QPushButton *menuButton = nullptr;
    bool menuOpen = false;
};
