#include "recovery/ui/search/records/wx_sys_templ_msg.h"

#include "recovery/ui/chat/text/chat_message_text.h"

WxSysTemplMsg::WxSysTemplMsg(const WxChatMsg &message, ChatBubbleStyle *style, WxSession *session, int indexInTalk)
    : WxSysMsg(message, style, session, indexInTalk, templateText(message))
{
}

QString WxSysTemplMsg::templateText(const WxChatMsg &message)
{
    return revokeOrTemplateText(message).value_or(QString());
}
