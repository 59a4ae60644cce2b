#pragma once

// Animated emojis, decoded once away from the window's thread and played from the frames kept.

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSize>
#include <QTimer>

#include <cstdint>
#include <functional>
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
/// The frames kept by all the animations of the process together: room for a few of the largest at once and for
/// dozens of the usual ones. Beyond it, the animations nobody has seen for longest let their frames go.
inline constexpr qint64 largestKeptAnimationsBytes = 4 * largestKeptAnimationBytes;

/// The bytes of the frames that the animations of the process keep now.
[[nodiscard]] qint64 keptAnimationBytes();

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
///
/// The players share one budget of kept frames. A player that makes the frames go past it has those not on screen let
/// theirs go, those seen longest ago first; where that is not enough, it keeps only its own first frame, as a still
/// picture. A player that let its frames go asks for them again through `decodeAgain` once it is on screen and there
/// is room for them.
class AnimationPlayer : public QObject
{
public:
    explicit AnimationPlayer(const AnimationFrames &frames, std::function<void()> decodeAgain = {});
    ~AnimationPlayer() override;

    /// Starts at the first frame on `label`, which stays the caller's.
    void play(QLabel *label);
    [[nodiscard]] int frameCount() const { return static_cast<int>(m_frames.size()); }
    [[nodiscard]] int currentFrame() const { return m_current; }
    /// Whether a next frame is due: not while the label cannot be seen.
    [[nodiscard]] bool isRunning() const { return m_timer.isActive(); }
    /// Whether the player has let its frames go, all of them or all but the one it shows.
    [[nodiscard]] bool hasLetGo() const { return m_letGo; }
    /// The bytes of the frames it keeps.
    [[nodiscard]] qint64 keptBytes() const { return m_keptBytes; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Budget;
    friend qint64 keptAnimationBytes();

    void showFrame(int index);
    void scheduleNext();
    void advance();
    /// Whether any of its label can be seen now.
    [[nodiscard]] bool onScreen() const;
    /// Keeps only the frame it shows, or, off screen, none.
    void letGo(bool keepShown);
    /// On screen again: asks for its frames again once there is room for them.
    void seen();

    std::vector<QPixmap> m_frames;
    std::vector<int> m_delaysMs;
    int m_loopsLeft = -1;
    int m_current = 0;
    QPointer<QLabel> m_label;
    QTimer m_timer;
    std::function<void()> m_decodeAgain;
    /// What all its frames take, and what those it keeps take.
    qint64 m_wholeBytes = 0;
    qint64 m_keptBytes = 0;
    bool m_letGo = false;
    bool m_askedAgain = false;
    /// When its label was last painted, by the budget's count.
    std::uint64_t m_lastSeen = 0;
};
