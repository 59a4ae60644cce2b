#pragma once

#include <QLabel>
#include <QString>

#include <array>

class QTimer;

/// The voice label of a voice bubble: a left click plays or stops its voice, with the loudspeaker animated while it
/// plays; a right click offers to save it as MP3.
class pushLabel : public QLabel
{
    Q_OBJECT

public:
    explicit pushLabel(QWidget *parent = nullptr);

    /// The three frames of the animation, and the one (1 to 3) shown at rest.
    void setFrameImages(const QString &first, const QString &second, const QString &third, int resting);
    void setVoiceFile(const QString &path) { m_voiceFile = path; }
    [[nodiscard]] const QString &voiceFile() const { return m_voiceFile; }
    void setInterval(int milliseconds) { m_interval = milliseconds; }

    [[nodiscard]] bool playing() const { return m_playing; }
    /// The shared output was last reported active.
    [[nodiscard]] bool audioActive() const { return m_audioActive; }
    [[nodiscard]] bool animating() const;
    /// A decode or a save of the voice is under way: a click to play waits for it.
    [[nodiscard]] bool busy() const { return m_busy; }

    void startGif();
    void stopGif();
    /// Decodes the voice away from the GUI thread, then plays it or says why it cannot.
    void playVoice();
    void stopVoice();

signals:
    void clicked();
    /// A save as MP3 has ended, with whether it succeeded.
    void saveEnded(bool saved);

public slots:
    void on_playGif_started();
    void on_changedPlayFile(const QString &owner);
    void on_Audio_stop();
    void on_Audio_start();
    void on_Audio_fineshed();
    void on_menu_clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    void showFrame(int index, bool wrapped);

    QTimer *m_frameTimer;
    int m_interval = 500;
    int m_frameIndex = 0;
    std::array<QString, 3> m_frames;
    QString m_voiceFile;
    bool m_playing = false;
    bool m_audioActive = false;
    bool m_busy = false;
};

/// A name of 10 characters for a voice label, so that the player can tell labels apart.
[[nodiscard]] QString randomFileName();
