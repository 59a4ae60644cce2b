#pragma once

// The shared looks. Style sheets lie in resources/styles/.

#include <QColor>
#include <QSize>
#include <QString>

class QPushButton;
class QWidget;

/// The colours that painting code shares with the style sheets and pictures.
namespace Palette {
inline constexpr QColor accent(38, 154, 243);
inline constexpr QColor deleted(255, 137, 87);
inline constexpr QColor ink(43, 43, 43);
inline constexpr QColor muted(112, 112, 112);
inline constexpr QColor faint(161, 161, 161);
} // namespace Palette

/// The text of resources/styles/<name>.qss.
[[nodiscard]] QString loadStyleSheet(const QString &name);

void appendStyleSheet(QWidget *widget, const QString &text);

/// Sets a dynamic property that a style sheet selects by, and makes the widget show the change.
void setStyleProperty(QWidget *widget, const char *name, const QVariant &value);

/// Draws a button as ":/<folder>/<name>_normal.png", with "_hover" and "_click" for the other states.
/// A `maximumSize` without a height leaves the button's own.
void setButtonImageStyle(QPushButton *button, const QString &folder, const QString &name, QSize maximumSize = {0, 0});

void setMenuStyle(QWidget *menu);

/// The text of a filter menu's entry as it is shown: the text itself.
[[nodiscard]] inline QString menuItemText(const QString &text)
{
    return text;
}
