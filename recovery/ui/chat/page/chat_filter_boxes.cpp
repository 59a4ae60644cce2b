#include "recovery/ui/chat/page/chat_filter_boxes.h"

#include "recovery/wechat/records/wx_account.h"
#include "uikit/elided_label.h"

#include <QComboBox>

void fillAccountBox(QComboBox *box, const std::vector<WxAccount *> &accounts, int nameMargin)
{
    const QFontMetrics metrics(box->font());
    for (WxAccount *account : accounts) {
        const QString name =
            elidedText(metrics, account->self.displayName(), Qt::ElideRight, box->width() - nameMargin);
        // The box never waits for a download.
        box->addItem(QIcon(account->self.headImageAsync(nullptr)), name,
                     QVariant::fromValue(reinterpret_cast<quintptr>(account)));
    }
}

WxAccount *accountOfBox(const QComboBox *box)
{
    if (box->count() == 0)
        return nullptr;
    return reinterpret_cast<WxAccount *>(box->currentData().value<quintptr>());
}

ChatListFilter filterOfBoxes(const QComboBox *type, const QComboBox *state, const QComboBox *sort, bool showEmpty)
{
    return {std::max(type->currentIndex(), 0), state->currentIndex() + 1, std::max(sort->currentIndex(), 0), showEmpty};
}
