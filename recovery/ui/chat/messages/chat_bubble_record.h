#pragma once

#include "common/ref_base.h"
#include "recovery/ui/chat/text/chat_message_text.h"

#include <QBuffer>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <array>

class QLabel;
class QMovie;
class pushLabel;

/// What one row of the message list draws: the decoded message with its pictures and the geometry of its layout.
/// A row holds one reference, and so does each download that will fill it in later.
class ChatBubbleRecord : public RefBase
{
public:
    ChatBubbleRecord() = default;

    /// Deletes the voice label and the animation, which are children of the row: a download that still holds the
    /// record must not leave them on a row that shows another message by now.
    void releaseWidgets();

    ChatMessageText message;
    /// An entry of the list's head-picture cache; null for rows without a head.
    const QPixmap *head = nullptr;
    const QRect *headRect = nullptr;

    // Text bubbles.
    const QColor *textColour = nullptr;
    const QColor *bubbleColour = nullptr;
    const std::array<QPointF, 3> *arrow = nullptr;
    QRect textRect;
    QRect bubbleRect;

    // Pictures and the rest drawn from a picture.
    QPixmap picture;
    QRect pictureRect;
    /// The file the picture was loaded from, and the full-size file when there is one.
    QString shownFile;
    QString bestFile;
    QString videoFile;

    // Emojis.
    bool animated = false;
    QSize animationSize;
    QMovie *movie = nullptr;
    QPointer<QLabel> animationLabel;
    QBuffer data;

    // Voices.
    QSize labelSize;
    QPointer<pushLabel> voiceLabel;

protected:
    ~ChatBubbleRecord() override;
};
