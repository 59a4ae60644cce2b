#pragma once

#include <QBasicTimer>
#include <QColor>
#include <QWidget>

/// A round spinner of twelve capsules. It turns only while it can be seen: hidden, or in a window minimised or covered,
/// it rests where it is.
class QProgressIndicator : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int delay MEMBER m_delay WRITE setAnimationDelay)
    Q_PROPERTY(bool displayedWhenStopped MEMBER m_displayedWhenStopped WRITE setDisplayedWhenStopped)
    Q_PROPERTY(QColor color MEMBER m_color WRITE setColor)

public:
    explicit QProgressIndicator(QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override { return {20, 20}; }
    [[nodiscard]] int heightForWidth(int width) const override { return width; }

public slots:
    void startAnimation();
    void stopAnimation();
    /// The milliseconds between two steps.
    void setAnimationDelay(int delay);
    void setDisplayedWhenStopped(bool state);
    void setColor(const QColor &color);

protected:
    void timerEvent(QTimerEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    /// Runs the steps while it turns and can be seen, and holds them otherwise.
    void followSight();

    int m_angle = 0;
    bool m_turning = false;
    QBasicTimer m_timer;
    int m_delay = 40;
    bool m_displayedWhenStopped = false;
    QColor m_color = Qt::black;
};
