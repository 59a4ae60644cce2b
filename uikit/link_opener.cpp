#include "uikit/link_opener.h"

#include "common/app_log.h"
#include "platform/unelevated_start.h"

#include <QDesktopServices>
#include <QObject>
#include <QStandardPaths>

#include <thread>

namespace {

/// The desktop the session runs, as far as the choice of an opener depends on it.
QByteArray desktopEnvironment()
{
    for (const QByteArray &name : qgetenv("XDG_CURRENT_DESKTOP").toUpper().split(':')) {
        if (name == "KDE" || name == "GNOME")
            return name;
    }
    if (!qEnvironmentVariableIsEmpty("KDE_FULL_SESSION"))
        return "KDE";
    if (!qEnvironmentVariableIsEmpty("GNOME_DESKTOP_SESSION_ID"))
        return "GNOME";
    return {};
}

std::optional<std::string> executable(const QString &name)
{
    const QString path = QStandardPaths::findExecutable(name);
    return path.isEmpty() ? std::nullopt : std::optional<std::string>(path.toStdString());
}

/// Opens the links it is handed; lives as long as the program.
class LinkOpener : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    Q_INVOKABLE void open(const QUrl &url)
    {
        // Finding the program and waiting for its start touch the disk, which the window does not wait for.
        std::thread([url] {
            std::optional<std::vector<std::string>> words = linkOpenerFor(url);
            if (!words) {
                logError("No program was found to open %s", url.toEncoded().constData());
                return;
            }
            const std::string program = words->front();
            words->erase(words->begin());
            words->push_back(url.toEncoded().toStdString());
            if (const std::error_code error = startProcessWithWords(program, std::move(*words)))
                logError("%s could not start: %s", program.c_str(), error.message().c_str());
        }).detach();
    }
};

} // namespace

std::optional<std::vector<std::string>> linkOpenerFor(const QUrl &url)
{
    if (std::optional<std::string> opener = executable(QStringLiteral("xdg-open")))
        return std::vector{*opener};
    if (!url.isLocalFile()) {
        QByteArray named = qgetenv("DEFAULT_BROWSER");
        if (named.isEmpty())
            named = qgetenv("BROWSER");
        if (!named.isEmpty()) {
            if (std::optional<std::string> browser = executable(QString::fromLocal8Bit(named)))
                return std::vector{*browser};
        }
    }
    const QByteArray desktop = desktopEnvironment();
    if (desktop == "KDE") {
        if (std::optional<std::string> opener = executable(QStringLiteral("kfmclient")))
            return std::vector<std::string>{*opener, "exec"};
    } else if (desktop == "GNOME") {
        if (std::optional<std::string> opener = executable(QStringLiteral("gnome-open")))
            return std::vector{*opener};
    }
    for (const char *name : {"google-chrome", "firefox", "mozilla", "opera"}) {
        if (std::optional<std::string> browser = executable(QLatin1String(name)))
            return std::vector{*browser};
    }
    return std::nullopt;
}

void openLinksThroughTheDesktop()
{
    static auto *const opener = new LinkOpener;
    for (const char *scheme : {"http", "https", "file"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), opener, "open");
}

#include "link_opener.moc"
