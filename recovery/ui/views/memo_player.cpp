#include "recovery/ui/views/memo_player.h"

#include <QUrl>

namespace {

constexpr int fullVolume = 100;

class MediaMemoPlayer final : public MemoPlayer
{
public:
    MediaMemoPlayer()
    {
        m_player.setVolume(fullVolume);
        connect(&m_player, &QMediaPlayer::stateChanged, this, &MemoPlayer::stateChanged);
        connect(&m_player, qOverload<QMediaPlayer::Error>(&QMediaPlayer::error), this, &MemoPlayer::error);
    }

    bool play(const QString &path) override
    {
        // A backup's files have no extension: the player tells the format by the content.
        m_player.setMedia(QUrl::fromLocalFile(path));
        m_player.play();
        return m_player.state() == QMediaPlayer::PlayingState;
    }

    void stop() override { m_player.stop(); }

private:
    QMediaPlayer m_player;
};

} // namespace

MemoPlayer::~MemoPlayer() = default;

std::unique_ptr<MemoPlayer> MemoPlayer::create()
{
    return std::make_unique<MediaMemoPlayer>();
}
