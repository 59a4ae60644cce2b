#pragma once

// Conversations written as UTF-8 text files: for every message a line of time and sender, then its content.

#include <QString>

#include <functional>

class WxSession;
struct WxChatMsg;

/// The outcome of writing one conversation.
struct ChatExportResult {
    /// Written completely, or nothing to write.
    bool ok = true;
    /// The user chose to stop the whole export after a file could not be created.
    bool cancel = false;
    /// The failed file operation's own words; empty on success.
    QString error;
};

/// Writes one conversation into a text file.
class ChatTextExport
{
public:
    /// Asked with the path of a file that cannot be created; false stops the whole export.
    using AskToContinue = std::function<bool(const QString &path)>;

    /// Writes the conversation's messages under the state filter (1 all, 2 deleted, 3 existing) into a new file of
    /// the folder, whose text ends in "/". A conversation without messages under the filter writes no file and
    /// succeeds. The page last shown of the conversation stays as it was.
    [[nodiscard]] static ChatExportResult exportSessionToTxt(WxSession *session, const QString &folder, int filter,
                                                             const AskToContinue &askToContinue);

    /// The file name for a conversation's shown name: characters that a file name cannot hold are replaced, and the
    /// name is shortened so that the whole, even with a "(n)" added, fits a file system's 255 bytes.
    [[nodiscard]] static QString txtFileName(const QString &displayName);

    /// The sender column: the sender's shown name, else the user name, else "未找到ID" (translated).
    [[nodiscard]] static QString senderName(const WxChatMsg &message, WxSession &session);
    /// The content line: the text of a text message, a fixed bracketed text for every other type.
    [[nodiscard]] static QString contentText(const WxChatMsg &message, const WxSession &session);
};

/// Asks in a message box whether to go on after a file could not be created.
[[nodiscard]] bool askToContinueAfterCreateFailure(const QString &path);
