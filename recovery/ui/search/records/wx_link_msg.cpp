#include "recovery/ui/search/records/wx_link_msg.h"

#include "recovery/ui/chat/text/chat_message_text.h"

WxLinkMsg::WxLinkMsg(const WxChatMsg &message, ChatBubbleStyle *style, WxSession *session, int indexInTalk)
    : WxTextMsg(message, style, session, indexInTalk, appmsgTitle(message))
{
}

QString WxLinkMsg::appmsgTitle(const WxChatMsg &message)
{
    return withPlainLineBreaks(appMessageTitle(message));
}
