#include "installer/setup/setup_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QShortcut>
#include <QTimer>

namespace {

constexpr QSize windowSize(342, 150);
constexpr QRect progressArea(21, 65, 288, 21);
constexpr QPoint notePosition(21, 25);
constexpr int noteFontPixels = 15;
/// How long the full bar stays before the window closes.
constexpr int closingDelayMilliseconds = 200;

} // namespace

SetupWindow::SetupWindow(PackageSetup::Mode mode, PackageRunner &runner, std::string recordPath)
    : m_setup(mode, runner, std::move(recordPath)), m_progress(new QProgressBar(this))
{
    // A title bar alone: the user can neither close nor resize the window while packages change.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(mode == PackageSetup::Mode::Install ? "正在安装驱动..." : "正在卸载驱动...");
    setWindowIcon(QIcon(":/Res/Setup/setup.png"));
    setFixedSize(windowSize);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());

    m_progress->setGeometry(progressArea);
    m_progress->setRange(0, 100);
    m_progress->setTextVisible(false);
    for (const char *keys : {"Alt+?", "Alt+/"})
        connect(new QShortcut(QKeySequence(keys), this), &QShortcut::activated, this, &SetupWindow::showAbout);
}

SetupWindow::~SetupWindow()
{
    m_worker.quit();
    m_worker.wait();
}

void SetupWindow::start()
{
    m_running = true;
    m_worker.start();
    QObject *job = new QObject;
    job->moveToThread(&m_worker);
    QTimer::singleShot(0, job, [this, job] {
        const bool succeeded = m_setup.run([this](int percent) {
            QMetaObject::invokeMethod(m_progress, [this, percent] { m_progress->setValue(percent); });
        });
        QMetaObject::invokeMethod(this, [this, succeeded] {
            m_running = false;
            m_succeeded = succeeded;
            QTimer::singleShot(closingDelayMilliseconds, this, [this] {
                close();
                emit finished();
            });
        });
        job->deleteLater();
    });
}

int SetupWindow::progress() const
{
    return m_progress->value();
}

void SetupWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QFont font = painter.font();
    font.setPixelSize(noteFontPixels);
    font.setWeight(QFont::Thin);
    painter.setFont(font);
    painter.drawText(QRect(notePosition, QSize(width() - notePosition.x(), progressArea.top() - notePosition.y())),
                     Qt::AlignLeft | Qt::AlignTop, "可能需要几分钟，请稍后...");
}

void SetupWindow::closeEvent(QCloseEvent *event)
{
    // A package manager that is stopped halfway leaves the system broken.
    if (m_running)
        event->ignore();
}

void SetupWindow::showAbout()
{
    QMessageBox about(QMessageBox::NoIcon, "About", "Drivers Version 1.0\nInstalls what Lumeno needs to reach a phone.",
                      QMessageBox::Ok, this);
    about.setIconPixmap(windowIcon().pixmap(32, 32));
    about.exec();
}
