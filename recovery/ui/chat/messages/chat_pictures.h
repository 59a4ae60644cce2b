#pragma once

// The picture files of chat messages, as the chat view and the chat search show them.

#include <QPixmap>
#include <QString>

class WxSession;
struct WxChatMsg;

/// The files of a picture message that exist: the thumbnail is shown when there is one, the full picture is the best.
struct ChatPictureFiles {
    /// Empty when neither file exists.
    QString shown;
    QString best;
};

[[nodiscard]] ChatPictureFiles chatPictureFiles(const WxChatMsg &message, const WxSession &session);

/// A picture file read by its content, scaled down when it is very large; null when it cannot be read.
[[nodiscard]] QPixmap loadChatPicture(const QString &path);

/// The picture shown for a picture that is missing or unreadable.
[[nodiscard]] QPixmap missingPicture();
