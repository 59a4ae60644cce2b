#include "recovery/ui/views/voice_memo_dlg.h"

#include "common/texts.h"
#include "common/translate.h"
#include "recovery/backup/readers/voice_memo.h"
#include "recovery/services/usage/usage_events.h"
#include "recovery/ui/views/export/export_file.h"
#include "recovery/ui/views/memo_player.h"
#include "recovery/ui/widgets/suspended_scroll_bar_table_widget.h"
#include "ui_voice_memo_dlg.h"
#include "uikit/commn_msg_box.h"
#include "uikit/pictures.h"
#include "uikit/window_sight.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QTableWidget>

namespace {

constexpr QColor deletedText(247, 149, 35);
constexpr QColor existingText(43, 43, 43);
const RecoveryTableView::RowBox memoBox{{30, 26}, 0};
constexpr int sizeColumn = 3;
constexpr int playColumn = 4;
constexpr int pictureSide = 24;

QString buttonLook(const char *picture)
{
    return QStringLiteral("QPushButton{border-image: url(:/Res/UI/VoiceMemo/icon_%1_normal.png);}"
                          "QPushButton:hover{border-image: url(:/Res/UI/VoiceMemo/icon_%1_hover.png);}"
                          "QPushButton:pressed{border-image: url(:/Res/UI/VoiceMemo/icon_%1_normal.png);}")
        .arg(picture);
}

} // namespace

VoiceMemoDlg::VoiceMemoDlg(QWidget *parent, std::unique_ptr<MemoPlayer> player)
    : RecoveryTableView(parent,
                        {{T_NOOP("名称"), 30},
                         {T_NOOP("创建时间"), 30},
                         {T_NOOP("时长"), 15},
                         {T_NOOP("大小"), 15},
                         {T_NOOP("播放"), 10}},
                        T_NOOP("名称")),
      m_ui(std::make_unique<Ui::VoiceMemoDlg>()),
      m_player(player ? std::move(player) : MemoPlayer::create())
{
    m_ui->setupUi(this);
    takeForm(true);
    category = Recovery::VoiceMemos;
    pageSize = 50;
    rowCheckHandler = &VoiceMemoDlg::onRowCheckClicked;
    m_movie = new QMovie(picturePath(QStringLiteral(":/Res/UI/VoiceMemo/Audio_Play.gif")), {}, this);
    connect(m_player.get(), &MemoPlayer::stateChanged, this, &VoiceMemoDlg::onPlayerStateChanged);
    connect(m_player.get(), &MemoPlayer::error, this, &VoiceMemoDlg::onPlayerError);
}

VoiceMemoDlg::~VoiceMemoDlg()
{
    clearing = true;
    clearItems();
}

void VoiceMemoDlg::appendItem(RecordHead *record)
{
    const auto &memo = *static_cast<VoiceMemoRecord *>(record);
    const QString boxColour = memo.deleted ? QStringLiteral("color: rgb(246, 136, 8); padding-left:10px;")
                                           : QStringLiteral("color: rgb(43,43,43); padding-left:10px;");
    const int row = addTableRow(record,
                                {leadingBlanks(7, 10, memoBox) + toQString(memo.label), toQString(memo.date),
                                 toQString(memo.duration), toQString(memo.size)},
                                memo.deleted ? deletedText : existingText, memoBox, boxColour);
    if (!rowWidgetsWanted)
        return;

    auto *animationCell = new QWidget(table);
    auto *animationLayout = new QHBoxLayout(animationCell);
    animationLayout->setAlignment(Qt::AlignRight);
    auto *animation = new QLabel(animationCell);
    animation->setFixedSize(pictureSide, pictureSide);
    animation->setScaledContents(true);
    animation->hide();
    animationLayout->addWidget(animation);
    table->setCellWidget(row, sizeColumn, animationCell);

    auto *playCell = new QWidget(table);
    auto *playLayout = new QVBoxLayout(playCell);
    playLayout->setContentsMargins(0, 0, 0, 0);
    playLayout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto *button = new QPushButton(playCell);
    button->setObjectName(QStringLiteral("btnPlay"));
    button->setFixedSize(pictureSide, pictureSide);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(buttonLook("Play"));
    playLayout->addWidget(button);
    table->setCellWidget(row, playColumn, playCell);
    const VoiceMemoRecord *played = &memo;
    connect(button, &QPushButton::clicked, this,
            [this, played, button, animation] { onPlayClicked(played, button, animation); });
    // The row playing scrolled away and back: its new button and picture show that it plays.
    if (m_playing.record == played) {
        m_playing.button = button;
        m_playing.animation = animation;
        button->setStyleSheet(buttonLook("Pause"));
        WindowSight::instance().showMovie(animation, m_movie);
        animation->show();
    }
}

void VoiceMemoDlg::onPlayClicked(const VoiceMemoRecord *record, QPushButton *button, QLabel *animation)
{
    trackClick("playing-VoiceMemo");
    const bool wasPlaying = m_playing.record == record;
    stopPlayback();
    // A recording whose file could not be read has nothing to play.
    if (wasPlaying || record->size.empty())
        return;
    if (!m_player->play(toQString(record->path)))
        return;
    m_playing = {record, button, animation};
    button->setStyleSheet(buttonLook("Pause"));
    WindowSight::instance().showMovie(animation, m_movie);
    animation->show();
    m_movie->start();
}

void VoiceMemoDlg::stopPlayback()
{
    if (!m_playing.record)
        return;
    // Forgotten first: stopping makes the player report that it stopped.
    const PlayingRow row = std::exchange(m_playing, {});
    m_player->stop();
    m_movie->stop();
    if (row.button)
        row.button->setStyleSheet(buttonLook("Play"));
    if (row.animation)
        row.animation->hide();
}

void VoiceMemoDlg::onPlayerStateChanged(QMediaPlayer::State state)
{
    if (state == QMediaPlayer::StoppedState)
        stopPlayback();
}

void VoiceMemoDlg::onPlayerError(QMediaPlayer::Error error)
{
    // These say that nothing can be played here: no decoder or no sound device. A single bad file says nothing.
    if (error == QMediaPlayer::FormatError || error == QMediaPlayer::AccessDeniedError ||
        error == QMediaPlayer::ServiceMissingError)
        CommnMsgBox::showMsg(T("语音播放失败，可能未安装声卡设备。"), {}, T("确定"));
}

void VoiceMemoDlg::clearItems()
{
    if (clearing)
        stopPlayback();
    RecoveryTableView::clearItems();
}

ExportJob<RecordHead> VoiceMemoDlg::exportJob() const
{
    ExportJob<RecordHead> job;
    job.category = T_NOOP("语音备忘录");
    job.clickName = "export-VoiceMemo";
    job.usageCategory = "Deep-Voice Memos";
    job.itemCount = reader ? reader->recordCount() : 0;
    job.lengthIncludesCategory = false;
    job.writeEach = [](RecordHead *record, const QString &folder) {
        const auto &memo = *static_cast<VoiceMemoRecord *>(record);
        // The recording's bytes are copied as they are; only the name says ".mp3".
        return copyExportFile(toQString(memo.path), folder, toQString(memo.label) + QStringLiteral(".mp3"),
                              toQString(memo.date))
            .error;
    };
    job.nameOf = [](RecordHead *record) { return toQString(static_cast<VoiceMemoRecord *>(record)->label); };
    return job;
}
