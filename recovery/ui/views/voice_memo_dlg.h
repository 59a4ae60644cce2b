#pragma once

#include "recovery/ui/views/recovery_table_view.h"

#include <QMediaPlayer>
#include <QPointer>

#include <memory>

class MemoPlayer;
class QLabel;
class QMovie;
class QPushButton;
struct VoiceMemoRecord;

namespace Ui {
class VoiceMemoDlg;
}

/// The voice memos as a table, each playable in place and exported as a copy of its recording.
class VoiceMemoDlg : public RecoveryTableView
{
    Q_OBJECT

public:
    /// Without a player of its own the view uses the desktop's.
    explicit VoiceMemoDlg(QWidget *parent = nullptr, std::unique_ptr<MemoPlayer> player = {});
    ~VoiceMemoDlg() override;

    /// The record whose recording plays, or null.
    [[nodiscard]] const VoiceMemoRecord *playingRecord() const { return m_playing.record; }

public slots:
    /// Tells the user when the errors say that no recording can be played here.
    void onPlayerError(QMediaPlayer::Error error);

protected:
    void appendItem(RecordHead *record) override;
    void clearItems() override;
    [[nodiscard]] ExportJob<RecordHead> exportJob() const override;

private:
    /// The row that plays: what its play button and animation show.
    struct PlayingRow {
        const VoiceMemoRecord *record = nullptr;
        QPointer<QPushButton> button;
        QPointer<QLabel> animation;
    };

    void onPlayClicked(const VoiceMemoRecord *record, QPushButton *button, QLabel *animation);
    void stopPlayback();
    void onPlayerStateChanged(QMediaPlayer::State state);

    std::unique_ptr<Ui::VoiceMemoDlg> m_ui;
    std::unique_ptr<MemoPlayer> m_player;
    QMovie *m_movie = nullptr;
    PlayingRow m_playing;
};
