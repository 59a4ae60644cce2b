#pragma once

#include <QMovie>
#include <QSplashScreen>

/// The animated start-up screen. A click does not close it; any other window that shows does, so that no prompt or
/// page waits behind it.
class Splash : public QSplashScreen
{
    Q_OBJECT

public:
    explicit Splash(const QString &gifPath);

    /// Shows the screen with the product name and the loading line. The language file must be loaded.
    void showMessage();
    /// Its animation turns only while it shows.
    [[nodiscard]] bool animating() const { return m_movie.state() == QMovie::Running; }

protected:
    void drawContents(QPainter *painter) override;
    void mousePressEvent(QMouseEvent *) override {}
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void slot_updata();
    void drawCentered(QPainter *painter, const QString &text, int pixelSize, const QColor &color, int baseline) const;

    QMovie m_movie;
    qreal m_pictureScale;
    QString m_title;
    QString m_subtitle;
};
