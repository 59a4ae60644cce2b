#pragma once

#include <QLabel>

class MediaView;
class QCheckBox;
class QPushButton;
struct WaterfallRowItemInfo;

/// The tile of one photo or video in the wall: its border shows whether it is ticked or in the trash, a press ticks
/// it, and a video shows its length and a play sign. An item that lies only in iCloud cannot be ticked.
class PushLabel : public QLabel
{
    Q_OBJECT

public:
    explicit PushLabel(QWidget *parent = nullptr, Qt::WindowFlags flags = {});

    /// Binds the record and shows its state.
    void setItem(WaterfallRowItemInfo *record);
    void setOwnerView(MediaView *owner) { m_owner = owner; }
    void setPhotoMode();
    void setVideoMode();
    /// Ticks or unticks from the program's side: nothing is reported and the record is left alone.
    void setChecked(bool ticked);

    [[nodiscard]] bool isTicked() const { return !m_pending; }

signals:
    /// The user ticked or unticked the tile; the record still holds its old state.
    void clicked(bool ticked, WaterfallRowItemInfo *record);

public slots:
    void CkBox_Clicked();
    void _SetSelected(); // NOLINT(bugprone-reserved-identifier): the slot keeps its published name

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *) override {}

private:
    void flipByUser();
    void placeCheckBox();

    WaterfallRowItemInfo *m_record = nullptr;
    /// Before `_SetSelected` the state to show; afterwards the opposite of the state shown.
    bool m_pending = false;
    QCheckBox *m_check;
    QLabel *m_duration = nullptr;
    QLabel *m_iCloudBadge = nullptr;
    QPushButton *m_play = nullptr;
    MediaView *m_owner = nullptr;
};
