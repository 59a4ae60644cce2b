#pragma once

// The picture files of chat messages, as the chat view and the chat search show them.

#include <QImage>
#include <QPixmap>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QObject;

class WxSession;
struct WxChatMsg;

/// The files of a picture message that exist: the thumbnail is shown when there is one, the full picture is the best.
struct ChatPictureFiles {
    /// Empty when neither file exists.
    QString shown;
    QString best;
};

[[nodiscard]] ChatPictureFiles chatPictureFiles(const WxChatMsg &message, const WxSession &session);

/// A bubble keeps its picture in memory at most this large; the file is read again for a copy.
inline constexpr int largestShownPicture = 1024;
/// A copy to the clipboard is at most this large, so that a picture that declares a huge size asks for little.
inline constexpr int largestCopiedPicture = 4096;

/// A picture file read by its content, scaled down to `largestSide` when it is larger; null when it cannot be read.
[[nodiscard]] QPixmap loadChatPicture(const QString &path, int largestSide = largestShownPicture);
/// The same on any thread.
[[nodiscard]] QImage readChatPicture(const QString &path, int largestSide = largestShownPicture);
/// Whether the window's thread is to read a picture file itself, now, as `quickToReadNow` tells of a reader.
[[nodiscard]] bool quickToReadNow(const QString &path, int largestSide = largestShownPicture);

/// The size `readChatPicture` reads a picture file at, from its header alone; invalid when the header does not tell or
/// the picture would not be read.
[[nodiscard]] QSize chatPictureSize(const QString &path, int largestSide = largestShownPicture);

/// A picture file read for a view, scaled down as `loadChatPicture` does. One that reads in a moment is returned at
/// once; any other is read on a thread kept for large pictures while the window goes on, and handed to `done` (null
/// when it cannot be read) on the window's thread, unless `receiver` has gone by then.
[[nodiscard]] std::optional<QPixmap> loadChatPictureSoon(QObject *receiver, const QString &path,
                                                         std::function<void(const QPixmap &)> done,
                                                         int largestSide = largestShownPicture);
/// The same, for a picture wanted as long as `wanted` holds: one that is no longer wanted by its turn is not read.
[[nodiscard]] std::optional<QPixmap> loadChatPictureSoon(std::shared_ptr<const std::atomic_bool> wanted,
                                                         const QString &path, std::function<void(const QPixmap &)> done,
                                                         int largestSide = largestShownPicture);
/// Waits for the pictures being read and hands them over.
void finishChatPictureReads();

/// The picture shown for a picture that is missing or unreadable.
[[nodiscard]] QPixmap missingPicture();
