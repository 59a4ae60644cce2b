#include "recovery/ui/chat/voice/player_audio.h"

#include "platform/folders.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstring>

namespace {

constexpr int decoderTimeoutMilliseconds = 30'000;

QAudioFormat voiceFormat()
{
    QAudioFormat format;
    format.setSampleRate(decodedVoiceRate);
    format.setChannelCount(2);
    format.setSampleSize(16);
    format.setCodec("audio/pcm");
    format.setByteOrder(QAudioFormat::LittleEndian);
    format.setSampleType(QAudioFormat::SignedInt);
    return format;
}

/// The sound card through Qt Multimedia.
class SoundCardOutput : public VoiceOutput
{
public:
    explicit SoundCardOutput(QObject *parent) : m_audio(new QAudioOutput(voiceFormat(), this))
    {
        setParent(parent);
        connect(m_audio, &QAudioOutput::stateChanged, this, &VoiceOutput::stateChanged);
    }

    bool start(QIODevice *samples) override
    {
        m_audio->stop();
        m_audio->start(samples);
        return m_audio->error() == QAudio::NoError;
    }

    void stop() override { m_audio->stop(); }

private:
    QAudioOutput *m_audio;
};

/// A decoded voice is named after the file it came from, with its size and time, so that a backup's changed or
/// another backup's equally named voice is decoded anew.
QString decodedNameOf(const QFileInfo &voice)
{
    const QString identity = voice.absoluteFilePath() + '\n' + QString::number(voice.size()) + '\n' +
                             QString::number(voice.lastModified().toMSecsSinceEpoch());
    return QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha1).toHex() + ".pcm";
}

} // namespace

PlayerWechatSoundIODevice::PlayerWechatSoundIODevice(QByteArray samples, QObject *parent)
    : QIODevice(parent), m_samples(std::move(samples))
{
    open(QIODevice::ReadOnly);
}

PlayerWechatSoundIODevice::~PlayerWechatSoundIODevice()
{
    close();
}

qint64 PlayerWechatSoundIODevice::bytesAvailable() const
{
    return m_samples.size() - m_position + QIODevice::bytesAvailable();
}

qint64 PlayerWechatSoundIODevice::readData(char *data, qint64 maxSize)
{
    const qint64 count = std::min(maxSize, m_samples.size() - m_position);
    if (count <= 0)
        return 0;
    std::memcpy(data, m_samples.constData() + m_position, static_cast<size_t>(count));
    m_position += count;
    return count;
}

qint64 PlayerWechatSoundIODevice::writeData(const char *, qint64 size)
{
    return size;
}

PlayerAudio &PlayerAudio::instance()
{
    static PlayerAudio *player = new PlayerAudio; // lives as long as the program, as the output's signals may
    return *player;
}

void PlayerAudio::initAudioOutput(QObject *parent)
{
    setOutput(new SoundCardOutput(parent));
}

void PlayerAudio::setOutput(VoiceOutput *output)
{
    if (m_output)
        disconnect(m_output, nullptr, this, nullptr);
    m_output = output;
    if (m_output)
        connect(m_output, &VoiceOutput::stateChanged, this, &PlayerAudio::on_player_ChangedState);
}

QByteArray runProcessCapture(const QString &program, const QStringList &arguments, int timeoutMilliseconds,
                             bool &succeeded)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    succeeded = process.waitForFinished(timeoutMilliseconds) && process.exitStatus() == QProcess::NormalExit &&
                process.exitCode() == 0;
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    return process.readAll();
}

QString decodedVoiceFolder()
{
    return QString::fromStdString(userCacheFolder()) + "QELVO_ZOLP_Audio/";
}

QString PlayerAudio::convertToPcm(const QString &voicePath)
{
    const QFileInfo voice(voicePath);
    if (!voice.isFile() || voice.size() > largestVoiceFileBytes ||
        !createPrivateFolder(decodedVoiceFolder().toStdString()))
        return {};
    const QString name = decodedNameOf(voice);
    const QString target = decodedVoiceFolder() + name;
    if (QFileInfo(target).size() > 0)
        return target;
    {
        const std::lock_guard lock(m_failedMutex);
        if (m_failed.count(name) != 0)
            return {};
    }

    // The decoder writes its target only once it has decoded the whole voice.
    bool decoded = false;
    (void)runProcessCapture(QCoreApplication::applicationDirPath() + "/Sonbrel.dll", {voice.absoluteFilePath(), target},
                            decoderTimeoutMilliseconds, decoded);
    if (!decoded) {
        QFile::remove(target);
        const std::lock_guard lock(m_failedMutex);
        m_failed.insert(name);
        return {};
    }
    return target;
}

bool PlayerAudio::play(const QString &decodedPath, const QString &owner)
{
    QFile file(decodedPath);
    if (!m_output || decodedPath.isEmpty() || file.size() > largestDecodedBytes || !file.open(QIODevice::ReadOnly))
        return false;
    m_currentOwner = owner;
    emit changedPlayFile(owner);
    QByteArray samples = file.readAll();
    if (samples.isEmpty())
        return false;

    m_output->stop();
    m_samples = std::make_unique<PlayerWechatSoundIODevice>(std::move(samples));
    return m_output->start(m_samples.get());
}

void PlayerAudio::stop()
{
    if (m_output)
        m_output->stop();
}

void PlayerAudio::on_player_ChangedState(QAudio::State state)
{
    switch (state) {
    case QAudio::ActiveState: emit startAudio(); break;
    case QAudio::StoppedState: emit stopAudio(); break;
    case QAudio::IdleState: emit finshedAudio(); break;
    default: break;
    }
}
