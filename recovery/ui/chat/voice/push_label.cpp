#include "recovery/ui/chat/voice/push_label.h"

#include "common/translate.h"
#include "recovery/services/usage/usage_events.h"
#include "recovery/ui/chat/voice/player_audio.h"
#include "recovery/ui/chat/voice/transf_pcm_to_mp3.h"
#include "recovery/ui/widgets/background_work.h"
#include "uikit/commn_msg_box.h"
#include "uikit/file_dialog.h"
#include "uikit/styles.h"

#include <QFileInfo>
#include <QMenu>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QTimer>

namespace {

constexpr int playInterval = 500;
const char *const frameStyleTemplate = "border-image: url(%1);";

} // namespace

pushLabel::pushLabel(QWidget *parent) : QLabel(parent), m_frameTimer(new QTimer(this))
{
    connect(m_frameTimer, &QTimer::timeout, this, &pushLabel::on_playGif_started);
    PlayerAudio &player = PlayerAudio::instance();
    connect(&player, &PlayerAudio::changedPlayFile, this, &pushLabel::on_changedPlayFile);
    connect(&player, &PlayerAudio::stopAudio, this, &pushLabel::on_Audio_stop);
    connect(&player, &PlayerAudio::startAudio, this, &pushLabel::on_Audio_start);
    connect(&player, &PlayerAudio::finshedAudio, this, &pushLabel::on_Audio_fineshed);
}

void pushLabel::setFrameImages(const QString &first, const QString &second, const QString &third, int resting)
{
    m_frames = {first, second, third};
    showFrame(std::clamp(resting, 1, 3) - 1, true);
}

void pushLabel::showFrame(int index, bool wrapped)
{
    const QString frame = QString::fromLatin1(frameStyleTemplate).arg(m_frames[static_cast<size_t>(index)]);
    setStyleSheet(wrapped ? QStringLiteral("QLabel{") + frame + u'}' : frame);
}

bool pushLabel::animating() const
{
    return m_frameTimer->isActive();
}

void pushLabel::startGif()
{
    m_frameIndex = 0;
    m_frameTimer->start(m_interval);
}

void pushLabel::stopGif()
{
    m_frameTimer->stop();
    showFrame(2, true);
}

void pushLabel::on_playGif_started()
{
    showFrame(m_frameIndex, false);
    m_frameIndex = m_frameIndex == 2 ? 0 : m_frameIndex + 1;
}

void pushLabel::playVoice()
{
    m_busy = true;
    const QString voice = m_voiceFile;
    runInBackground<QString>(
        this, [voice] { return PlayerAudio::instance().convertToPcm(voice); },
        [this](const QString &decoded) {
            m_busy = false;
            if (decoded.isEmpty())
                CommnMsgBox::showMsg(T("语音文件无法读取。"), {}, T("确定"));
            else if (PlayerAudio::instance().play(decoded, objectName())) {
                m_playing = true;
                setInterval(playInterval);
                startGif();
            } else
                CommnMsgBox::showMsg(T("语音播放失败，可能未安装声卡设备。"), {}, T("确定"));
        });
}

void pushLabel::stopVoice()
{
    PlayerAudio::instance().stop();
}

void pushLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        trackClick("play-Audio");
        emit clicked();
        if (m_playing) {
            m_playing = false;
            stopVoice();
            stopGif();
        } else if (!m_busy)
            playVoice();
    } else if (event->button() == Qt::RightButton) {
        trackClick("save-Audio");
        QMenu menu(this);
        setMenuStyle(&menu);
        connect(menu.addAction(T("保存到电脑")), &QAction::triggered, this, &pushLabel::on_menu_clicked);
        menu.exec(QCursor::pos());
    }
}

void pushLabel::on_changedPlayFile(const QString &owner)
{
    if (owner != objectName() && m_audioActive) {
        m_audioActive = false;
        stopGif();
        m_playing = false;
    }
}

void pushLabel::on_Audio_stop()
{
    m_audioActive = false;
}

void pushLabel::on_Audio_start()
{
    m_audioActive = true;
}

void pushLabel::on_Audio_fineshed()
{
    // A voice that has ended is no longer playing: the next click plays it again.
    stopGif();
    m_audioActive = false;
    m_playing = false;
}

void pushLabel::on_menu_clicked()
{
    if (!QFileInfo::exists(m_voiceFile)) {
        CommnMsgBox::showMsg(T("语音文件不存在"), {}, T("确定"));
        return;
    }
    const QString target =
        FileDialog::saveFileName(nullptr, T("保存到电脑"), QStringLiteral("1.mp3"), QStringLiteral("*.mp3"));
    if (target.isEmpty())
        return;
    m_busy = true;
    runInBackground<bool>(
        this,
        [voice = m_voiceFile, target] {
            const QString decoded = PlayerAudio::instance().convertToPcm(voice);
            return !decoded.isEmpty() && TransfPcmToMp3::instance().transfPcmToMp3(decoded, target);
        },
        [this](const bool &saved) {
            m_busy = false;
            emit saveEnded(saved);
            if (!saved)
                CommnMsgBox::showMsg(T("保存失败！"), {}, T("确定"));
        });
}

QString randomFileName()
{
    static constexpr char alphabet[] = "0123456789ABCDEFGHJKLMNOPQRSTUVWXYZ";
    static constexpr int length = 10;
    QString name;
    for (int index = 0; index < length; ++index)
        name += QChar::fromLatin1(alphabet[QRandomGenerator::global()->bounded(int(sizeof(alphabet) - 1))]);
    return name;
}
