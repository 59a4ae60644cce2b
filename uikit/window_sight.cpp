#include "uikit/window_sight.h"

#include "platform/window_cover.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMovie>
#include <QPointer>
#include <QSocketNotifier>

namespace {

/// Follows the sight of the label that shows a movie: one such follower a movie, its child.
class MovieSight : public QObject
{
public:
    explicit MovieSight(QMovie *movie) : QObject(movie), m_movie(movie)
    {
        setObjectName(QStringLiteral("movieSight"));
        connect(&WindowSight::instance(), &WindowSight::changed, this, &MovieSight::follow);
        connect(movie, &QMovie::frameChanged, this, &MovieSight::follow);
    }

    void showIn(QLabel *label)
    {
        if (m_label && m_label != label)
            m_label->removeEventFilter(this);
        m_label = label;
        label->installEventFilter(this);
        WindowSight::instance().watch(label);
        connect(label, &QObject::destroyed, this, [this, label] {
            if (m_label == label) {
                m_label = nullptr;
                follow();
            }
        });
        label->setMovie(m_movie);
        follow();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A table hides the cells it scrolls out of view, and shows them again when they come back.
        const QEvent::Type type = event->type();
        if (watched == m_label && (type == QEvent::Show || type == QEvent::Hide))
            follow();
        return QObject::eventFilter(watched, event);
    }

private:
    void follow()
    {
        // A stopped movie stays so: only a running one rests and goes on.
        if (m_movie->state() == QMovie::NotRunning)
            return;
        m_movie->setPaused(!WindowSight::instance().seen(m_label));
    }

    QMovie *m_movie;
    QLabel *m_label = nullptr;
};

} // namespace

WindowSight &WindowSight::instance()
{
    static WindowSight sight;
    return sight;
}

WindowSight::WindowSight()
{
    // Only the X display tells of covered windows; on any other the toolkit's own word is all there is.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    m_notices = WindowCoverNotices::connect();
    if (!m_notices)
        return;
    m_noticesReady = new QSocketNotifier(m_notices->descriptor(), QSocketNotifier::Read, this);
    connect(m_noticesReady, &QSocketNotifier::activated, this, &WindowSight::readNotices);
    // The notifier belongs to the application's event loop: it goes before the loop does, at the application's end.
    qAddPostRoutine([] { instance().stopNotices(); });
}

void WindowSight::stopNotices()
{
    delete m_noticesReady;
    m_noticesReady = nullptr;
    m_notices.reset();
}

WindowSight::~WindowSight() = default;

bool WindowSight::seen(const QWidget *widget) const
{
    if (!widget || !widget->isVisible())
        return false;
    const QWidget *window = widget->window();
    return !window->isMinimized() && !m_covered.contains(window);
}

void WindowSight::watch(QWidget *widget)
{
    QWidget *window = widget->window();
    if (m_watched.contains(window))
        return;
    m_watched.insert(window);
    window->installEventFilter(this);
    connect(window, &QObject::destroyed, this, [this, window] {
        m_watched.remove(window);
        m_covered.remove(window);
    });
    // A window not yet on the display is asked for once it shows.
    if (window->internalWinId() != 0)
        askNotices(window);
}

void WindowSight::setCovered(QWidget *window, bool covered)
{
    if (m_covered.contains(window) == covered)
        return;
    if (covered)
        m_covered.insert(window);
    else
        m_covered.remove(window);
    emit changed(window);
}

void WindowSight::showMovie(QLabel *label, QMovie *movie)
{
    auto *sight = static_cast<MovieSight *>(
        movie->findChild<QObject *>(QStringLiteral("movieSight"), Qt::FindDirectChildrenOnly));
    if (!sight)
        sight = new MovieSight(movie);
    sight->showIn(label);
}

bool WindowSight::eventFilter(QObject *watched, QEvent *event)
{
    auto *window = static_cast<QWidget *>(watched);
    switch (event->type()) {
    case QEvent::Show:
        if (window->internalWinId() != 0)
            askNotices(window);
        tellLater(window);
        break;
    case QEvent::Hide:
    case QEvent::WindowStateChange: tellLater(window); break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

void WindowSight::tellLater(QWidget *window)
{
    // A window is hidden on its way to be destroyed, when the widgets that ask of it are gone in part: they are told
    // once the event loop turns again, when they are whole or gone.
    QMetaObject::invokeMethod(
        this,
        [this, window = QPointer<QWidget>(window)] {
            if (window)
                emit changed(window);
        },
        Qt::QueuedConnection);
}

void WindowSight::askNotices(const QWidget *window)
{
    if (m_notices)
        m_notices->watch(window->internalWinId(), [this](std::uint64_t id, bool covered) { noticed(id, covered); });
}

void WindowSight::readNotices()
{
    m_notices->read([this](std::uint64_t id, bool covered) { noticed(id, covered); });
}

void WindowSight::noticed(std::uint64_t id, bool covered)
{
    for (QWidget *window : std::as_const(m_watched))
        if (window->internalWinId() == id) {
            setCovered(window, covered);
            return;
        }
}
