#pragma once

// The account box and the filter boxes of a chat page: what they hold and what they say.

#include "recovery/ui/chat/browse/chat_browse_controller.h"

#include <vector>

class QComboBox;

/// One entry per account: its owner's picture as far as it is at hand, the name elided to the box's width less
/// `nameMargin`, and the account itself as the entry's data.
void fillAccountBox(QComboBox *box, const std::vector<WxAccount *> &accounts, int nameMargin);

/// The account of the box's current entry; null while the box is empty.
[[nodiscard]] WxAccount *accountOfBox(const QComboBox *box);

/// The filter that the type, state and sort boxes choose.
[[nodiscard]] ChatListFilter filterOfBoxes(const QComboBox *type, const QComboBox *state, const QComboBox *sort,
                                           bool showEmpty = false);
