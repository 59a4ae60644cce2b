#pragma once

// Finding, placing and dressing top-level windows.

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

/// Gives a dialog of the programs its common form: frameless and movable, modal, no title of its own, the style
/// sheets of resources/styles/ named, in that order, and its button "btnClose", if it has one, closing it.
void setUpDialog(QDialog *dialog, std::initializer_list<QString> styleSheets);
