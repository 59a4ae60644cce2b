#include "uikit/q_progress_indicator.h"

#include <QPainter>

namespace {

constexpr int capsuleCount = 12;
constexpr int degreesPerCapsule = 360 / capsuleCount;

} // namespace

QProgressIndicator::QProgressIndicator(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
}

void QProgressIndicator::startAnimation()
{
    m_angle = 0;
    if (!m_timer.isActive())
        m_timer.start(m_delay, this);
}

void QProgressIndicator::stopAnimation()
{
    m_timer.stop();
    update();
}

void QProgressIndicator::setAnimationDelay(int delay)
{
    m_delay = delay;
    if (m_timer.isActive())
        m_timer.start(m_delay, this);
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
    if (!m_timer.isActive() && !m_displayedWhenStopped)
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
