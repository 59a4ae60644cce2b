#pragma once

#include "recovery/ui/search/browse/chat_placeholder_page.h"

#include <memory>

namespace Ui {
class WxNoneFriend;
}

/// Says that the chat account holds no conversation.
class WxNoneFriend : public ChatPlaceholderPage
{
    Q_OBJECT

public:
    explicit WxNoneFriend(QWidget *parent = nullptr);
    ~WxNoneFriend() override;

    /// Sets the page's text and its help link in the current language.
    void retranslate() { retranslateTexts(); }

private:
    std::unique_ptr<Ui::WxNoneFriend> m_ui;
};
