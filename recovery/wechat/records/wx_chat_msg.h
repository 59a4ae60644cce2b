#pragma once

#include <QString>

#include <cstdint>
#include <string>

/// Whether a position that `WxChatMsg::findSenderSeparator` gave was found.
[[nodiscard]] inline bool hasSenderPrefix(int separator)
{
    return separator >= 0;
}

/// One chat message as the views receive it, live or recovered.
struct WxChatMsg {
    /// UTF-8 as stored. A message received in a chat room begins with the sender's user name and ":\n".
    std::string Message;
    /// Seconds since 1970-01-01 UTC.
    std::int64_t CreateTime = 0;
    std::int32_t MesLocalID = 0;
    /// 0 when the account's owner sent the message.
    std::int32_t Des = 0;
    /// 1 text, -1 text taken from the full-text index; other codes as the chat view decodes them.
    std::int32_t Type = 0;
    bool deleted = false;
    // Kept for the chat view, which fills them for its rows and time separators.
    std::int32_t viewWord = 0;
    bool timeSeparator = false;
    QString timeText;

    // The same fields as the chat view names them.
    [[nodiscard]] int listIndex() const { return viewWord; }
    [[nodiscard]] bool isTimeLabel() const { return timeSeparator; }
    [[nodiscard]] const QString &timeLabel() const { return timeText; }

    /// The position of the first ":\n", which ends the sender prefix of a chat-room message, or -1.
    [[nodiscard]] int findSenderSeparator() const;
    /// The bytes before the separator; empty when there is none.
    [[nodiscard]] std::string senderUserName() const { return senderUserName(findSenderSeparator()); }
    [[nodiscard]] std::string senderUserName(int separator) const;
    /// The bytes up to and including the ":\n"; empty when there is none.
    [[nodiscard]] std::string senderPrefix(int separator) const;
    /// The bytes after the ":\n"; the whole text when there is none.
    [[nodiscard]] std::string contentWithoutSender(int separator) const;
};
