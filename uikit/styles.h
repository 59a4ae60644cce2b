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

/// The text and background colours of a flat button at rest, under the pointer and pressed.
struct FlatButtonColours {
    QString normalText, normalBackground;
    QString hoverText, hoverBackground;
    QString pressedText, pressedBackground;
};

/// The style of a flat button without a border: one rule for its resting look, with the padding and the corner
/// radius in pixels, one for the pointer over it and one for a press.
[[nodiscard]] QString flatButtonStyle(int padding, int radius, const FlatButtonColours &colours);

/// The green of the buttons that start a scan or save records.
inline const FlatButtonColours greenButtonColours{"#E6F8F5", "#30d156", "#FFFFFF", "#1ab745", "#A7EEE6", "#15a136"};

void setMenuStyle(QWidget *menu);

/// The text of a filter menu's entry as it is shown: the text itself.
[[nodiscard]] inline QString menuItemText(const QString &text)
{
    return text;
}
