#pragma once

#include <QObject>
#include <QSet>
#include <QWidget>

#include <cstdint>
#include <memory>

class QLabel;
class QMovie;
class QSocketNotifier;
class WindowCoverNotices;

/// Whether anybody can see a widget: it shows, in a window that is neither minimised nor covered whole by other
/// windows. Animations ask it, so that a window nobody looks at takes no processor time. The toolkit tells of hidden
/// and minimised windows; of covered ones the display server tells, where it can.
class WindowSight : public QObject
{
    Q_OBJECT

public:
    [[nodiscard]] static WindowSight &instance();
    ~WindowSight() override;

    [[nodiscard]] bool seen(const QWidget *widget) const;
    /// Follows the window of `widget` from now on: `changed` tells when it comes into sight or goes out of it.
    void watch(QWidget *widget);
    /// What the display server says of a window: covered whole by others, or not.
    void setCovered(QWidget *window, bool covered);
    /// Shows `movie` in `label`, and lets it turn only while the label can be seen: hidden, scrolled out of its view,
    /// or in a window minimised or covered, it rests at its frame and goes on from there once seen again. A movie
    /// moved to another label follows that one; with its label gone it rests.
    void showMovie(QLabel *label, QMovie *movie);

signals:
    /// The window may have come into sight or gone out of it.
    void changed(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    WindowSight();
    void askNotices(const QWidget *window);
    void readNotices();
    void noticed(std::uint64_t id, bool covered);
    void tellLater(QWidget *window);
    void stopNotices();

    QSet<QWidget *> m_watched;
    QSet<const QWidget *> m_covered;
    std::unique_ptr<WindowCoverNotices> m_notices;
    QSocketNotifier *m_noticesReady = nullptr;
};
