#pragma once

// Plays the chat app's voice messages: decoded once by Sonbrel.dll, then played from memory by one shared output.

#include <QAudio>
#include <QByteArray>
#include <QIODevice>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <set>

/// How Sonbrel.dll gives a decoded voice: interleaved signed 16-bit little-endian stereo at this rate.
inline constexpr int decodedVoiceRate = 11800;

/// The sound card as the player needs it: tests put a fake in its place.
class VoiceOutput : public QObject
{
    Q_OBJECT

public:
    /// Starts pulling samples (signed 16-bit stereo at 11800 Hz) from the device, stopping any earlier voice first.
    /// False when the output reports an error.
    virtual bool start(QIODevice *samples) = 0;
    virtual void stop() = 0;

signals:
    void stateChanged(QAudio::State state);
};

/// The read-only device that feeds one decoded voice to the output.
class PlayerWechatSoundIODevice : public QIODevice
{
    Q_OBJECT

public:
    explicit PlayerWechatSoundIODevice(QByteArray samples, QObject *parent = nullptr);
    ~PlayerWechatSoundIODevice() override;

    [[nodiscard]] bool isSequential() const override { return true; }
    [[nodiscard]] qint64 bytesAvailable() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    QByteArray m_samples;
    qint64 m_position = 0;
};

/// The one voice player of the program. It tells every voice label which one plays and how the output fares.
class PlayerAudio : public QObject
{
    Q_OBJECT

public:
    /// No voice message lasts long enough to need a larger file: a larger one is refused before the decoder starts.
    static constexpr qint64 largestVoiceFileBytes = 4 << 20;
    /// Nor a larger decoded voice, about 23 minutes: a larger one is not read into memory.
    static constexpr qint64 largestDecodedBytes = 64 << 20;

    [[nodiscard]] static PlayerAudio &instance();

    /// Opens the sound card under `parent`; the main window calls it once while it starts.
    void initAudioOutput(QObject *parent);
    /// Replaces the output, for tests.
    void setOutput(VoiceOutput *output);

    /// The decoded form of a voice file, decoding it first when no earlier decode of this very file exists. Empty when
    /// it cannot be decoded or is too large to be a voice; a file that failed once is not decoded again until it
    /// changes. It waits for the decoder: any thread may call it, and the GUI thread should not.
    [[nodiscard]] QString convertToPcm(const QString &voicePath);
    /// Plays a decoded voice for the label named `owner`. False when there is nothing to play or the output fails.
    bool play(const QString &decodedPath, const QString &owner);
    void stop();

    [[nodiscard]] const QString &currentOwner() const { return m_currentOwner; }

signals:
    void changedPlayFile(const QString &owner);
    void stopAudio();
    void startAudio();
    void finshedAudio();

private slots:
    void on_player_ChangedState(QAudio::State state);

private:
    PlayerAudio() = default;

    VoiceOutput *m_output = nullptr;
    std::unique_ptr<PlayerWechatSoundIODevice> m_samples;
    QString m_currentOwner;
    std::mutex m_failedMutex;
    /// The decoded names of the voice files that could not be decoded.
    std::set<QString> m_failed;
};

/// Runs a program with its arguments, no shell in between, and returns what it printed on its standard output and
/// error. `succeeded` tells whether it ended by itself with exit code 0 within the time; one still running then is
/// killed.
[[nodiscard]] QByteArray runProcessCapture(const QString &program, const QStringList &arguments,
                                           int timeoutMilliseconds, bool &succeeded);

/// The folder, private to the user, of decoded voices.
[[nodiscard]] QString decodedVoiceFolder();
