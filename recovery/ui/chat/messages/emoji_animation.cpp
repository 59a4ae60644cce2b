#include "recovery/ui/chat/messages/emoji_animation.h"

#include <QBuffer>
#include <QEvent>
#include <QImageReader>
#include <QLabel>

#include <algorithm>

namespace {

/// As browsers do, a frame that claims to stand for less than this stands for the usual tenth of a second: an
/// animation cannot ask for a repaint at every turn of the event loop.
constexpr int shortestFrameMs = 20;
constexpr int usualFrameMs = 100;

} // namespace

qint64 AnimationFrames::bytes() const
{
    qint64 total = 0;
    for (const QImage &image : images)
        total += image.sizeInBytes();
    return total;
}

AnimationFrames decodeAnimation(const QByteArray &bytes, QSize shownSize)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    AnimationFrames frames;
    const QSize declared = reader.size();
    if (!declared.isValid() || qint64(declared.width()) * declared.height() > largestAnimatedPixels ||
        shownSize.isEmpty())
        return frames;
    if (shownSize != declared)
        reader.setScaledSize(shownSize);
    frames.loopCount = reader.loopCount();
    const qint64 framePixels = qint64(declared.width()) * declared.height();
    qint64 decodedPixels = 0;
    qint64 keptBytes = 0;
    while (decodedPixels + framePixels <= largestDecodedAnimationPixels &&
           frames.images.size() < size_t(largestAnimationFrames)) {
        QImage frame = reader.read();
        if (frame.isNull())
            break;
        decodedPixels += framePixels;
        if (keptBytes + frame.sizeInBytes() > largestKeptAnimationBytes)
            break;
        keptBytes += frame.sizeInBytes();
        const int delay = reader.nextImageDelay();
        frames.delaysMs.push_back(delay < shortestFrameMs ? usualFrameMs : delay);
        frames.images.push_back(std::move(frame));
    }
    return frames;
}

AnimationPlayer::AnimationPlayer(const AnimationFrames &frames)
    : m_delaysMs(frames.delaysMs), m_loopsLeft(frames.loopCount)
{
    m_frames.reserve(frames.images.size());
    for (const QImage &image : frames.images)
        m_frames.push_back(QPixmap::fromImage(image));
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &AnimationPlayer::advance);
}

void AnimationPlayer::play(QLabel *label)
{
    m_label = label;
    label->setScaledContents(true);
    label->installEventFilter(this);
    // The window's own state tells when it is minimised and when it comes back.
    if (QWidget *window = label->window(); window != label)
        window->installEventFilter(this);
    showFrame(0);
}

bool AnimationPlayer::eventFilter(QObject *watched, QEvent *event)
{
    // A label shown again after it rested goes on from the frame it rested at. The type is looked at first: the label
    // being destroyed sends its last events while it is a label no more.
    const bool shownAgain = event->type() == QEvent::Show && watched == m_label;
    if ((shownAgain || event->type() == QEvent::WindowStateChange) && !m_timer.isActive())
        scheduleNext();
    return QObject::eventFilter(watched, event);
}

void AnimationPlayer::showFrame(int index)
{
    m_current = index;
    if (m_label && index < frameCount())
        m_label->setPixmap(m_frames[size_t(index)]);
    scheduleNext();
}

void AnimationPlayer::scheduleNext()
{
    // A single frame is a still picture; a label that cannot be seen, on a page left for another or in a window
    // hidden or minimised, rests until it shows again.
    if (frameCount() > 1 && m_label && m_label->isVisible() && !m_label->window()->isMinimized() &&
        !(m_loopsLeft == 0 && m_current + 1 >= frameCount()))
        m_timer.start(m_delaysMs[size_t(m_current)]);
}

void AnimationPlayer::advance()
{
    if (m_current + 1 < frameCount()) {
        showFrame(m_current + 1);
        return;
    }
    if (m_loopsLeft == 0)
        return;
    if (m_loopsLeft > 0)
        --m_loopsLeft;
    showFrame(0);
}
