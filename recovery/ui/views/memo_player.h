#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QMediaPlayer;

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
    /// The recording ended, was stopped or failed.
    void stopped();
    /// Nothing can be played: no decoder or no sound device.
    void deviceFailed();
};
