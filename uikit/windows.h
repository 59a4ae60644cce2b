#pragma once

// Finding, placing and dressing top-level windows.

#include <QPoint>
#include <QSize>
#include <QString>

#include <initializer_list>

class QDialog;
class QWidget;

/// Names the window that message boxes and the wait window are centred on. It is forgotten when it is destroyed.
void registerMainWindow(QWidget *window);

/// The registered main window, or the desktop widget while there is none.
[[nodiscard]] QWidget *findMainWindow();

/// Moves the top-level `widget` over the middle of the top-level `base`.
void centerOnWidget(const QWidget *base, QWidget *widget);

/// Removes a window's frame and lets the user drag it instead.
void makeFrameless(QWidget *window);

/// Lets the user resize a frameless window by a border of that many pixels all round, over its children too.
void setResizeBorder(QWidget *window, int border);

/// The window's resize border, 0 when it has none.
[[nodiscard]] int resizeBorderOf(const QWidget *window);

/// The edges under a point of a window of that size with a resize border of that width; none inside it.
[[nodiscard]] Qt::Edges resizeEdgesAt(QPoint position, QSize size, int border);

/// Gives a dialog of the programs its common form: frameless and movable, modal, no title of its own, the style
/// sheets of resources/styles/ named, in that order, and its button "btnClose", if it has one, closing it.
void setUpDialog(QDialog *dialog, std::initializer_list<QString> styleSheets);
