#pragma once

#include "common/ref_base.h"
#include "recovery/ui/chat/messages/wrapped_text.h"
#include "recovery/ui/chat/text/chat_message_text.h"

#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <array>
#include <atomic>
#include <memory>

class AnimationPlayer;
class QLabel;
class pushLabel;

/// The sender part of a bubble: the head picture and where it stands. The direction and the sender's name are the
/// decoded message's.
struct BubbleHeader {
    /// An entry of the list's head-picture cache; null for rows without a head.
    const QPixmap *head = nullptr;
    const QRect *headRect = nullptr;
};

/// What one row of the message list draws: the decoded message with its pictures and the geometry of its layout.
/// A row holds one reference, and so does each download that will fill it in later. One record serves every kind of
/// row; the kinds' names below are forms of it.
class PaintData_Base : public RefBase
{
public:
    PaintData_Base() = default;

    /// Deletes the voice label and the animation, whose labels are children of the row: a download that still holds the
    /// record must not leave them on a row that shows another message by now.
    void releaseWidgets();
    /// Deletes the animation and its label.
    void releaseAnimation();

    ChatMessageText message;
    BubbleHeader header;
    /// The message's text as the row draws it, in a bubble or centred.
    WrappedText wrapped;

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
    /// Cleared once no row shows the record: a picture of it that is still to be read is then not read.
    std::shared_ptr<std::atomic_bool> pictureWanted = std::make_shared<std::atomic_bool>(true);

    // Emojis.
    bool animated = false;
    QSize animationSize;
    std::unique_ptr<AnimationPlayer> animation;
    QPointer<QLabel> animationLabel;

    // Voices.
    QSize labelSize;
    QPointer<pushLabel> voiceLabel;

protected:
    ~PaintData_Base() override;
};

using PaintData_Txt = PaintData_Base;
using PaintData_Time = PaintData_Base;
using PaintData_Sys = PaintData_Base;
/// Rows drawn from a picture.
using PaintData_PicBase = PaintData_Base;
using PaintData_Pic = PaintData_PicBase;
using PaintData_Video = PaintData_PicBase;
using PaintData_Emoji = PaintData_PicBase;
using PaintData_Audio = PaintData_PicBase;
using PaintData_RedPack = PaintData_PicBase;
using PaintData_Transfer = PaintData_PicBase;
