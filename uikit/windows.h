#pragma once

// Finding, placing and dressing top-level windows.

class QWidget;

/// Names the window that message boxes and the wait window are centred on. It is forgotten when it is destroyed.
void registerMainWindow(QWidget *window);

/// The registered main window, or the desktop widget while there is none.
[[nodiscard]] QWidget *findMainWindow();

/// Moves the top-level `widget` over the middle of the top-level `base`.
void centerOnWidget(const QWidget *base, QWidget *widget);

/// Removes a window's frame and lets the user drag it instead.
void makeFrameless(QWidget *window);
