#include "uikit/link_opener.h"

#include "common/app_log.h"
#include "platform/unelevated_start.h"

#include <QDesktopServices>
#include <QLabel>
#include <QObject>
#include <QStandardPaths>

#include <algorithm>
#include <array>
#include <thread>
#include <utility>

namespace {

/// The schemes whose links the toolkit's opening hands to this program's handler. The empty one is that of a link with
/// none, which the toolkit opens as a web address.
constexpr std::array handedSchemes{"http", "https", "ftp", "mailto", "file", ""};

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

/// Starts the program that opens the link, as `openLink` says.
bool startOpenerOf(const QUrl &url);

/// Opens the links it is handed; lives as long as the program.
class LinkOpener : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    /// The toolkit cannot be told the result: `openLink` reads it here.
    Q_INVOKABLE void open(const QUrl &url) { lastResult = startOpenerOf(url); }

    std::optional<bool> lastResult;
};

LinkOpener &linkOpener()
{
    static auto *const opener = new LinkOpener;
    return *opener;
}

} // namespace

std::optional<std::vector<std::string>> linkOpenerFor(const QUrl &url)
{
    if (std::optional<std::string> opener = executable(QStringLiteral("xdg-open")))
        return std::vector{*opener};
    // Files and mail are documents, which no browser the environment names is asked to open.
    const bool document = url.isLocalFile() || url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0;
    if (!document) {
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

namespace {

bool startOpenerOf(const QUrl &url)
{
    if (!url.isValid())
        return false;
    // Only an address with no scheme can begin so; the opener, or a browser, would read it as one of its options.
    if (url.toEncoded().startsWith('-')) {
        logError("Not opening %s: it reads as an option", url.toEncoded().constData());
        return false;
    }
    std::optional<std::vector<std::string>> words = linkOpenerFor(url);
    if (!words) {
        logError("No program was found to open %s", url.toEncoded().constData());
        return false;
    }
    // Waiting for the program's start touches the disk, which the window does not wait for.
    std::thread([url, words = std::move(*words)]() mutable {
        const std::string program = words.front();
        words.erase(words.begin());
        words.push_back(url.toEncoded().toStdString());
        if (const std::error_code error = startProcessWithWords(program, std::move(words)))
            logError("%s could not start: %s", program.c_str(), error.message().c_str());
    }).detach();
    return true;
}

} // namespace

bool openLink(const QUrl &url)
{
    // The toolkit hands a link of any other scheme to no handler: it would start the opener its own way.
    if (std::none_of(handedSchemes.begin(), handedSchemes.end(),
                     [scheme = url.scheme()](const char *handed) { return scheme == QLatin1String(handed); }))
        return startOpenerOf(url);
    // A handler another part of the program set for the scheme takes the link; it tells nothing but its start.
    LinkOpener &opener = linkOpener();
    opener.lastResult.reset();
    const bool started = QDesktopServices::openUrl(url);
    return started && std::exchange(opener.lastResult, std::nullopt).value_or(true);
}

void openLinksThroughTheDesktop()
{
    LinkOpener *const opener = &linkOpener();
    for (const char *scheme : handedSchemes)
        QDesktopServices::setUrlHandler(QLatin1String(scheme), opener, "open");
}

void openLinksOf(QLabel *label)
{
    label->setOpenExternalLinks(false);
    QObject::connect(label, &QLabel::linkActivated, label, [](const QString &link) { openLink(QUrl(link)); });
}

#include "link_opener.moc"
