#pragma once

#include "recovery/ui/search/browse/chat_placeholder_page.h"

/// Says that the backup holds no chat account and asks whether the phone has the chat app.
class WxNoneAccount : public ChatPlaceholderPage
{
    Q_OBJECT

public:
    explicit WxNoneAccount(QWidget *parent = nullptr);
};
