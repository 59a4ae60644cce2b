#pragma once

#include "recovery/ui/search/browse/chat_placeholder_page.h"

#include <memory>

namespace Ui {
class WxNoneAccount;
}

/// Says that the backup holds no chat account and asks whether the phone has the chat app.
class WxNoneAccount : public ChatPlaceholderPage
{
    Q_OBJECT

public:
    explicit WxNoneAccount(QWidget *parent = nullptr);
    ~WxNoneAccount() override;

    /// Sets the page's texts and its help link in the current language.
    void retranslate() { retranslateTexts(); }

private:
    std::unique_ptr<Ui::WxNoneAccount> m_ui;
};
