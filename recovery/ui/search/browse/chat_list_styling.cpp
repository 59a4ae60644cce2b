#include "recovery/ui/search/browse/chat_list_styling.h"

#include "recovery/ui/chat/page/chat_page_styles.h"
#include "uikit/styles.h"

namespace {

const QColor frameColour(209, 209, 209);
constexpr int browsePageMode = 1;

} // namespace

QString borderStyleSheet(QWidget *widget, int top, int bottom, int left, int right)
{
    return borderStyleSheet(widget, BorderWidths{top, bottom, left, right}, frameColour);
}

void applyBorderStyle(QWidget *widget, int top, int bottom, int left, int right)
{
    appendStyleSheet(widget, borderStyleSheet(widget, top, bottom, left, right));
}

void setupChatMessageList(WxChatInfiniteList *list, int mode, bool showOriginal)
{
    const BorderWidths widths = mode == browsePageMode ? BorderWidths{1, 0, 1, 1} : BorderWidths{1, 1, 1, 1};
    setupChatMessageList(list, widths, frameColour, showOriginal);
}
