#include "survey/upload_wait.h"

#include "common/translate.h"
#include "survey/skin_manager.h"
#include "ui_upload_wait.h"
#include "uikit/pictures.h"

#include <QMouseEvent>
#include <QTimer>

namespace {

constexpr int frameCount = 27;
constexpr int frameIntervalMs = 40;
constexpr double opacity = 0.94;

} // namespace

UploadWait::UploadWait(QWidget *parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::Dialog>()), frameTimer(new QTimer(this))
{
    m_ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool);
    setStyleSheet(R"(#Dialog{background-image:url(":/Uninstall/Resources/img/wait/loading_bg.png");})");
    setWindowOpacity(opacity);
    m_ui->TextLabel->setText(T("正在上传中，请稍后..."));
    for (int i = 0; i < frameCount; ++i)
        m_frames << QStringLiteral(":/Uninstall/Resources/img/wait/loading_all/loading_all_%1.png").arg(i);

    const double scale = SkinManager::instance().scale();
    setFixedSize(static_cast<int>(220 * scale), static_cast<int>(160 * scale));
    m_ui->CancelBtn->setFixedSize(static_cast<int>(30 * scale), static_cast<int>(30 * scale));

    m_ui->CancelBtn->setStyleSheet(SkinManager::waitCloseButtonStyle());
    m_ui->IconLabel->setStyleSheet(SkinManager::transparentLabelStyle());
    m_ui->TextLabel->setStyleSheet(SkinManager::waitTextStyle());
    m_ui->TextLabel->setFont(SkinManager::instance().font(12, true));

    connect(frameTimer, &QTimer::timeout, this, &UploadWait::SltTimeOut);
    frameTimer->start(frameIntervalMs);
}

UploadWait::~UploadWait() = default;

void UploadWait::setTexts(const QMap<int, QString> &texts)
{
    m_texts = texts;
    m_ui->TextLabel->setText(texts.value(23));
}

void UploadWait::showDone()
{
    frameTimer->stop();
    m_ui->IconLabel->setPixmap(loadPicture(":/Uninstall/Resources/img/wait/icon_carry_out.png"));
    m_ui->TextLabel->setText(m_texts.value(24));
}

void UploadWait::centerIn(const QRect &area)
{
    move(area.x() + area.width() / 2 - width() / 2, area.y() + area.height() / 2 - height() / 2);
}

void UploadWait::SltTimeOut()
{
    m_ui->IconLabel->setPixmap(loadPicture(m_frames.at(m_frameIndex)));
    m_frameIndex = (m_frameIndex + 1) % frameCount;
}

void UploadWait::mousePressEvent(QMouseEvent *event)
{
    if (event->buttons() == Qt::LeftButton) {
        m_dragging = true;
        dragOffset = event->globalPos() - pos();
        event->accept();
    }
}

void UploadWait::mouseReleaseEvent(QMouseEvent *)
{
    m_dragging = false;
}

void UploadWait::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging && event->buttons() != Qt::NoButton) {
        move(event->globalPos() - dragOffset);
        event->accept();
    }
}
