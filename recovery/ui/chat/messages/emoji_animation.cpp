#include "recovery/ui/chat/messages/emoji_animation.h"

#include "uikit/window_sight.h"

#include <QBuffer>
#include <QEvent>
#include <QImageReader>
#include <QLabel>

#include <algorithm>
#include <utility>

namespace {

/// As browsers do, a frame that claims to stand for less than this stands for the usual tenth of a second: an
/// animation cannot ask for a repaint at every turn of the event loop.
constexpr int shortestFrameMs = 20;
constexpr int usualFrameMs = 100;

qint64 bytesOf(const QPixmap &frame)
{
    return qint64(frame.width()) * frame.height() * std::max(frame.depth(), 1) / 8;
}

} // namespace

/// The players of the window's thread, which share one budget of kept frames.
class AnimationPlayer::Budget
{
public:
    static Budget &instance()
    {
        static Budget budget;
        return budget;
    }

    void add(AnimationPlayer *player) { m_players.push_back(player); }

    void remove(AnimationPlayer *player)
    {
        std::erase(m_players, player);
        offerRoom();
    }

    [[nodiscard]] qint64 kept() const
    {
        qint64 total = 0;
        for (const AnimationPlayer *player : m_players)
            total += player->m_keptBytes;
        return total;
    }

    [[nodiscard]] std::uint64_t tick() { return ++m_ticks; }

    /// Lets go the frames of the players off screen, those seen longest ago first, until all fit; false when they do
    /// not fit even so.
    [[nodiscard]] bool makeRoom(const AnimationPlayer *newcomer)
    {
        while (kept() > largestKeptAnimationsBytes) {
            AnimationPlayer *oldest = nullptr;
            for (AnimationPlayer *player : m_players)
                if (player != newcomer && player->m_keptBytes > 0 && !player->onScreen() &&
                    (!oldest || player->m_lastSeen < oldest->m_lastSeen))
                    oldest = player;
            if (!oldest)
                return false;
            oldest->letGo(false);
        }
        return true;
    }

    /// Whether `bytes` more would fit once the players off screen had let go.
    [[nodiscard]] bool roomFor(const AnimationPlayer *asking, qint64 bytes) const
    {
        qint64 staying = 0;
        for (const AnimationPlayer *player : m_players)
            if (player != asking && player->onScreen())
                staying += player->m_keptBytes;
        return staying + bytes <= largestKeptAnimationsBytes;
    }

    /// A player went: those on screen that let go may ask for their frames again.
    void offerRoom() const
    {
        for (AnimationPlayer *player : m_players)
            if (player->m_letGo && player->onScreen())
                player->seen();
    }

private:
    std::vector<AnimationPlayer *> m_players;
    std::uint64_t m_ticks = 0;
};

qint64 keptAnimationBytes()
{
    return AnimationPlayer::Budget::instance().kept();
}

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

AnimationPlayer::AnimationPlayer(const AnimationFrames &frames, std::function<void()> decodeAgain)
    : m_delaysMs(frames.delaysMs), m_loopsLeft(frames.loopCount), m_decodeAgain(std::move(decodeAgain))
{
    m_frames.reserve(frames.images.size());
    for (const QImage &image : frames.images) {
        m_frames.push_back(QPixmap::fromImage(image));
        m_wholeBytes += bytesOf(m_frames.back());
    }
    m_keptBytes = m_wholeBytes;
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &AnimationPlayer::advance);
    Budget::instance().add(this);
}

AnimationPlayer::~AnimationPlayer()
{
    m_keptBytes = 0;
    Budget::instance().remove(this);
}

void AnimationPlayer::play(QLabel *label)
{
    m_label = label;
    label->setScaledContents(true);
    label->installEventFilter(this);
    // A window minimised or covered whole by others rests its animations until it comes back into sight.
    WindowSight::instance().watch(label);
    connect(&WindowSight::instance(), &WindowSight::changed, this, [this] {
        if (!m_timer.isActive())
            scheduleNext();
    });
    m_lastSeen = Budget::instance().tick();
    if (!Budget::instance().makeRoom(this))
        letGo(true);
    showFrame(0);
}

bool AnimationPlayer::eventFilter(QObject *watched, QEvent *event)
{
    // A label shown again after it rested goes on from the frame it rested at. The type is looked at first: the label
    // being destroyed sends its last events while it is a label no more.
    if (event->type() == QEvent::Show && watched == m_label && !m_timer.isActive())
        scheduleNext();
    if (event->type() == QEvent::Paint && watched == m_label) {
        m_lastSeen = Budget::instance().tick();
        if (m_letGo)
            seen();
    }
    return QObject::eventFilter(watched, event);
}

bool AnimationPlayer::onScreen() const
{
    return WindowSight::instance().seen(m_label) && !m_label->visibleRegion().isEmpty();
}

void AnimationPlayer::letGo(bool keepShown)
{
    if (!keepShown) {
        // Nobody sees it: it shows nothing until its frames come back.
        m_frames.clear();
        m_delaysMs.clear();
        if (m_label)
            m_label->clear();
    } else if (m_frames.size() > 1) {
        m_frames = {m_frames[size_t(m_current)]};
        m_delaysMs = {m_delaysMs[size_t(m_current)]};
    }
    m_current = 0;
    m_timer.stop();
    m_letGo = true;
    m_askedAgain = false;
    m_keptBytes = m_frames.empty() ? 0 : bytesOf(m_frames.front());
}

void AnimationPlayer::seen()
{
    // Asked once: the frames come back as a new player in its place.
    if (m_askedAgain || !m_decodeAgain || !Budget::instance().roomFor(this, m_wholeBytes))
        return;
    m_askedAgain = true;
    QTimer::singleShot(0, this, m_decodeAgain);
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
    // hidden, minimised or covered, rests until it shows again.
    if (frameCount() > 1 && WindowSight::instance().seen(m_label) &&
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
