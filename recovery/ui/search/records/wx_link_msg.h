#pragma once

#include "recovery/ui/search/records/wx_text_msg.h"

/// A matched app message (type 49), a link or a file: a bubble with its title.
class WxLinkMsg : public WxTextMsg
{
public:
    WxLinkMsg(const WxChatMsg &message, ChatBubbleStyle *style, WxSession *session, int indexInTalk);

    /// The title in the message's XML; empty when it has none or the XML cannot be read.
    [[nodiscard]] static QString appmsgTitle(const WxChatMsg &message);
};
