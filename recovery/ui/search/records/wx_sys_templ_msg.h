#pragma once

#include "recovery/ui/search/records/wx_sys_msg.h"

/// A matched revoke notice or template system message (type 10002).
class WxSysTemplMsg : public WxSysMsg
{
public:
    WxSysTemplMsg(const WxChatMsg &message, ChatBubbleStyle *style, WxSession *session, int indexInTalk);

    /// "【text】 revoked content", or the template with its placeholders filled; empty for unreadable XML.
    [[nodiscard]] static QString templateText(const WxChatMsg &message);
};
