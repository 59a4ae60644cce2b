#include "recovery/ui/chat/page/chat_page_styles.h"

#include "recovery/ui/chat/messages/wx_chat_infinite_list.h"
#include "uikit/styles.h"

QString borderStyleSheet(const QWidget *widget, BorderWidths widths, const QColor &colour)
{
    const QString line =
        QStringLiteral("px solid rgb(%1, %2, %3);").arg(colour.red()).arg(colour.green()).arg(colour.blue());
    return QStringLiteral(" #") + widget->objectName() + u'{' + QStringLiteral("border-top:%1").arg(widths.top) + line +
           QStringLiteral("border-bottom:%1").arg(widths.bottom) + line +
           QStringLiteral("border-left:%1").arg(widths.left) + line +
           QStringLiteral("border-right:%1").arg(widths.right) + line + QStringLiteral("} ");
}

void setupChatMessageList(WxChatInfiniteList *list, BorderWidths widths, const QColor &colour, bool showOriginal)
{
    list->applyBackground();
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    appendStyleSheet(list, QStringLiteral(" #listWxMsg{outline:0px;} #listWxMsg::Item:hover{background-color:"
                                          "rgba(0, 0, 0, 0)}") +
                               borderStyleSheet(list, widths, colour));
    list->setShowOriginal(showOriginal);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(list, &QWidget::customContextMenuRequested, list,
                     &WxChatInfiniteList::On_customContextMenuRequested);
}
