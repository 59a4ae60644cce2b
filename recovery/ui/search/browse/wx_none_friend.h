#pragma once

#include "recovery/ui/search/browse/chat_placeholder_page.h"

/// Says that the chat account holds no conversation.
class WxNoneFriend : public ChatPlaceholderPage
{
    Q_OBJECT

public:
    explicit WxNoneFriend(QWidget *parent = nullptr);
};
