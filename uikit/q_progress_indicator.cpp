#include "uikit/q_progress_indicator.h"

#include "uikit/window_sight.h"

#include <QPainter>

namespace {

constexpr int capsuleCount = 12;
constexpr int degreesPerCapsule = 360 / capsuleCount;

} // namespace

QProgressIndicator::QProgressIndicator(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
    connect(&WindowSight::instance(), &WindowSight::changed, this, &QProgressIndicator::followSight);
}

void QProgressIndicator::startAnimation()
{
    m_angle = 0;
    m_turning = true;
    followSight();
}

void QProgressIndicator::stopAnimation()
{
    m_turning = false;
    m_timer.stop();
    update();
}

void QProgressIndicator::setAnimationDelay(int delay)
{
    m_delay = delay;
    if (m_timer.isActive())
        m_timer.start(m_delay, this);
}

void QProgressIndicator::followSight()
{
    if (m_turning && WindowSight::instance().seen(this)) {
        if (!m_timer.isActive())
            m_timer.start(m_delay, this);
    } else {
        m_timer.stop();
    }
}

void QProgressIndicator::showEvent(QShowEvent *event)
{
    // The window it shows in is followed from now on: it may have been put in another since it was made.
    WindowSight::instance().watch(this);
    followSight();
    QWidget::showEvent(event);
}

void QProgressIndicator::hideEvent(QHideEvent *event)
{
    followSight();
    QWidget::hideEvent(event);
}

void QProgressIndicator::setDisplayedWhenStopped(bool state)
{
    m_displayedWhenStopped = state;
    update();
}

void QProgressIndicator::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void QProgressIndicator::timerEvent(QTimerEvent *)
{
    m_angle = (m_angle + degreesPerCapsule) % 360;
    update();
}

void QProgressIndicator::paintEvent(QPaintEvent *)
{
    if (!m_turning && !m_displayedWhenStopped)
        return;

    const int diameter = std::min(width(), height()) - 1;
    const int outerRadius = diameter / 2;
    const int capsuleHeight = outerRadius - diameter / 4;
    const int capsuleWidth = capsuleHeight * 3 / 10;
    const int cornerRadius = capsuleWidth * 4 / 10;
    const QRectF capsule(-capsuleWidth / 2.0, -outerRadius, capsuleWidth, capsuleHeight);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.translate(QRectF(rect()).center());
    painter.rotate(m_angle);
    for (int i = 0; i < capsuleCount; ++i) {
        QColor color = m_color;
        color.setAlphaF(1.0 - static_cast<double>(i) / capsuleCount);
        painter.setBrush(color);
        painter.drawRoundedRect(capsule, cornerRadius, cornerRadius);
        painter.rotate(-degreesPerCapsule);
    }
}
