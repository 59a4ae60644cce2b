#pragma once

#include "recovery/ui/search/records/wx_sys_msg.h"

/// A matched system notice (type 10000).
class WxSys10000Msg : public WxSysMsg
{
public:
    WxSys10000Msg(const WxChatMsg &message, ChatBubbleStyle *style, WxSession *session, int indexInTalk);

    /// The notice without its markup tags.
    [[nodiscard]] static QString stripTags(const WxChatMsg &message);
};
