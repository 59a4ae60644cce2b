#pragma once

#include <QMediaPlayer>
#include <QObject>
#include <QString>

#include <memory>

/// Plays one recording at a time for the voice-memo view.
class MemoPlayer : public QObject
{
    Q_OBJECT

public:
    ~MemoPlayer() override;

    /// The player of the desktop's sound system.
    [[nodiscard]] static std::unique_ptr<MemoPlayer> create();

    /// Starts a recording in place of the one playing; false when it does not start.
    virtual bool play(const QString &path) = 0;
    virtual void stop() = 0;

signals:
    /// The player's state: stopped when the recording ended, was stopped or failed.
    void stateChanged(QMediaPlayer::State state);
    void error(QMediaPlayer::Error error);
};
