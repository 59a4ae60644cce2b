#include "recovery/wechat/records/wx_chat_msg.h"

namespace {

constexpr std::string_view senderSeparator = ":\n";

bool isSeparator(const std::string &message, int separator)
{
    return separator >= 0 && static_cast<size_t>(separator) + senderSeparator.size() <= message.size();
}

} // namespace

int WxChatMsg::findSenderSeparator() const
{
    const size_t separator = Message.find(senderSeparator);
    return separator == std::string::npos ? -1 : static_cast<int>(separator);
}

std::string WxChatMsg::senderUserName(int separator) const
{
    return isSeparator(Message, separator) ? Message.substr(0, static_cast<size_t>(separator)) : std::string();
}

std::string WxChatMsg::senderPrefix(int separator) const
{
    return isSeparator(Message, separator) ? Message.substr(0, separator + senderSeparator.size()) : std::string();
}

std::string WxChatMsg::contentWithoutSender(int separator) const
{
    return isSeparator(Message, separator) ? Message.substr(separator + senderSeparator.size()) : Message;
}
