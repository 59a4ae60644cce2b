#pragma once

// Animated emojis, decoded once away from the window's thread and played from the frames kept.

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSize>
#include <QTimer>

#include <vector>

class QLabel;

/// An emoji is a few hundred pixels a side: an animation that declares frames of more pixels is not shown.
inline constexpr qint64 largestAnimatedPixels = 2048 * 2048;
/// The frames kept of one animation take at most what one frame of the largest animation takes whole; an animation
/// with more is cut there.
inline constexpr qint64 largestKeptAnimationBytes = largestAnimatedPixels * 4;
/// Each frame is decoded whole before it is scaled: an animation of very many large frames is cut after this many
/// pixels, whatever size it is kept at.
inline constexpr qint64 largestDecodedAnimationPixels = 64 * largestAnimatedPixels;
/// Each kept frame is an image and a pixmap of its own, however few its pixels: an animation is cut after this many
/// frames, more than a minute and a half of frames of the usual tenth of a second.
inline constexpr int largestAnimationFrames = 1000;

/// The frames of an animation at the size they are shown at, with how long each stands.
struct AnimationFrames {
    std::vector<QImage> images;
    std::vector<int> delaysMs;
    /// -1: the animation repeats for ever; otherwise how many times it is played again after the first.
    int loopCount = -1;

    [[nodiscard]] qint64 bytes() const;
};

/// Decodes every frame of an animated picture at `shownSize`, up to the caps above. On any thread; no frames when
/// the bytes are no animation or declare frames too large.
[[nodiscard]] AnimationFrames decodeAnimation(const QByteArray &bytes, QSize shownSize);

/// Shows decoded frames one after another on a label, scaled to the label when it is laid out at another size. It
/// lives on the window's thread.
class AnimationPlayer : public QObject
{
public:
    explicit AnimationPlayer(const AnimationFrames &frames);

    /// Starts at the first frame on `label`, which stays the caller's.
    void play(QLabel *label);
    [[nodiscard]] int frameCount() const { return static_cast<int>(m_frames.size()); }
    [[nodiscard]] int currentFrame() const { return m_current; }
    /// Whether a next frame is due: not while the label cannot be seen.
    [[nodiscard]] bool isRunning() const { return m_timer.isActive(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showFrame(int index);
    void scheduleNext();
    void advance();

    std::vector<QPixmap> m_frames;
    std::vector<int> m_delaysMs;
    int m_loopsLeft = -1;
    int m_current = 0;
    QPointer<QLabel> m_label;
    QTimer m_timer;
};
