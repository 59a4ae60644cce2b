#pragma once

// The frames and the message list set-up that the chat pages share.

#include <QColor>
#include <QString>

class QWidget;
class WxChatInfiniteList;

/// Widths in pixels of a one-colour frame, side by side.
struct BorderWidths {
    int top = 0;
    int bottom = 0;
    int left = 0;
    int right = 0;
};

/// A rule that frames the widget, selected by its object name: a widget without one gets no frame.
[[nodiscard]] QString borderStyleSheet(const QWidget *widget, BorderWidths widths, const QColor &colour);

/// Readies a message list for display: its background, per-pixel scrolling, no hover look, the frame, the raw rows
/// flag and the context menu of its rows.
void setupChatMessageList(WxChatInfiniteList *list, BorderWidths widths, const QColor &colour, bool showOriginal);
