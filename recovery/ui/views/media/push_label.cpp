#include "recovery/ui/views/media/push_label.h"

#include "common/texts.h"
#include "recovery/backup/readers/qry_phone_photo_videos.h"
#include "recovery/ui/views/media/media_view.h"
#include "recovery/ui/views/media/waterfall_model.h"
#include "recovery/ui/widgets/check_box_style.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPushButton>

namespace {

const QString tickedLook = QStringLiteral("QLabel#imgLbl{ border:2px solid rgb(38, 154, 243); }");
const QString trashLook = QStringLiteral("QLabel#imgLbl{ border:2px solid rgb(255, 137, 87); }");
const QString plainLook = QStringLiteral("QLabel#imgLbl{ border:2px solid rgb(255, 255, 255); }");
constexpr int checkSide = 20;
constexpr int playSide = 34;

} // namespace

PushLabel::PushLabel(QWidget *parent, Qt::WindowFlags flags) : QLabel(parent, flags), m_check(new QCheckBox(this))
{
    setObjectName(QStringLiteral("imgLbl"));
    setStyleSheet(plainLook);
    m_check->setObjectName(QStringLiteral("childCk"));
    m_check->setFocusPolicy(Qt::NoFocus);
    setCheckBoxStyle(m_check, {}, {});
    placeCheckBox();
    m_check->hide();
    connect(m_check, &QCheckBox::clicked, this, &PushLabel::CkBox_Clicked);
}

void PushLabel::placeCheckBox()
{
    m_check->setGeometry(width() - 25, width() - 28, checkSide, checkSide);
}

void PushLabel::setItem(WaterfallRowItemInfo *record)
{
    if (record->iCloud && !m_iCloudBadge) {
        m_iCloudBadge = new QLabel(this);
        m_iCloudBadge->setStyleSheet(QStringLiteral("border-image:url(:/Res/UI/Image/icon_Videos_icloud.png);"));
        m_iCloudBadge->setGeometry(width() - 32, height() - 26, 21, 15);
        m_iCloudBadge->show();
    }
    placeCheckBox();
    m_record = record;
    m_pending = checkStateOf(*record) != Qt::Unchecked;
    _SetSelected();
}

void PushLabel::_SetSelected()
{
    const bool ticked = m_pending;
    setStyleSheet(ticked ? tickedLook : (m_record && m_record->trashed ? trashLook : plainLook));
    m_pending = !ticked;
    m_check->setVisible(ticked);
    if (m_iCloudBadge)
        m_iCloudBadge->setVisible(!ticked);
    m_check->setChecked(ticked);
}

void PushLabel::flipByUser()
{
    _SetSelected();
    const bool ticked = !m_pending;
    emit clicked(ticked, m_record);
    m_record->checkCount = ticked ? 1 : 0;
}

void PushLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_record)
        return;
    if (m_record->iCloud) {
        if (m_owner)
            m_owner->showICloudNotice();
        return;
    }
    flipByUser();
}

void PushLabel::CkBox_Clicked()
{
    if (m_record)
        flipByUser();
}

void PushLabel::setChecked(bool ticked)
{
    if (m_record && m_record->iCloud && ticked) {
        if (m_owner)
            m_owner->showICloudNotice();
        return;
    }
    m_pending = ticked;
    _SetSelected();
}

void PushLabel::setPhotoMode()
{
    const auto drop = [](auto *&decoration) {
        if (!decoration)
            return;
        decoration->hide();
        decoration->deleteLater();
        decoration = nullptr;
    };
    drop(m_duration);
    drop(m_play);
}

void PushLabel::setVideoMode()
{
    if (!m_record)
        return;
    if (!m_duration) {
        m_duration = new QLabel(this);
        m_duration->setTextFormat(Qt::PlainText);
        m_duration->setAlignment(Qt::AlignCenter);
        m_duration->setStyleSheet(QStringLiteral(
            "font:12px \"Microsoft YaHei\"; color:white;background-color: qlineargradient(spread:pad, x1:0, "
            "y1:0.477, x2:1, y2:0.494273, stop:0 rgba(76, 76, 76, 200), stop:1 rgba(154, 149, 152, 200));"));
    }
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(12);
    m_duration->setText(m_record->duration);
    m_duration->setGeometry(2, height() - 23, QFontMetrics(font).horizontalAdvance(m_record->duration) + 10, 21);
    m_duration->show();
    if (!m_play) {
        m_play = new QPushButton(this);
        m_play->setFocusPolicy(Qt::NoFocus);
        m_play->setStyleSheet(QStringLiteral("border-image: url(:/Res/UI/Dialog/icon_videos_play.png); border:none;"));
    }
    m_play->setGeometry(width() / 2 - playSide / 2, height() / 2 - playSide / 2, playSide, playSide);
    m_play->show();
}
