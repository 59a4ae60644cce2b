#include "recovery/ui/search/records/wx_sys10000_msg.h"

#include "recovery/ui/chat/text/chat_message_text.h"
#include "recovery/wechat/records/wx_chat_msg.h"

WxSys10000Msg::WxSys10000Msg(const WxChatMsg &message, ChatBubbleStyle *style, WxSession *session, int indexInTalk)
    : WxSysMsg(message, style, session, indexInTalk, stripTags(message))
{
}

QString WxSys10000Msg::stripTags(const WxChatMsg &message)
{
    return withoutTags(QString::fromStdString(message.Message));
}
