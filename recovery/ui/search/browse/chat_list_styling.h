#pragma once

// The frames of the chat browse page and of the search results, in one grey.

#include <QString>

class QWidget;
class WxChatInfiniteList;

/// A one-pixel-grey frame rule for the widget, by its object name, each side as wide as given.
[[nodiscard]] QString borderStyleSheet(QWidget *widget, int top, int bottom, int left, int right);
void applyBorderStyle(QWidget *widget, int top, int bottom, int left, int right);

/// Mode 1 frames the browse page's message list on three sides, mode 2 the search results' on all four.
void setupChatMessageList(WxChatInfiniteList *list, int mode, bool showOriginal);
